#pragma once

#include "protocol/frame.h"
#include "protocol/traffic.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace orvix9 {

// One thing that crossed the line: a whole frame either way, or bytes the
// framing dropped. Sixteen bytes, so that a full recorder takes 1.5 MiB.
struct TrafficEntry
{
    enum class Kind : std::uint8_t { Received, Sent, Dropped };

    // Milliseconds since the recording started.
    std::int64_t time = 0;
    // Dropped entries: how many bytes (a larger drop takes several entries),
    // and why.
    std::uint16_t droppedCount = 0;
    std::uint8_t droppedWhy = 0;
    // Frame entries: the three bytes.
    frame::Bytes bytes{};
    Kind kind = Kind::Received;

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
    // Milliseconds on a monotonic clock.
    using Clock = std::function<std::int64_t()>;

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

    explicit TrafficRecorder(Clock clock, std::size_t capacity = DefaultCapacity);

    void frameReceived(const frame::Bytes &bytes) override;
    void frameSent(const frame::Bytes &bytes) override;
    void bytesDropped(int count, DropReason reason) override;

    // A new connection: the entries and counters go, times count from now.
    void restart();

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

    // Called once, at the next entry recorded after this, then forgotten: a
    // display that looks only when it is drawn asks again each time, and a
    // closed one costs nothing.
    void notifyOnNext(std::function<void()> notify);

private:
    // Returns the frame's time.
    std::int64_t recordFrame(const frame::Bytes &bytes, TrafficEntry::Kind kind);
    void record(const TrafficEntry &entry);

    Clock m_clock;
    std::size_t m_capacity;
    std::int64_t m_start = 0;
    // Grows to m_capacity, then entries overwrite the oldest.
    std::vector<TrafficEntry> m_ring;
    std::uint64_t m_first = 0;
    std::uint64_t m_end = 0;
    Counters m_counters;
    std::function<void()> m_notify;
};

} // namespace orvix9
