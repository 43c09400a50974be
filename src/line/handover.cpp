/*
 * Carries what the reader thread receives over to the panel and the recorder, on this object's
 * thread. Frames and dropped bytes wait in a list under a mutex, while inputs are kept as the
 * latest state of each unit, so a state replaced before a delivery is not shown. wake() asks for a
 * delivery, schedule() sets its time, and onDue() delivers and goes on by itself until a period
 * brings nothing. The check boxes go the other way: takeBoxes() copies them from the panel for
 * IsChecked() to read.
 */
#include "line/handover.h"

#include <algorithm>
#include <utility>

namespace orvix9 {

Handover::Handover(Panel &panel, TrafficRecorder &recorder, QObject *parent)
    : QObject(parent), m_panel(panel), m_recorder(recorder)
{
    // Copied once, so that the reader can ask HoldsUnit() without calling the panel. It must come
    // before takeBoxes(), which passes over units not held.
    for (int unit = 0; unit < Units; ++unit)
        m_holds[unit] = panel.HoldsUnit(unit);
    takeBoxes();
    m_due.setSingleShot(true);
    connect(&m_due, &QTimer::timeout, this, &Handover::onDue);
    m_recorder.onWatchedChanged([this](bool watched) {
        m_watched = watched;
        // Whoever starts to watch sees what came so far at once.
        if (watched)
            deliver();
    });
}

// The recorder's callback holds `this`, so it is taken back here; the recorder must outlive this
// object.
Handover::~Handover() { m_recorder.onWatchedChanged({}); }

bool Handover::HoldsUnit(int unit) const { return unit >= 0 && unit < Units && m_holds[unit]; }

bool Handover::IsChecked(CheckBox box, int unit) const
{
    // The & binds tighter than the &&: the box's bit is cut out first, then joined with
    // HoldsUnit().
    return HoldsUnit(unit) && (m_boxes[unit].load(std::memory_order_acquire) >> int(box)) & 1u;
}

void Handover::SetInput(int unit, int k, bool active)
{
    if (!HoldsUnit(unit) || k < 1 || k > frame::ChannelCount)
        return;
    // The reader alone writes these.
    std::uint32_t inputs = m_inputs[unit].load(std::memory_order_relaxed);
    // Bit k + 7 says that channel k has been reported, bit k - 1 whether it is active. Channel 3
    // active gives 0x404, then inactive 0x400, which differs from 0, never reported. The two
    // halves stay apart for up to eight channels.
    inputs |= 1u << (k + 7);
    inputs = active ? inputs | (1u << (k - 1)) : inputs & ~(1u << (k - 1));
    m_inputs[unit].store(inputs, std::memory_order_release);
    // Counted even when the state is the same, so that a repeated status still reaches the panel.
    // It comes after the inputs are stored: deliver() reads the count first, and so finds inputs
    // at least as new.
    m_statuses[unit].fetch_add(1, std::memory_order_release);
    const bool changed = inputs != m_inputsWoken[unit];
    m_inputsWoken[unit] = inputs;
    if (changed)
        m_changes[unit].fetch_add(1, std::memory_order_relaxed);
    wake(changed);
}

void Handover::frameReceived(const frame::Bytes &bytes)
{
    // The time is taken on arrival, since the delivery may come much later.
    keep({m_recorder.clockNow(), TrafficEntry::Kind::Received, {}, frame::Size, bytes});
}

void Handover::frameSent(const frame::Bytes &bytes)
{
    keep({m_recorder.clockNow(), TrafficEntry::Kind::Sent, {}, frame::Size, bytes});
}

void Handover::bytesDropped(std::span<const std::uint8_t> bytes, DropReason reason)
{
    // One time for the whole run: seven bytes become entries of 3, 3 and 1 with the same clock
    // time.
    const std::int64_t now = m_recorder.clockNow();
    // Three bytes an entry, as the recorder keeps them.
    for (std::size_t at = 0; at < bytes.size(); at += frame::Size) {
        Waiting entry{now, TrafficEntry::Kind::Dropped, reason, 0, {}};
        const auto part = bytes.subspan(at, std::min<std::size_t>(frame::Size, bytes.size() - at));
        std::copy(part.begin(), part.end(), entry.bytes.begin());
        entry.count = static_cast<std::uint8_t>(part.size());
        keep(entry);
    }
}

void Handover::keep(const Waiting &entry)
{
    std::size_t waiting = 0;
    {
        const std::lock_guard lock(m_mutex);
        m_waiting.push_back(entry);
        waiting = m_waiting.size();
    }
    // A long list asks for the quicker pace even when nobody watches, to keep it from growing
    // until the slow one.
    wake(m_watched.load(std::memory_order_relaxed) || waiting >= MostWaiting);
}

void Handover::wake(bool toShow)
{
    std::atomic<bool> &woken = toShow ? m_wokenToShow : m_wokenToKeep;
    // Already asked for: one queued call is enough until onDue() clears the flag, however many
    // frames come.
    if (woken.exchange(true, std::memory_order_acq_rel))
        return;
    // Queued, because the timer must be started on its own thread and this runs on the reader's.
    QMetaObject::invokeMethod(this, [this, toShow] { schedule(toShow); }, Qt::QueuedConnection);
}

void Handover::schedule(bool toShow)
{
    const auto period = !toShow ? KeepPeriod : m_flooded ? FloodShowPeriod : ShowPeriod;
    // Before the first delivery a whole period counts as gone, so the wait is zero. Later, were
    // the period 50 ms with 20 gone, the wait would be 30.
    const auto since = m_sinceDelivered.isValid()
                           ? std::chrono::milliseconds(m_sinceDelivered.elapsed())
                           : period;
    const auto wait = std::max(period - since, std::chrono::milliseconds(0));
    // A delivery already set is only ever brought forward: a slow request can't put off one that
    // has something to show.
    if (!m_due.isActive() || std::chrono::milliseconds(m_due.remainingTime()) > wait)
        m_due.start(wait);
}

void Handover::onDue()
{
    const Carried carried = deliver();
    if (carried != Carried::Nothing) {
        // A stream: the next delivery is due a period from now, at the pace
        // of what this one carried, and the reader need not wake this
        // thread for it. What it brings meanwhile waits for that delivery;
        // only something to show wakes it sooner while the pace is slow.
        const bool toShow = carried == Carried::ToShow;
        m_wokenToKeep.store(true);
        m_wokenToShow.store(toShow);
        schedule(toShow);
        return;
    }
    // A whole period without anything: the stream has stopped. Cleared,
    // then looked at: what the reader brings from here on wakes this thread
    // again, and what it brought in between without waking it is seen here.
    m_wokenToShow.store(false);
    m_wokenToKeep.store(false);
    bool waiting = false;
    {
        const std::lock_guard lock(m_mutex);
        waiting = !m_waiting.empty();
    }
    // Waiting entries are worth showing only while someone watches; changed inputs are in any
    // case.
    bool toShow = waiting && m_watched.load();
    for (int unit = 0; unit < Units; ++unit) {
        if (!m_holds[unit])
            continue;
        waiting = waiting || m_statuses[unit].load() != m_statusesShown[unit];
        toShow = toShow || m_inputs[unit].load() != m_inputsShown[unit];
    }
    if (!waiting)
        return;
    m_wokenToKeep.store(true);
    if (toShow)
        m_wokenToShow.store(true);
    schedule(toShow);
}

Handover::Carried Handover::deliver()
{
    std::chrono::milliseconds since = ShowPeriod;
    if (m_sinceDelivered.isValid())
        since = std::chrono::milliseconds(m_sinceDelivered.restart());
    else
        m_sinceDelivered.start();
    {
        // The lock covers the swap alone, so the reader does not wait while the recorder works
        // through the entries.
        const std::lock_guard lock(m_mutex);
        m_delivering.swap(m_waiting);
    }
    Carried carried = m_delivering.empty() ? Carried::Nothing
                      : m_watched.load()   ? Carried::ToShow
                                           : Carried::ToKeep;
    for (const Waiting &entry : m_delivering) {
        switch (entry.kind) {
        case TrafficEntry::Kind::Received:
            m_recorder.frameReceivedAt(entry.bytes, entry.clockTime);
            break;
        case TrafficEntry::Kind::Sent:
            m_recorder.frameSentAt(entry.bytes, entry.clockTime);
            break;
        case TrafficEntry::Kind::Dropped:
            m_recorder.bytesDroppedAt(std::span(entry.bytes.data(), entry.count), entry.reason,
                                      entry.clockTime);
            break;
        default:
            break;
        }
    }
    m_delivering.clear();
    // Kept small after a burst.
    if (m_delivering.capacity() > MostWaiting)
        m_delivering.shrink_to_fit();
    // Input changes in the held units since the last delivery, for the pace set below. Were
    // FloodChanges 10, 20 changes over two show periods would not be a flood, and 21 would.
    std::uint32_t changes = 0;
    for (int unit = 0; unit < Units; ++unit) {
        if (!m_holds[unit])
            continue;
        const std::uint32_t counted = m_changes[unit].load(std::memory_order_relaxed);
        // Unsigned subtraction stays right when the counter wraps: from 0xFFFFFFFE to 1 is 3
        // changes.
        changes += counted - std::exchange(m_changesShown[unit], counted);
        const std::uint32_t statuses = m_statuses[unit].load(std::memory_order_acquire);
        if (statuses == m_statusesShown[unit])
            continue;
        m_statusesShown[unit] = statuses;
        const std::uint32_t inputs = m_inputs[unit].load(std::memory_order_acquire);
        // std::max keeps a ToShow found earlier, which needs the values of Carried to rise from
        // Nothing to ToShow.
        carried =
            inputs != m_inputsShown[unit] ? Carried::ToShow : std::max(carried, Carried::ToKeep);
        m_inputsShown[unit] = inputs;
        for (int k = 1; k <= frame::ChannelCount; ++k) {
            // A channel never reported is left as the panel has it.
            if (inputs & (1u << (k + 7)))
                m_panel.SetInput(unit, k, (inputs >> (k - 1)) & 1u);
        }
    }
    // Judged over what this delivery covers, however soon it came.
    m_flooded = std::int64_t(changes) * ShowPeriod.count() >
                std::int64_t(FloodChanges) * std::max(since, ShowPeriod).count();
    return carried;
}

// The reader must not be setting inputs meanwhile: SetInput() loads, changes and stores, and could
// put the old bits back. The counters are not reset; what was shown is brought level with them, so
// that nothing from before looks new. The panel is not told.
void Handover::forgetInputs()
{
    for (int unit = 0; unit < Units; ++unit) {
        m_inputs[unit].store(0, std::memory_order_relaxed);
        m_inputsWoken[unit] = 0;
        m_inputsShown[unit] = 0;
        m_changesShown[unit] = m_changes[unit].load(std::memory_order_relaxed);
        m_statusesShown[unit] = m_statuses[unit].load(std::memory_order_relaxed);
    }
}

void Handover::takeBoxes(int unit)
{
    if (!HoldsUnit(unit))
        return;
    std::uint16_t boxes = 0;
    // Box numbers run from 0 to ChannelCount inclusive, each its own bit: boxes 0 and 3 checked
    // give 9. One store then hands the reader the whole set together.
    for (int box = 0; box <= frame::ChannelCount; ++box) {
        if (m_panel.IsChecked(static_cast<CheckBox>(box), unit))
            boxes |= std::uint16_t(1u << box);
    }
    m_boxes[unit].store(boxes, std::memory_order_release);
}

void Handover::takeBoxes()
{
    for (int unit = 0; unit < Units; ++unit)
        takeBoxes(unit);
}

} // namespace orvix9
