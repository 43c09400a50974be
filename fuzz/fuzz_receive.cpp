// Fuzzes the receive path: frames cut anywhere across reads, the resync after
// a quiet line, and the dispatch of status frames and requests to the panel.
//
// The first byte of an input picks the schedule of reads (their sizes, the
// time between them, reconnections, frames refused by BeforeFrame and changes
// of the check boxes); the rest is the stream the device sends. After every
// read the Receiver's work is compared with a model that takes the stream one
// byte at a time and knows nothing but unit 0's two meaningful frames.

#include "protocol/outputs.h"
#include "protocol/receiver.h"
#include "support/recordingpanel.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

using orvix9::Receiver;

constexpr std::int64_t Gap = orvix9::FrameReassembler::ResyncGap.count();

// Bit 0 is "None", bits 1 to 8 the outputs, as RecordingPanel::checked.
using Boxes = std::uint32_t;

[[noreturn]] void fail(const char *what, int read)
{
    std::fprintf(stderr, "fuzz_receive: %s, after read %d\n", what, read);
    std::abort();
}

// Draws every decision from the first byte, so that an input always replays
// the same way and the fuzzer only has to mutate one byte to try another
// schedule on the same stream.
class Schedule
{
public:
    explicit Schedule(std::uint8_t seed)
        : m_state(0x9E3779B9u ^ (std::uint32_t{seed} * 0x01000193u))
    {
    }

    std::uint32_t below(std::uint32_t n) { return next() % n; }

private:
    std::uint32_t next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }

    std::uint32_t m_state;
};

struct Read
{
    std::size_t size = 0;
    std::int64_t quietMs = 0; // since the previous read
    bool reconnect = false;   // reset() first, as a new connection does
    int refusedFrame = -1;    // BeforeFrame says no to this frame of the read
    bool boxesChange = false;
    Boxes boxes = 0;
};

Read nextRead(Schedule &schedule, std::size_t left)
{
    Read read;
    // Mostly reads around a frame's size, where the splits fall; now and then
    // an empty one, a long one, or all that is left.
    const std::uint32_t kind = schedule.below(16);
    if (kind == 0)
        read.size = 0;
    else if (kind < 8)
        read.size = 1 + schedule.below(3);
    else if (kind < 12)
        read.size = 4 + schedule.below(5);
    else if (kind < 15)
        read.size = 9 + schedule.below(56);
    else
        read.size = left;
    read.size = std::min(read.size, left);

    // No time at all, less than the gap, the gap itself, just over, long over.
    const std::uint32_t quiet = schedule.below(8);
    if (quiet < 3)
        read.quietMs = 0;
    else if (quiet < 5)
        read.quietMs = 1 + schedule.below(static_cast<std::uint32_t>(Gap - 1));
    else if (quiet == 5)
        read.quietMs = Gap;
    else if (quiet == 6)
        read.quietMs = Gap + 1;
    else
        read.quietMs = Gap + 1 + schedule.below(100000);

    read.reconnect = schedule.below(32) == 0;
    if (schedule.below(16) == 0)
        read.refusedFrame = static_cast<int>(schedule.below(4));
    read.boxesChange = schedule.below(4) == 0;
    read.boxes = schedule.below(512);
    return read;
}

// What the stream means, worked out the plain way: bytes make frames three by
// three, counted from the start of the stream, a reconnection, a refused frame
// or a line quiet for longer than the gap while a frame was unfinished. Only
// unit 0's frames do anything: its status frame (header 0x01, any trailer)
// shows its inputs, its request (0x00 0x00, any trailer) is answered with its
// output frame. Everything else, other units included, is ignored.
struct Model
{
    std::array<std::uint8_t, 3> frame{};
    int held = 0;
    std::int64_t lastArrival = 0;

    std::array<RecordingPanel::Colour, 8> inputs{};
    int statusFrames = 0;
    std::vector<std::uint8_t> sent;

    void reconnect() { held = 0; }

