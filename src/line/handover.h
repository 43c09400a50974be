#pragma once

#include "protocol/frame.h"
#include "protocol/panel.h"
#include "protocol/traffic.h"
#include "protocol/trafficrecorder.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace orvix9 {

// Stands between a line read on a thread of its own (Line::Reading::OffThread)
// and the program's thread, which owns the panel and the record. The reader
// sees the panel through it: the units it holds, its check boxes as they were
// last taken (takeBoxes), and the inputs, which it keeps; the traffic it keeps
// too. The program's thread is woken to take them over only when there is
// something to show: at most once per look of the indicators for an input that
// changed, or traffic that someone watches (TrafficRecorder::watch);
// a few times a second for traffic nobody watches. A stream of statuses that
// change nothing wakes it at that slow pace only. While traffic streams in,
// the program's thread keeps that pace by itself and the reader wakes it not
// at all: one wake-up a delivery.
class Handover final : public QObject, public Panel, public TrafficListener
{
    Q_OBJECT

public:
    // At most this often for what is shown: as often as the panel's
    // indicators take a new look, and more than a screen refresh.
    static constexpr std::chrono::milliseconds ShowPeriod{33};
    // While the inputs change faster than the looks can show (more than
    // FloodChanges changes a period), every look misses states whatever its
    // pace: half as many looks then show the same flicker for half the cost.
    static constexpr std::chrono::milliseconds FloodShowPeriod{2 * ShowPeriod};
    static constexpr int FloodChanges = 2;
    // At least this often for the rest, while traffic comes.
    static constexpr std::chrono::milliseconds KeepPeriod{250};
    // A burst never waits in here by more than this many entries.
    static constexpr std::size_t MostWaiting = 8192;

    // `panel` and `recorder` are the program thread's; both outlive this.
    // Which units the panel holds is read once, here.
    Handover(Panel &panel, TrafficRecorder &recorder, QObject *parent = nullptr);
    ~Handover() override;

    // On the reader's thread.
    bool HoldsUnit(int unit) const override;
    void SetInput(int unit, int k, bool active) override;
    bool IsChecked(CheckBox box, int unit) const override;
    void frameReceived(const frame::Bytes &bytes) override;
    void frameSent(const frame::Bytes &bytes) override;
    void bytesDropped(std::span<const std::uint8_t> bytes, DropReason reason) override;

    // On the program's thread: the unit's check boxes as they are now go to
    // the reader, for the answers to come; every held unit's without one.
    void takeBoxes(int unit);
    void takeBoxes();
    // What a delivery carried, in order: something to show outranks
    // something only to keep.
    enum class Carried { Nothing, ToKeep, ToShow };
    // Everything waiting goes to the panel and the record now.
    Carried deliver();
    // A new line: the inputs kept so far are forgotten (the panel is reset
    // by its owner).
    void forgetInputs();

private:
    struct Waiting
    {
        std::int64_t clockTime = 0;
        TrafficEntry::Kind kind = TrafficEntry::Kind::Received;
        DropReason reason = DropReason::QuietLine;
        std::uint8_t count = 0;
        frame::Bytes bytes{};
    };
    static constexpr int Units = frame::NoUnit + 1;

    void keep(const Waiting &entry);
    // Wakes the program's thread unless it is already on its way.
    void wake(bool toShow);
    // On the program's thread: when the next delivery is due.
    void schedule(bool toShow);
    void onDue();

    Panel &m_panel;
    TrafficRecorder &m_recorder;
    std::array<bool, Units> m_holds{};
    // Bit b is the box CheckBox(b).
    std::array<std::atomic<std::uint16_t>, Units> m_boxes{};
    // Per unit: the inputs last told (bit k-1), which of them were ever told
    // (bit k+7), and a count of the statuses, so that the program's thread
    // sees a status that changed nothing too.
    std::array<std::atomic<std::uint32_t>, Units> m_inputs{};
    std::array<std::atomic<std::uint32_t>, Units> m_statuses{};
    // A count of the statuses that changed the inputs.
    std::array<std::atomic<std::uint32_t>, Units> m_changes{};
    // The reader's own copy of what it last woke the program for.
    std::array<std::uint32_t, Units> m_inputsWoken{};
    // The program thread's copies of what it last delivered.
    std::array<std::uint32_t, Units> m_statusesShown{};
    std::array<std::uint32_t, Units> m_inputsShown{};
    std::array<std::uint32_t, Units> m_changesShown{};
    bool m_flooded = false;

    std::mutex m_mutex;
    std::vector<Waiting> m_waiting;
    std::vector<Waiting> m_delivering;
    std::atomic<bool> m_watched{false};
    std::atomic<bool> m_wokenToShow{false};
    std::atomic<bool> m_wokenToKeep{false};

    QTimer m_due;
    QElapsedTimer m_sinceDelivered;
};

} // namespace orvix9
