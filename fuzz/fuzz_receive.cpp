// Fuzzes the receive path: frames cut anywhere across reads, a program that
// reads late, the resync after a quiet line, the realignment while the device
// keeps talking, and the dispatch of status frames and requests to the panel.
//
// The first byte of an input picks the schedule: when each byte arrives on the
// line, when the program reads or looks at a quiet line, reconnections,
// frames refused by BeforeFrame and changes of the check boxes. The rest is
// either the stream itself, or (one input in two) the device's frames, one
// per byte, with at most one byte slipped in or lost. After every step the
// Receiver's work is compared with a model that takes the stream one byte at a
// time; the device's frames also have to come through whole, or come right
// within the stated number of frames after the slip.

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
#include <utility>
#include <vector>

namespace {

using orvix9::DropReason;
using orvix9::Receiver;
using Frame = std::array<std::uint8_t, 3>;

constexpr std::int64_t Gap = orvix9::FrameReassembler::ResyncGap.count();
constexpr int Window = orvix9::FrameReassembler::RealignWindow;
constexpr int TrailerRun = orvix9::FrameReassembler::TrailerRun;
constexpr std::uint8_t Trailer = 0x69;
// The most a USB adapter holds a byte back; the bytes of one frame arrive
// within this of each other.
constexpr std::int64_t WithinFrameMs = 16;

// Bit 0 is "None", bits 1 to 8 the outputs, as RecordingPanel::checked.
using Boxes = std::uint32_t;

[[noreturn]] void fail(const char *what, int step)
{
    std::fprintf(stderr, "fuzz_receive: %s, at step %d\n", what, step);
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

    // No time at all, less than the gap, the gap itself, just over, long over.
    std::int64_t pause()
    {
        const std::uint32_t kind = below(8);
        if (kind < 3)
            return 0;
        if (kind < 5)
            return 1 + below(static_cast<std::uint32_t>(Gap - 1));
        if (kind == 5)
            return Gap;
        if (kind == 6)
            return Gap + 1;
        return Gap + 1 + below(100000);
    }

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

// What the line carries: each byte with the time it arrives.
struct Line
{
    std::vector<std::uint8_t> bytes;
    std::vector<std::int64_t> arrival;

    void add(std::uint8_t byte, std::int64_t at)
    {
        bytes.push_back(byte);
        arrival.push_back(at);
    }
};

// Any bytes, in pieces of any size, a pause of any length before each piece.
Line anyStream(Schedule &schedule, std::span<const std::uint8_t> stream)
{
    Line line;
    std::int64_t now = 0;
    for (std::size_t at = 0; at < stream.size();) {
        now += schedule.pause();
        const std::size_t piece =
            schedule.below(4) == 0 ? 1 + schedule.below(64) : 1 + schedule.below(3);
        for (std::size_t i = 0; i < piece && at < stream.size(); ++i)
            line.add(stream[at++], now);
    }
    return line;
}

// The device's frames, all ending in one trailer (0x69, or another byte
// that is not itself a status header: with one, frames one byte on may be
// statuses ending in it too), whole on the line (pauses fall between frames
// only), with at most one stray byte slipped in or one byte lost. Each input
// byte makes a frame: a status of one of the five units, a request of any
// address, the frame before it again, a frame the panel does not know (a
// heartbeat: functions 2 to 15, a request with data, a status of an address
// that names no unit), or one of the panel's output frames given back by the
// adapter, which ends in 0x69 whatever the device's trailer.
struct DeviceStream
{
    std::vector<Frame> frames;
    Line line;
    enum Slip { None, Inserted, Lost } slip = None;
    std::size_t slipFrame = 0;
    // Statuses and requests only, none of them 00 00 00: the stream that the
    // framing recovers from within a window or so after a slip. Frames the
    // panel does not know, and an all-zero frame, which is one in every
    // alignment, can hold the framing longer.
    bool plain = false;
    // The device's own round instead: unit 0's status (the inputs from the
    // input bytes) with a request every tenth frame, ending in any trailer,
    // its first `cut` bytes gone: the panel opened the line in the middle of
    // a frame.
    bool round = false;
    std::size_t cut = 0;
};

bool isStatusHeader(std::uint8_t byte)
{
    return (byte & 0x0F) == 0x01 && orvix9::frame::unitIndexFor(byte & 0xF0);
}

DeviceStream deviceStream(Schedule &schedule, std::span<const std::uint8_t> stream)
{
    static constexpr std::array<std::uint8_t, 5> Addresses{0x00, 0x10, 0x20, 0x40, 0x80};
    DeviceStream device;
    device.round = schedule.below(4) == 0;
    if (device.round) {
        const auto trailer = static_cast<std::uint8_t>(schedule.below(256));
        const std::uint32_t phase = schedule.below(10);
        for (std::uint8_t v : stream) {
            // Inputs that stay 00 with a trailer that is a status header read
            // two bytes on as statuses ending in 00 (01 00 01 and 00 00 01 as
            // 01 01 00 and 01 00 00): nothing tells them apart.
            if (v == 0 && isStatusHeader(trailer))
                v = 0x02;
            if ((device.frames.size() + phase) % 10 == 9)
                device.frames.push_back({0x00, 0x00, trailer});
            else
                device.frames.push_back({0x01, v, trailer});
        }
        device.cut = device.frames.empty() ? 0 : schedule.below(3);
        std::int64_t now = 0;
        for (std::size_t f = 0; f < device.frames.size(); ++f) {
            now += schedule.pause();
            for (std::size_t b = f == 0 ? device.cut : 0; b < 3; ++b) {
                if (b > 0 && schedule.below(2) == 0)
                    now += 1 + schedule.below(WithinFrameMs);
                device.line.add(device.frames[f][b], now);
            }
        }
        return device;
    }
    std::uint8_t trailer = Trailer;
    if (schedule.below(2) == 0) {
        trailer = static_cast<std::uint8_t>(schedule.below(256));
        if (isStatusHeader(trailer))
            trailer ^= 0x02;
    }
    // A data byte that is itself a status header, or the trailer, makes the
    // frames one byte on fit as well as the device's. So do, next to frames
    // the panel does not know, which fit no better where they are, data
    // bytes that make frames one or two bytes on requests (a function 0
    // before a trailer 00: 10 00 xx from 01 10 00) or the panel's own frames
    // (69 after a trailer that is an output header: 02 01 69 from 01 69 02).
    const bool outputTrailer = (trailer & 0x0F) == 0x02 || (trailer & 0x0F) == 0x0A;
    const auto data = [trailer, outputTrailer](std::uint8_t v) {
        if (isStatusHeader(v))
            v ^= 0x02;
        if ((trailer == 0 && (v & 0x0F) == 0) || (outputTrailer && v == Trailer))
            v ^= 0x04;
        return v == trailer ? static_cast<std::uint8_t>(v ^ 0x04) : v;
    };
    device.plain = schedule.below(2) == 0;
    for (const std::uint8_t v : stream) {
        std::uint32_t kind = schedule.below(16);
        if (device.plain && (kind == 5 || kind == 6))
            kind = 7;
        if (kind < 3) {
            auto address = static_cast<std::uint8_t>(v & 0xF0);
            if (device.plain && address == 0 && trailer == 0)
                address = 0x10;
            device.frames.push_back({address, 0, trailer});
        } else if (kind < 5 && !device.frames.empty()) {
            device.frames.push_back(device.frames.back());
        } else if (kind == 5) {
            // Not a status of a unit, not the panel's frame, not the trailer,
            // nor 69, which would make the frame before it, one byte on, end
            // in 69 like the panel's own.
            auto header = static_cast<std::uint8_t>(v);
            while (header == trailer || header == Trailer || isStatusHeader(header) ||
                   (header & 0x0F) == 0x02 || (header & 0x0F) == 0x0A)
                header = static_cast<std::uint8_t>(header + 0x05);
            const auto second = data(static_cast<std::uint8_t>(schedule.below(256)));
            device.frames.push_back(
                {header, (header & 0x0F) == 0 && second == 0 ? std::uint8_t{1} : second,
                 trailer});
        } else if (kind == 6) {
            const auto none = static_cast<std::uint8_t>(schedule.below(2) ? 0x08 : 0x00);
            device.frames.push_back({static_cast<std::uint8_t>(Addresses[schedule.below(5)] |
                                                               0x02 | none),
                                     data(v), Trailer});
        } else {
            device.frames.push_back(
                {static_cast<std::uint8_t>(Addresses[schedule.below(5)] | 0x01), data(v),
                 trailer});
        }
    }
    if (device.frames.empty())
        return device;

    device.slip = static_cast<DeviceStream::Slip>(schedule.below(3));
    device.slipFrame = schedule.below(static_cast<std::uint32_t>(device.frames.size()));
    const std::uint32_t slipByte = schedule.below(3);
    const auto stray = static_cast<std::uint8_t>(schedule.below(256));

    std::int64_t now = 0;
    for (std::size_t f = 0; f < device.frames.size(); ++f) {
        now += schedule.pause();
        for (std::uint32_t b = 0; b < 3; ++b) {
            if (b > 0 && schedule.below(2) == 0)
                now += 1 + schedule.below(WithinFrameMs);
            const bool here = f == device.slipFrame && b == slipByte;
            if (here && device.slip == DeviceStream::Inserted)
                device.line.add(stray, now);
            if (!(here && device.slip == DeviceStream::Lost))
                device.line.add(device.frames[f][b], now);
        }
    }
    return device;
}

// What the stream means, worked out the plain way, a byte at a time: bytes
// make frames three by three from a fresh start (the first byte, a
// reconnection, a refused frame, a line quiet for longer than the gap while a
// frame was unfinished, a realignment). Each frame fits the line by its shape
// (a status of a unit, a request, an output frame of a unit ending in 0x69:
// 2 points) and by ending in a trailer, as the panel's own frames (output
// frames of a unit ending in 0x69) do whatever the trailer where the framing
// is. Each alignment of the last window of frames is judged by the better of
// two trailers: the device's as far as the line has taught it (4 points once
// frames in a row ending in one byte teach it, and a reconnection forgets it;
// until then the trailer of the first frame since the last fresh start, 2
// points, or else 0x69, 1 point), and, when the window does not repeat one
// frame and every frame of the alignment has a known shape, the byte that
// ends them all (the panel's own aside), 2 points. The framing moves one or
// two bytes on to the alignment whose frames fit best on the mean, when they
// fit better than those where it is (one byte first when both do as well);
// the trailer that judged them becomes the framing's, learnt only if it was the
// learnt one. Only unit 0's
// frames do anything: its status frame (header 0x01, any trailer) shows its
// inputs, its request (0x00 0x00, any trailer) is answered with its output
// frame.
struct Model
{
    std::vector<std::uint8_t> frame;
    // The bytes of the frames since the last fresh start, oldest first.
    std::vector<std::uint8_t> since;
    std::int64_t readAt = 0; // when the bytes of the unfinished frame were read
    std::uint8_t trailer = Trailer;
    bool learnt = false;

    std::array<RecordingPanel::Colour, 8> inputs{};
    int statusFrames = 0;
    std::vector<std::uint8_t> sent;
    std::vector<Frame> handed;
    std::vector<std::pair<int, DropReason>> drops;

    static bool namesUnit(std::uint8_t header)
    {
        const std::uint8_t address = header & 0xF0;
        return address == 0x00 || address == 0x10 || address == 0x20 || address == 0x40 ||
               address == 0x80;
    }

    static bool knownShape(std::uint8_t header, std::uint8_t data, std::uint8_t last)
    {
        const std::uint8_t function = header & 0x0F;
        return (function == 1 && namesUnit(header)) || (function == 0 && data == 0) ||
               ((function == 2 || function == 10) && namesUnit(header) && last == Trailer);
    }

    static bool panelFrame(std::uint8_t header, std::uint8_t last)
    {
        const std::uint8_t function = header & 0x0F;
        return (function == 2 || function == 10) && namesUnit(header) && last == Trailer;
    }

    // The mean fit of the frames from `first` to the end of `since` that start
    // `shift` bytes on, judged by `by`, worth `points`; the panel's own frames
    // count as ending in it where the framing is.
    double meanFit(std::size_t first, std::size_t shift, std::uint8_t by, int points,
                   bool sixtyNine) const
    {
        double sum = 0;
        int count = 0;
        for (std::size_t at = first + shift; at + 3 <= since.size(); at += 3) {
            const std::uint8_t header = since[at], data = since[at + 1], last = since[at + 2];
            int fit = knownShape(header, data, last) ? 2 : 0;
            if (last == by || (shift == 0 && panelFrame(header, last)))
                fit += points;
            else if (sixtyNine && last == Trailer)
                fit += 1;
            sum += fit;
            ++count;
        }
        return sum / count;
    }

    struct Judged
    {
        double mean;
        std::uint8_t trailer;
        bool learnt;
    };

    Judged judge(std::size_t first, std::size_t shift, bool repeats) const
    {
        const Judged known{meanFit(first, shift, trailer, learnt ? 4 : 2, !learnt), trailer,
                           learnt};
        if (repeats)
            return known;
        // Every frame a known shape, all but the panel's own where the framing
        // is ending in one byte: 2 + 2 each.
        std::vector<std::uint8_t> ends;
        for (std::size_t at = first + shift; at + 3 <= since.size(); at += 3) {
            const std::uint8_t header = since[at], data = since[at + 1], last = since[at + 2];
            if (!knownShape(header, data, last))
                return known;
            if (!(shift == 0 && panelFrame(header, last)))
                ends.push_back(last);
        }
        if (ends.empty() || std::count(ends.begin(), ends.end(), ends[0]) != std::ssize(ends))
            return known;
        return 4.0 > known.mean ? Judged{4.0, ends[0], false} : known;
    }

    void freshStart()
    {
        frame.clear();
        since.clear();
    }

    void reconnect()
    {
        freshStart();
        trailer = Trailer;
        learnt = false;
    }

    void lookAtLine(std::int64_t now, std::size_t waiting)
    {
        if (!frame.empty() && now - readAt > Gap && waiting == 0) {
            drops.emplace_back(static_cast<int>(frame.size()), DropReason::QuietLine);
            freshStart();
        }
    }

    void read(std::span<const std::uint8_t> bytes, std::int64_t now, int refusedFrame, Boxes boxes)
    {
        int frames = 0;
        for (const std::uint8_t byte : bytes) {
            frame.push_back(byte);
            if (frame.size() < 3)
                continue;
            const Frame whole{frame[0], frame[1], frame[2]};
            frame.clear();
            if (realigned(whole))
                continue;
            // A refusal drops the frame and the rest of the read with it.
            if (frames++ == refusedFrame) {
                freshStart();
                return;
            }
            handed.push_back(whole);
            handle(whole, boxes);
        }
        if (!frame.empty())
            readAt = now;
    }

    bool realigned(const Frame &whole)
    {
        since.insert(since.end(), whole.begin(), whole.end());
        if (since.size() == 3 && !learnt)
            trailer = whole[2];
        if (since.size() >= 3 * Window) {
            const std::size_t first = since.size() - 3 * Window;
            bool repeats = true;
            for (std::size_t at = first + 3; at < since.size(); ++at)
                repeats = repeats && since[at] == since[at - 3];
            const Judged here = judge(first, 0, repeats);
            Judged best = here;
            std::size_t shift = 0;
            for (std::size_t s = 1; s <= 2; ++s) {
                const Judged there = judge(first, s, repeats);
                if (there.mean > best.mean) {
                    best = there;
                    shift = s;
                }
            }
            if (shift > 0) {
                drops.emplace_back(static_cast<int>(shift), DropReason::Realigned);
                freshStart();
                trailer = best.trailer;
                learnt = best.learnt;
                frame.assign(whole.begin() + static_cast<std::ptrdiff_t>(shift), whole.end());
                return true;
            }
        }
        // The trailer is learnt from the frames handed on in a row, a refused
        // one included.
        const std::size_t run = static_cast<std::size_t>(3 * TrailerRun);
        if (since.size() >= run) {
            bool same = true;
            for (std::size_t at = since.size() - run + 2; at < since.size(); at += 3)
                same = same && since[at] == whole[2];
            if (same) {
                trailer = whole[2];
                learnt = true;
            }
        }
        return false;
    }

    void handle(const Frame &whole, Boxes boxes)
    {
        const std::uint8_t header = whole[0];
        const std::uint8_t data = whole[1];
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
            sent.push_back(Trailer);
        }
    }
};

// What the Receiver tells whoever keeps a record of the line.
class Record : public orvix9::TrafficListener
{
public:
    void frameReceived(const orvix9::frame::Bytes &bytes) override { handed.push_back(bytes); }
    void frameSent(const orvix9::frame::Bytes &) override {}
    void bytesDropped(std::span<const std::uint8_t> bytes, DropReason reason) override
    {
        drops.emplace_back(static_cast<int>(bytes.size()), reason);
    }