    void read(std::span<const std::uint8_t> bytes, std::int64_t now, int refusedFrame, Boxes boxes)
    {
        if (bytes.empty())
            return;
        if (held > 0 && now - lastArrival > Gap)
            held = 0;
        int frames = 0;
        for (const std::uint8_t byte : bytes) {
            frame[static_cast<std::size_t>(held++)] = byte;
            if (held < 3)
                continue;
            held = 0;
            // A refusal drops the frame and the rest of the read with it.
            if (frames++ == refusedFrame)
                return;
            handle(boxes);
        }
        if (held > 0)
            lastArrival = now;
    }

    void handle(Boxes boxes)
    {
        const std::uint8_t header = frame[0];
        const std::uint8_t data = frame[1];
        if (header == 0x01) {
            ++statusFrames;
            for (int k = 0; k < 8; ++k)
                inputs[static_cast<std::size_t>(k)] =
                    (data >> k) & 1 ? RecordingPanel::Red : RecordingPanel::Black;
        }
        if (header == 0x00 && data == 0x00) {
            const bool none = boxes & 1;
            sent.push_back(none ? std::uint8_t{0x0A} : std::uint8_t{0x02});
            sent.push_back(static_cast<std::uint8_t>(boxes >> 1));
            sent.push_back(0x69);
        }
    }
};

Boxes boxesOf(const RecordingPanel &panel)
{
    Boxes boxes = 0;
    for (std::size_t box = 0; box < panel.checked.size(); ++box)
        boxes |= Boxes{panel.checked[box]} << box;
    return boxes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    Schedule schedule(data[0]);
    const std::span<const std::uint8_t> stream(data + 1, size - 1);

    orvix9::Declarations declarations;
    RecordingPanel panel;
    std::vector<std::uint8_t> line;
    orvix9::Outputs outputs(declarations, panel, [&line](std::uint8_t byte) {
        line.push_back(byte);
        return true;
    });
    std::int64_t now = 0;
    int frameOfRead = 0;
    int refusedFrame = -1;
    Receiver receiver(
        declarations, panel, outputs, [&] { return frameOfRead++ != refusedFrame; },
        [&now] { return now; });
    Model model;

    std::size_t at = 0;
    for (int n = 1; at < stream.size(); ++n) {
        const Read read = nextRead(schedule, stream.size() - at);
        now += read.quietMs;
        if (read.boxesChange) {
            for (std::size_t box = 0; box < panel.checked.size(); ++box)
                panel.checked[box] = (read.boxes >> box) & 1;
        }
        if (read.reconnect) {
            receiver.reset();
            model.reconnect();
        }
        frameOfRead = 0;
        refusedFrame = read.refusedFrame;
        const std::span<const std::uint8_t> bytes = stream.subspan(at, read.size);
        const std::size_t sentBefore = line.size();

        receiver.ReceiveBlock(bytes);
        model.read(bytes, now, read.refusedFrame, boxesOf(panel));
        at += read.size;

        if (receiver.pendingCount() < 0 || receiver.pendingCount() > 2)
            fail("more than two bytes held for the next read", n);
        if (receiver.pendingCount() != model.held)
            fail("bytes held for the next read differ from the model", n);
        // Both only grow, and what was sent before was compared already.
        const auto comparedUpTo = static_cast<std::ptrdiff_t>(sentBefore);
        if (line.size() != model.sent.size() ||
            !std::equal(line.begin() + comparedUpTo, line.end(), model.sent.begin() + comparedUpTo))
            fail("sent something other than unit 0's output frame for unit 0's request", n);
        if (panel.inputs != model.inputs)
            fail("indicators differ from what unit 0's status frames showed", n);
        if (panel.setInputCalls != 8 * model.statusFrames)
            fail("indicators were set by something other than unit 0's status frames", n);
        if (!line.empty() &&
            !std::equal(declarations.TxFrame.begin(), declarations.TxFrame.end(), line.end() - 3))
            fail("the declarations do not hold the frame last sent", n);
    }
    return 0;
}
