/*
 * Gives each event on the line a number and a time, and stores it in a ring at its number modulo
 * the capacity. Frames, drops and port events are built by their own methods, but all end in
 * record(), which moves the range of held numbers and then tells the one-shot notification and the
 * tap, in that order. The texts of port events are kept beside the ring under the entry's number.
 * Opening a port restarts the recording first, so that its entry leads the new connection.
 */
#include "protocol/trafficrecorder.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace orvix9 {

// The clocks are read through the members, since the parameters have been moved from; m_clock and
// m_wallClock must therefore stay declared before m_start and m_wallStart. A capacity of 0 becomes
// 1, as slots are taken modulo it.
TrafficRecorder::TrafficRecorder(Clock clock, std::size_t capacity, WallClock wallClock)
    : m_clock(std::move(clock)), m_wallClock(std::move(wallClock)),
      m_capacity(capacity > 0 ? capacity : 1), m_start(m_clock()), m_wallStart(m_wallClock())
{
    // Address space only: the pages are touched, and so count, as the
    // entries arrive.
    m_ring.reserve(m_capacity);
}

void TrafficRecorder::frameReceived(const frame::Bytes &bytes)
{
    frameReceivedAt(bytes, m_clock());
}

void TrafficRecorder::frameSent(const frame::Bytes &bytes) { frameSentAt(bytes, m_clock()); }

void TrafficRecorder::bytesDropped(std::span<const std::uint8_t> bytes, DropReason reason)
{
    bytesDroppedAt(bytes, reason, m_clock());
}

void TrafficRecorder::frameReceivedAt(const frame::Bytes &bytes, std::int64_t clockTime)
{
    ++m_counters.received;
    // Set after the entry is recorded: a tap called meanwhile sees the frame counted but still the
    // previous lastReceived.
    m_counters.lastReceived = recordFrame(bytes, TrafficEntry::Kind::Received, clockTime);
}

void TrafficRecorder::frameSentAt(const frame::Bytes &bytes, std::int64_t clockTime)
{
    ++m_counters.sent;
    recordFrame(bytes, TrafficEntry::Kind::Sent, clockTime);
}

std::int64_t TrafficRecorder::recordFrame(const frame::Bytes &bytes, TrafficEntry::Kind kind,
                                          std::int64_t clockTime)
{
    TrafficEntry entry;
    entry.time = since(clockTime);
    entry.bytes = bytes;
    entry.kind = kind;
    record(entry);
    return entry.time;
}

void TrafficRecorder::bytesDroppedAt(std::span<const std::uint8_t> bytes, DropReason reason,
                                     std::int64_t clockTime)
{
    if (bytes.empty())
        return;
    m_counters.droppedBytes += static_cast<long long>(bytes.size());
    TrafficEntry entry;
    entry.time = since(clockTime);
    entry.droppedWhy = static_cast<std::uint8_t>(reason);
    entry.kind = TrafficEntry::Kind::Dropped;
    // The framing drops one or two bytes at a time; anything longer is kept
    // whole, three bytes an entry.
    for (std::size_t at = 0; at < bytes.size(); at += entry.bytes.size()) {
        // Seven bytes become entries of 3, 3 and 1, all with the same time.
        const auto part = bytes.subspan(at, std::min(entry.bytes.size(), bytes.size() - at));
        // Clears the part before, whose bytes would otherwise stay behind a shorter last one.
        entry.bytes = {};
        std::copy(part.begin(), part.end(), entry.bytes.begin());
        entry.droppedCount = static_cast<std::uint16_t>(part.size());
        record(entry);
    }
}

void TrafficRecorder::portOpened(int portNumber, std::string devicePath)
{
    restart();
    m_line = {true, portNumber, devicePath};
    recordPortEvent(TrafficEntry::Kind::PortOpened, portNumber, std::move(devicePath));
}

void TrafficRecorder::portClosed()
{
    // The number and path stay, so the entry below can still name the port.
    m_line.open = false;
    recordPortEvent(TrafficEntry::Kind::PortClosed, m_line.portNumber, {});
}

void TrafficRecorder::portLost(std::string reason)
{
    m_line.open = false;
    recordPortEvent(TrafficEntry::Kind::PortLost, m_line.portNumber, std::move(reason));
}

void TrafficRecorder::recordPortEvent(TrafficEntry::Kind kind, int portNumber, std::string note)
{
    // The note is filed under m_end, the number record() is about to give its entry; nothing may
    // be recorded in between.
    std::erase_if(m_notes, [this](const auto &held) { return held.first < m_first; });
    if (!note.empty())
        m_notes.emplace_back(m_end, std::move(note));
    TrafficEntry entry;
    entry.time = elapsed();
    entry.kind = kind;
    entry.droppedCount = static_cast<std::uint16_t>(portNumber);
    record(entry);
}

std::string TrafficRecorder::note(std::uint64_t number) const
{
    for (const auto &[held, text] : m_notes) {
        if (held == number)
            return text;
    }
    return {};
}

void TrafficRecorder::restart()
{
    m_start = m_clock();
    m_wallStart = m_wallClock();
    // The ring is not cleared: old entries stay in it but are no longer held. Since m_end runs on,
    // the next entry still lands in the slot record() expects.
    m_first = m_end;
    m_connectionStart = m_end;
    m_counters = {};
    m_notes.clear();
}

std::int64_t TrafficRecorder::systemClock()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void TrafficRecorder::watch() const
{
    // Only the first watcher and the last one to leave are reported, not those in between.
    if (m_watchers++ == 0 && m_watchedChanged)
        m_watchedChanged(true);
}

void TrafficRecorder::unwatch() const
{
    if (m_watchers > 0 && --m_watchers == 0 && m_watchedChanged)
        m_watchedChanged(false);
}

void TrafficRecorder::notifyOnNext(std::function<void()> notify) { m_notify = std::move(notify); }

void TrafficRecorder::record(const TrafficEntry &entry)
{
    const std::size_t slot = m_end % m_capacity;
    // Numbers run on without a gap, so the ring fills in order before it wraps.
    if (slot == m_ring.size())
        m_ring.push_back(entry);
    else
        m_ring[slot] = entry;
    ++m_end;
    // With a capacity of 4, the fifth entry makes m_end 5 and m_first 1.
    if (m_end - m_first > m_capacity)
        m_first = m_end - m_capacity;
    // Emptied before the call, so that the callback can ask for the next entry with notifyOnNext()
    // without its request being wiped. The new entry is already held by then.
    if (m_notify)
        std::exchange(m_notify, {})();
    if (m_tap)
        m_tap(m_end - 1);
}

} // namespace orvix9