    std::vector<Frame> handed;
    std::vector<std::pair<int, DropReason>> drops;
};

// Whether two lists that only grow are equal, given that they were up to
// `checked`; moves `checked` on.
template<typename T>
bool sameFrom(const std::vector<T> &a, const std::vector<T> &b, std::size_t &checked)
{
    if (a.size() != b.size() ||
        !std::equal(a.begin() + static_cast<std::ptrdiff_t>(checked), a.end(),
                    b.begin() + static_cast<std::ptrdiff_t>(checked)))
        return false;
    checked = a.size();
    return true;
}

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
    const std::span<const std::uint8_t> input(data + 1, size - 1);
    const bool fromDevice = schedule.below(2) == 0;
    DeviceStream device;
    Line line;
    if (fromDevice) {
        device = deviceStream(schedule, input);
        line = device.line;
    } else {
        line = anyStream(schedule, input);
    }

    orvix9::LastFrame declarations;
    RecordingPanel panel;
    std::vector<std::uint8_t> sent;
    orvix9::Outputs outputs(declarations, panel, [&sent](std::uint8_t byte) {
        sent.push_back(byte);
        return true;
    });
    std::int64_t now = 0;
    std::size_t read = 0; // bytes of the line the program has read
    auto arrived = [&] {
        std::size_t n = read;
        while (n < line.bytes.size() && line.arrival[n] <= now)
            ++n;
        return n;
    };
    int frameOfRead = 0;
    int refusedFrame = -1;
    Receiver receiver(
        declarations, panel, outputs, [&] { return frameOfRead++ != refusedFrame; },
        [&now] { return now; }, [&] { return static_cast<std::int64_t>(arrived() - read); });
    Record record;
    receiver.setListener(&record);
    Model model;
    std::size_t handedChecked = 0;
    std::size_t sentChecked = 0;
    std::size_t dropsChecked = 0;

