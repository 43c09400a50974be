#include "protocol/trafficrecorder.h"

#include <algorithm>
#include <utility>

namespace orvix9 {

TrafficRecorder::TrafficRecorder(Clock clock, std::size_t capacity)
    : m_clock(std::move(clock)), m_capacity(capacity > 0 ? capacity : 1), m_start(m_clock())
{
    // Address space only: the pages are touched, and so count, as the
    // entries arrive.
    m_ring.reserve(m_capacity);
}

void TrafficRecorder::frameReceived(const frame::Bytes &bytes)
{
    ++m_counters.received;
    m_counters.lastReceived = recordFrame(bytes, TrafficEntry::Kind::Received);
}

void TrafficRecorder::frameSent(const frame::Bytes &bytes)
{
    ++m_counters.sent;
    recordFrame(bytes, TrafficEntry::Kind::Sent);
}

std::int64_t TrafficRecorder::recordFrame(const frame::Bytes &bytes, TrafficEntry::Kind kind)
{
    TrafficEntry entry;
    entry.time = elapsed();
    entry.bytes = bytes;
    entry.kind = kind;
    record(entry);
    return entry.time;
}

void TrafficRecorder::bytesDropped(int count, DropReason reason)
{
    if (count <= 0)
        return;
    m_counters.droppedBytes += count;
    TrafficEntry entry;
    entry.time = elapsed();
    entry.droppedWhy = static_cast<std::uint8_t>(reason);
    entry.kind = TrafficEntry::Kind::Dropped;
    for (int left = count; left > 0; left -= entry.droppedCount) {
        entry.droppedCount = static_cast<std::uint16_t>(std::min(left, 0xFFFF));
        record(entry);
    }
}

void TrafficRecorder::restart()
{
    m_start = m_clock();
    m_first = m_end;
    m_counters = {};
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
    if (m_end - m_first > m_capacity)
        m_first = m_end - m_capacity;
    if (m_notify)
        std::exchange(m_notify, {})();
}

} // namespace orvix9
