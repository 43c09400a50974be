#pragma once

#include "protocol/clock.h"
#include "protocol/frame.h"
#include "protocol/traffic.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace orvix9 {

// One thing that happened on the line: a whole frame either way, bytes the
// framing dropped, or the port opened, closed or lost. Sixteen bytes, so that
// a full recorder takes 1.5 MiB.
struct TrafficEntry
{
    enum class Kind : std::uint8_t { Received, Sent, Dropped, PortOpened, PortClosed, PortLost };

    // Milliseconds since the recording started.
    std::int64_t time = 0;
    // Dropped entries: how many bytes (a drop of more than three takes
    // several entries), and why. PortOpened: the port's number.
    std::uint16_t droppedCount = 0;
    std::uint8_t droppedWhy = 0;
    // Frame entries: the three bytes; dropped entries: the bytes dropped.
    frame::Bytes bytes{};
    Kind kind = Kind::Received;

    bool isFrame() const { return kind == Kind::Received || kind == Kind::Sent; }
    bool isPortEvent() const { return kind >= Kind::PortOpened; }
    DropReason reason() const { return static_cast<DropReason>(droppedWhy); }
};
static_assert(sizeof(TrafficEntry) == 16);

// Keeps the last entries of the line's traffic and counts all of it, so that
// "what went over the line just now?" can be answered after the fact. Recording
// is always on; it costs one clock reading and one copy per frame.
//
// Entries are numbered in the order they arrive, from 0, and the numbers run on
// across restarts: whoever shows them can tell which entries are new and which
// have been dropped since it last looked.
class TrafficRecorder final : public TrafficListener
{
public:
    using Clock = orvix9::Clock;
    // Milliseconds since 1970-01-01 UTC, as the system tells the date.
    using WallClock = std::function<std::int64_t()>;
    // Told of each entry's number as soon as it is recorded.
    using Tap = std::function<void(std::uint64_t number)>;

    // At line rate (320 frames/s) this is five minutes of traffic.
    static constexpr std::size_t DefaultCapacity = 100'000;

    struct Counters
    {
        long long received = 0;
        long long sent = 0;
        long long droppedBytes = 0;
        // Milliseconds since the recording started; none before the first.
        std::optional<std::int64_t> lastReceived;
    };

    // The port the line runs through, as last opened.
    struct Line
    {
        bool open = false;
        int portNumber = 0;
        std::string devicePath;
    };

    explicit TrafficRecorder(Clock clock, std::size_t capacity = DefaultCapacity,
                             WallClock wallClock = systemClock);

    void frameReceived(const frame::Bytes &bytes) override;
    void frameSent(const frame::Bytes &bytes) override;
    void bytesDropped(std::span<const std::uint8_t> bytes, DropReason reason) override;
    // The same, told after the fact: `clockTime` is when it happened, as
    // clockNow() read it then. A line read on a thread of its own hands its
    // traffic over in batches.
    void frameReceivedAt(const frame::Bytes &bytes, std::int64_t clockTime);
    void frameSentAt(const frame::Bytes &bytes, std::int64_t clockTime);
    void bytesDroppedAt(std::span<const std::uint8_t> bytes, DropReason reason,
                        std::int64_t clockTime);
    // The recorder's clock, from any thread when the clock allows it (the
    // steady clock does).
    std::int64_t clockNow() const { return m_clock(); }

    // A new connection: the entries and counters go, times count from now,
    // and the first entry says which port it is.
    void portOpened(int portNumber, std::string devicePath);
    void portClosed();
    void portLost(std::string reason);
    const Line &line() const { return m_line; }

    // A new connection: the entries and counters go, times count from now.
    void restart();
    // The number of the current connection's first entry.
    std::uint64_t connectionStart() const { return m_connectionStart; }

    std::size_t capacity() const { return m_capacity; }
    const Counters &counters() const { return m_counters; }
    // Milliseconds since the recording started.
    std::int64_t elapsed() const { return m_clock() - m_start; }

    // The numbers of the entries held: first() up to, not including, end().
    std::uint64_t first() const { return m_first; }
    std::uint64_t end() const { return m_end; }
    // number must be held.
    const TrafficEntry &at(std::uint64_t number) const { return m_ring[number % m_capacity]; }
    bool holds(std::uint64_t number) const { return number >= m_first && number < m_end; }
    // The words that go with a held port entry: the device path of an opened
    // port, the reason a port was lost; empty otherwise.
    std::string note(std::uint64_t number) const;
    // When a held entry was recorded, by the system's date.
    std::int64_t wallTime(const TrafficEntry &entry) const { return m_wallStart + entry.time; }

    // Everything recorded from now on is told, entry by entry, to one tap (a
    // recording to a file); an empty function stops it.
    void setTap(Tap tap) { m_tap = std::move(tap); }

    static std::int64_t systemClock();

    // Something shows the entries as they come (an open monitor, the line's
    // state), from watch() to its unwatch(): traffic handed over in batches
    // then comes at each screen refresh. Watching changes nothing recorded,
    // so a reader may watch.
    void watch() const;
    void unwatch() const;
    bool watched() const { return m_watchers > 0; }
    // Told when watched() changes; an empty function for nobody.
    void onWatchedChanged(std::function<void(bool)> told) { m_watchedChanged = std::move(told); }

    // Called once, at the next entry recorded after this, then forgotten: a
    // display that looks only when it is drawn asks again each time, and a
    // closed one costs nothing.
    void notifyOnNext(std::function<void()> notify);

private:
    // Returns the frame's time.
    std::int64_t recordFrame(const frame::Bytes &bytes, TrafficEntry::Kind kind,
                             std::int64_t clockTime);
    // Milliseconds since the recording started at that reading of the clock;
    // what happened before a restart counts from the restart.
    std::int64_t since(std::int64_t clockTime) const
    {
        return std::max<std::int64_t>(clockTime - m_start, 0);
    }
    void recordPortEvent(TrafficEntry::Kind kind, int portNumber, std::string note);
    void record(const TrafficEntry &entry);

    Clock m_clock;
    WallClock m_wallClock;
    std::size_t m_capacity;
    std::int64_t m_start = 0;
    // The wall clock's reading at m_start: an entry's date is this plus its
    // time, one clock reading per entry instead of two.
    std::int64_t m_wallStart = 0;
    // Grows to m_capacity, then entries overwrite the oldest.
    std::vector<TrafficEntry> m_ring;
    std::uint64_t m_first = 0;
    std::uint64_t m_end = 0;
    std::uint64_t m_connectionStart = 0;
    Counters m_counters;
    Line m_line;
    // The notes of the port entries held, oldest first: a few per connection.
    std::vector<std::pair<std::uint64_t, std::string>> m_notes;
    std::function<void()> m_notify;
    Tap m_tap;
    mutable int m_watchers = 0;
    std::function<void(bool)> m_watchedChanged;
};

} // namespace orvix9