    for (int step = 1; read < line.bytes.size(); ++step) {
        // The program wakes when it will: at once, a moment later, late, or
        // held up for long (a busy machine); or, with nothing to do, when the
        // next byte arrives.
        const std::uint32_t wake = schedule.below(8);
        if (wake < 4)
            now += schedule.below(4);
        else if (wake < 6)
            now += schedule.pause();
        else if (wake == 6)
            now += Gap + 50 + schedule.below(1000);
        else
            now = std::max(now, line.arrival[read]);

        const std::size_t waiting = arrived() - read;
        if (waiting == 0 || schedule.below(4) == 0) {
            // Looking at the line, as the program does while it reads nothing.
            const auto quietBefore = record.drops.size();
            (void)receiver.checkQuiet();
            model.lookAtLine(now, waiting);
            if (record.drops.size() != quietBefore && read > 0 && read < line.bytes.size() &&
                line.arrival[read] <= line.arrival[read - 1] + Gap)
                fail("dropped a fragment whose rest was on its way within the gap", step);
        } else {
            if (!fromDevice) {
                if (schedule.below(4) == 0) {
                    const Boxes boxes = schedule.below(512);
                    for (std::size_t box = 0; box < panel.checked.size(); ++box)
                        panel.checked[box] = (boxes >> box) & 1;
                }
                if (schedule.below(32) == 0) {
                    receiver.reset();
                    model.reconnect();
                }
                refusedFrame = schedule.below(16) == 0 ? static_cast<int>(schedule.below(4)) : -1;
            }
            // However much has arrived: the port's buffer is bounded, and a
            // read may come in the middle of a piece.
            const std::size_t count = schedule.below(4) == 0
                                          ? std::min<std::size_t>(waiting, 1 + schedule.below(4))
                                          : waiting;
            const std::span<const std::uint8_t> bytes(line.bytes.data() + read, count);
            frameOfRead = 0;
            receiver.ReceiveBlock(bytes);
            model.read(bytes, now, refusedFrame, boxesOf(panel));
            read += count;
        }

        if (receiver.pendingCount() < 0 || receiver.pendingCount() > 2)
            fail("more than two bytes held for the next read", step);
        if (receiver.pendingCount() != static_cast<int>(model.frame.size()))
            fail("bytes held for the next read differ from the model", step);
        if (!sameFrom(record.drops, model.drops, dropsChecked))
            fail("bytes dropped differ from the model", step);
        // Both only grow, and what came before was compared already.
        if (!sameFrom(record.handed, model.handed, handedChecked))
            fail("frames handed on differ from the model", step);
        if (!sameFrom(sent, model.sent, sentChecked))
            fail("sent something other than unit 0's output frame for unit 0's request", step);
        if (panel.inputs != model.inputs)
            fail("indicators differ from what unit 0's status frames showed", step);
        if (panel.setInputCalls != 8 * model.statusFrames)
            fail("indicators were set by something other than unit 0's status frames", step);
        if (!sent.empty() &&
            !std::equal(declarations.TxFrame.begin(), declarations.TxFrame.end(), sent.end() - 3))
            fail("the declarations do not hold the frame last sent", step);
    }

