#pragma once

#include "protocol/frame.h"

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace orvix9 {

class TrafficRecorder;

// What, in an entry of the traffic, points to a fault.
enum class Anomaly : std::uint8_t {
    None,
    // Bytes the framing dropped after the line went quiet in mid-frame.
    Dropped,
    // Bytes the framing dropped to move to another alignment.
    Realigned,
    // A frame of a shape the line is not known to carry.
    UnknownShape,
    // A status or a request of a unit other than unit 0, the only one the
    // panel holds.
    OtherUnit,
    // A request of unit 0 that no output frame answered in time.
    Unanswered,
    // The first frame after a silence on a line that was streaming.
    Gap,
    // The port went away under the panel.
    PortLost,
};

// What an entry is to someone looking for a fault: an anomaly, a change
// (inputs that differ from the last status, outputs sent that differ from the
// last sent, the port opened or closed), or neither: the same status again,
// the same answer again.
struct TrafficClass
{
    Anomaly anomaly = Anomaly::None;
    bool change = false;

    bool isAnomaly() const { return anomaly != Anomaly::None; }
};

// Classifies the recorder's entries as they come, so that a display can show
// the changes and anomalies alone, or go from one anomaly to the next,
// without reading the rows itself. It follows the recorder only when asked
// (update()), so a display that is not shown costs nothing; an entry's class
// depends on those before it, and it picks up where it left off, or at the
// recorder's oldest entry when those it had not seen are gone.
//
// A request's class is known only once its answer came or its time ran out:
// entries from the oldest such request on are not settled yet.
class TrafficClassifier
{
public:
    // The panel answers a request as it reads it; an answer later than this
    // is no answer.
    static constexpr std::int64_t AnswerDelayMs = 100;
    // A line streams when its last StreamFrames frames received came at most
    // StreamIntervalMs apart; a frame then ends a gap when it comes more than
    // GapFactor times the longest of those intervals after the one before,
    // and more than MinGapMs (the silence after which the framing takes a
    // cut frame for lost): at 320 frames a second, USB adapters deliver in
    // bursts up to 16 ms apart, which is no gap.
    static constexpr int StreamFrames = 8;
    static constexpr std::int64_t StreamIntervalMs = 250;
    static constexpr std::int64_t MinGapMs = 100;
    static constexpr std::int64_t GapFactor = 4;

    explicit TrafficClassifier(const TrafficRecorder &recorder);

    // Classifies what the recorder took since the last call, and settles the
    // requests whose time ran out by the recorder's clock.
    void update();
    // The entries before this are classified for good (up to the recorder's
    // end when no request waits for its answer).
    std::uint64_t settledEnd() const;
    // A held entry's class; an entry not classified yet has none.
    TrafficClass classOf(std::uint64_t number) const;
    // For a gap: how long the line was silent before the entry; 0 otherwise.
    std::int64_t gapBefore(std::uint64_t number) const;

private:
    struct Waiting
    {
        std::uint64_t number = 0;
        std::int64_t time = 0;
        std::uint8_t address = 0;
    };

    void classify(std::uint64_t number);
    // Requests older than the answer delay at `now` are unanswered.
    void settle(std::int64_t now);
    // A new connection, or one whose beginning is gone: nothing before counts.
    void forget();
    void set(std::uint64_t number, TrafficClass what);

    const TrafficRecorder &m_recorder;
    // One byte per entry the recorder can hold, indexed as its ring.
    std::vector<std::uint8_t> m_classes;
    // The next entry to classify, and the connection it belongs to.
    std::uint64_t m_next = 0;
    std::uint64_t m_connection = 0;
    std::deque<Waiting> m_waiting;
    std::optional<std::uint8_t> m_lastStatus;
    std::optional<frame::Bytes> m_lastSent;
    std::optional<std::int64_t> m_lastReceived;
    // The intervals between the last frames received, as a ring.
    std::array<std::int64_t, StreamFrames> m_intervals{};
    int m_intervalCount = 0;
    int m_intervalNext = 0;
    // The gaps of the entries held, oldest first: few, and looked up only
    // for the rows on the screen.
    std::deque<std::pair<std::uint64_t, std::int64_t>> m_gaps;
};

} // namespace orvix9
