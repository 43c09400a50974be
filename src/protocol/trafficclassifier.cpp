/*
 * Follows the recorder by entry number and keeps one class byte for each slot of its ring.
 * update() first checks that the entries still join up with what was seen before, then passes each
 * new one through classify(), and last runs settle() against the clock. classify() judges an entry
 * by state carried over from earlier ones, so entries must go through it in number order. A
 * request gets a provisional class at first, which settle() overwrites if its time runs out. The
 * lookups answer as of the last update().
 */
#include "protocol/trafficclassifier.h"

#include "protocol/trafficrecorder.h"

#include <algorithm>

namespace orvix9 {

namespace {

// Shares the byte with the anomaly, whose values end at 7: a Gap (6) that is also a change is kept
// as 0x86.
constexpr std::uint8_t ChangeBit = 0x80;

} // namespace

TrafficClassifier::TrafficClassifier(const TrafficRecorder &recorder)
    : m_recorder(recorder), m_classes(recorder.capacity(), 0), m_next(recorder.first()),
      m_connection(recorder.connectionStart())
{
}

void TrafficClassifier::update()
{
    // Both tests are needed: a restart after everything was classified leaves m_next equal to
    // first(), and only the connection's start tells of it.
    if (m_next < m_recorder.first() || m_connection != m_recorder.connectionStart()) {
        // What came between is gone, and with it what the next entries
        // would be compared with; or a new connection started, with nothing
        // to compare with.
        forget();
        m_next = std::max(m_next, m_recorder.first());
        m_connection = m_recorder.connectionStart();
    }
    for (; m_next < m_recorder.end(); ++m_next)
        classify(m_next);
    // Without this, a request on a line gone quiet would wait until another entry came.
    settle(m_recorder.elapsed());
}

std::uint64_t TrafficClassifier::settledEnd() const
{
    return m_waiting.empty() ? m_next : m_waiting.front().number;
}

TrafficClass TrafficClassifier::classOf(std::uint64_t number) const
{
    // Until an entry is classified, its slot may still hold the class of the one a full ring
    // earlier.
    if (number >= m_next || !m_recorder.holds(number))
        return {};
    const std::uint8_t held = m_classes[number % m_classes.size()];
    return {static_cast<Anomaly>(held & ~ChangeBit), (held & ChangeBit) != 0};
}

std::int64_t TrafficClassifier::gapBefore(std::uint64_t number) const
{
    // The binary search relies on classify() appending gaps in rising number order.
    const auto found = std::lower_bound(
        m_gaps.begin(), m_gaps.end(), number,
        [](const std::pair<std::uint64_t, std::int64_t> &gap, std::uint64_t n) { return gap.first < n; });
    return found != m_gaps.end() && found->first == number ? found->second : 0;
}

void TrafficClassifier::set(std::uint64_t number, TrafficClass what)
{
    m_classes[number % m_classes.size()] =
        static_cast<std::uint8_t>(static_cast<std::uint8_t>(what.anomaly) | (what.change ? ChangeBit : 0));
}

void TrafficClassifier::forget()
{
    // Requests dropped here keep the class they already have and never turn Unanswered.
    m_waiting.clear();
    m_lastStatus.reset();
    m_lastSent.reset();
    m_lastReceived.reset();
    m_intervalCount = 0;
    m_intervalNext = 0;
}

void TrafficClassifier::settle(std::int64_t now)
{
    while (!m_waiting.empty() && now - m_waiting.front().time > AnswerDelayMs) {
        set(m_waiting.front().number, {Anomaly::Unanswered, false});
        m_waiting.pop_front();
    }
}

void TrafficClassifier::classify(std::uint64_t number)
{
    const TrafficEntry &entry = m_recorder.at(number);
    // Comes before the entry itself is looked at, so a late answer finds nothing to match: for a
    // request at 1000, one at 1100 still counts, one at 1101 does not.
    settle(entry.time);
    while (!m_gaps.empty() && !m_recorder.holds(m_gaps.front().first))
        m_gaps.pop_front();

    TrafficClass what;
    switch (entry.kind) {
    case TrafficEntry::Kind::Received: {
        bool gap = false;
        if (m_lastReceived) {
            const std::int64_t interval = entry.time - *m_lastReceived;
            if (m_intervalCount == StreamFrames) {
                const std::int64_t longest = *std::max_element(m_intervals.begin(), m_intervals.end());
                // With a longest interval of 16 the limit is max(100, 64) = 100; with 50 it is
                // 200, so 230 is a gap there.
                gap = interval > std::max(MinGapMs, GapFactor * longest);
            }
            // A long interval never enters the ring, where it would raise the limit; eight short
            // ones are needed before a gap can be found again.
            if (gap || interval > StreamIntervalMs) {
                m_intervalCount = 0;
                m_intervalNext = 0;
            } else {
                m_intervals[static_cast<std::size_t>(m_intervalNext)] = interval;
                m_intervalNext = (m_intervalNext + 1) % StreamFrames;
                m_intervalCount = std::min(m_intervalCount + 1, StreamFrames);
            }
            if (gap)
                m_gaps.emplace_back(number, interval);
        }
        m_lastReceived = entry.time;

        const frame::Bytes &bytes = entry.bytes;
        const std::uint8_t header = bytes[0];
        const auto unit = frame::unitIndexFor(frame::addressOf(header));
        const bool status = frame::isStatus(header);
        const bool request = frame::isRequest(header, bytes[1]);
        // An entry holds one anomaly, so the order ranks them. A gap outranked here still has its
        // length in m_gaps.
        if (!frame::hasKnownShape(bytes) && !status) {
            what.anomaly = Anomaly::UnknownShape;
        } else if ((status || request) && unit != 0) {
            what.anomaly = Anomaly::OtherUnit;
        } else if (gap) {
            what.anomaly = Anomaly::Gap;
        }
        if (status && unit == 0) {
            // An empty m_lastStatus differs from any byte, so the first status after forget() is a
            // change.
            what.change = m_lastStatus != bytes[1];
            m_lastStatus = bytes[1];
        }
        if (request && unit == 0)
            m_waiting.push_back({number, entry.time, frame::addressOf(header)});
        break;
    }
    case TrafficEntry::Kind::Sent: {
        const frame::Bytes &bytes = entry.bytes;
        const std::uint8_t address = frame::addressOf(bytes[0]);
        // One answer clears one request, the oldest with that address; a second one still waits
        // for its own.
        const auto answered = std::find_if(m_waiting.begin(), m_waiting.end(),
                                           [address](const Waiting &w) { return w.address == address; });
        if (answered != m_waiting.end())
            m_waiting.erase(answered);
        if (!frame::hasKnownShape(bytes))
            what.anomaly = Anomaly::UnknownShape;
        what.change = m_lastSent != bytes;
        m_lastSent = bytes;
        break;
    }
    case TrafficEntry::Kind::Dropped:
        what.anomaly =
            entry.reason() == DropReason::Realigned ? Anomaly::Realigned : Anomaly::Dropped;
        break;
    case TrafficEntry::Kind::PortOpened:
        forget();
        what.change = true;
        break;
    case TrafficEntry::Kind::PortClosed:
        // A request the port closed on had no time left to be answered.
        forget();
        what.change = true;
        break;
    case TrafficEntry::Kind::PortLost:
        forget();
        what.anomaly = Anomaly::PortLost;
        break;
    }
    set(number, what);
}

} // namespace orvix9