    if (!fromDevice)
        return 0;
    // Opened in the middle of the device's round of frames: right once the
    // first request (within ten frames) has been in a window, whatever the
    // trailer, and so on to the end.
    if (device.round) {
        const std::size_t rightFrom = 10 + Window;
        if (device.cut == 0 && !record.drops.empty())
            fail("the device's round lost bytes", 0);
        if (rightFrom >= device.frames.size())
            return 0;
        const std::size_t tail = device.frames.size() - rightFrom;
        if (record.handed.size() < tail ||
            !std::equal(device.frames.begin() + static_cast<std::ptrdiff_t>(rightFrom),
                        device.frames.end(),
                        record.handed.end() - static_cast<std::ptrdiff_t>(tail)))
            fail("framing not right ten frames and a window after opening", 0);
        return 0;
    }
    // Whatever the pauses and however late the program: the device's frames
    // come through whole, whatever frames the panel does not know they hold;
    // after one slipped byte in a stream of statuses and requests, they come
    // through from the frame two windows after the slip on (one window, and
    // the slipped frames that still fit as well as the device's: a frame one
    // byte on may end in a header that is the trailer, 01 00 00 from 01 01 00
    // and 00 00 00).
    if (device.slip == DeviceStream::None) {
        if (!record.drops.empty())
            fail("a clean stream lost bytes", 0);
        if (record.handed != device.frames)
            fail("a clean stream was not framed as sent", 0);
        return 0;
    }
    // A slip in the first frame is a panel that came in mid-frame: the first
    // frame it reads gives its guess of the trailer, and a stream that fits as
    // well the way it started stays so.
    if (!device.plain || device.slipFrame == 0)
        return 0;
    if (record.drops.size() > 1)
        fail("one slipped byte moved the framing more than once", 0);
    const std::size_t rightFrom = device.slipFrame + 2 * Window;
    if (rightFrom >= device.frames.size())
        return 0;
    const std::size_t tail = device.frames.size() - rightFrom;
    if (record.handed.size() < tail ||
        !std::equal(device.frames.begin() + static_cast<std::ptrdiff_t>(rightFrom),
                    device.frames.end(), record.handed.end() - static_cast<std::ptrdiff_t>(tail)))
        fail("framing not right a window after one slipped byte", 0);
    if (!std::equal(device.frames.begin(),
                    device.frames.begin() + static_cast<std::ptrdiff_t>(device.slipFrame),
                    record.handed.begin()))
        fail("frames before the slip were not framed as sent", 0);
    return 0;
}
