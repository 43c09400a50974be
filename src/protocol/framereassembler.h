#pragma once

#include "protocol/frame.h"
#include "protocol/traffic.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>

namespace orvix9 {

// Cuts a byte stream, read in pieces of any size, into frames. A read may end
// in the middle of a frame, so the one or two bytes after the last whole frame
// are kept and completed by the next read. Frames carry no marker to realign
// on: framing starts afresh after a quiet line, and moves by one or two bytes
// when the frames stop making sense where they are and make sense there.
class FrameReassembler
{
public:
    // Milliseconds on a monotonic clock.
    using Clock = std::function<std::int64_t()>;
    // Bytes that have arrived from the line and wait to be read, wherever
    // they wait (the port's buffer, the system's queue).
    using BytesWaiting = std::function<std::int64_t()>;
    // Told of every byte the framing drops (their values), and why.
    using OnDrop = std::function<void(std::span<const std::uint8_t> bytes, DropReason reason)>;
    // Whether a frame means something to whoever reads it; null for a reader
    // that never realigns.
    using MakesSense = bool (*)(const frame::Bytes &);

    // Bytes of an incomplete frame that the line has left alone for longer
    // than this are taken for noise or a frame cut off by the sender, and
    // dropped, so that framing starts afresh on the next bytes. A whole frame
    // takes 3.1 ms on the wire at 9600 baud and a USB adapter holds bytes back
    // for up to 16 ms; a gap of 100 ms cannot fall inside a frame that was
    // sent whole.
    static constexpr std::chrono::milliseconds ResyncGap{100};

    // Nonsense frames in a row before the framing looks one or two bytes
    // further on. A longer window is safer, a shorter one recovers faster;
    // bench/realignment_window.py measures both. After a byte slipped in or
    // lost, among unit 0's statuses with a request every tenth frame, the
    // framing is right again after a median of as many frames as the window,
    // and within twice that for 99 slips in 100. What a window guards
    // against: a device sending frames the panel does not know whose bytes,
    // one further on, read as statuses; that takes data bytes that are all
    // one of five headers, (5/256)^(window - 1) a frame, as measured with 2
    // to 4. At 320 frames a second that is a wrong move every 7 minutes with
    // 4, every 6 hours with 5 and every 12 days with 6. With 5, a stray byte
    // costs 0.15 s of a device that sends every 30 ms.
    static constexpr int RealignWindow = 5;

    explicit FrameReassembler(Clock clock = steadyClock, OnDrop onDrop = {},
                              BytesWaiting bytesWaiting = {}, MakesSense makesSense = nullptr)
        : m_clock(std::move(clock)), m_onDrop(std::move(onDrop)),
          m_bytesWaiting(std::move(bytesWaiting)), m_makesSense(makesSense)
    {
    }

    // Hands each whole frame to onFrame, in order. onFrame returns false to
    // drop the rest of the bytes.
    template<typename OnFrame> void feed(std::span<const std::uint8_t> bytes, OnFrame &&onFrame)
    {
        if (bytes.empty())
            return;
        // Without a view of what waits unread, the age of a fragment when new
        // bytes come is all there is to go by, though a late reader takes a
        // fragment completed in time for one the line left.
        if (!m_bytesWaiting && m_count > 0 && m_clock() - m_since > ResyncGap.count())
            restart(DropReason::QuietLine);
        for (const std::uint8_t byte : bytes) {
            m_frame[m_count++] = byte;
            if (m_count < frame::Size)
                continue;
            m_count = 0;
            const frame::Bytes whole = m_frame;
            if (realign(whole))
                continue;
            if (!onFrame(whole)) {
                // The bytes after this one are lost: what came before them
                // says nothing of where frames start after them.
                m_nonsense = 0;
                return;
            }
        }
        // Aged from the end of the bytes, not their start: handling them can
        // outlast the gap on a busy machine, while the rest of the frame
        // waits on the line to be read next.
        if (m_count > 0)
            m_since = m_clock();
    }

    // To be called while nothing is being read, once the gap may have passed:
    // drops an unfinished frame when the line has really been quiet for the
    // gap, that is, when the time is up and nothing waits to be read. A
    // program held up (a busy machine) finds the rest of the frame waiting,
    // and completes it. Returns when to look again while a fragment is held.
    std::optional<std::chrono::milliseconds> checkQuiet()
    {
        if (m_count == 0)
            return std::nullopt;
        const std::int64_t age = m_clock() - m_since;
        if (age <= ResyncGap.count())
            return std::chrono::milliseconds(ResyncGap.count() - age + 1);
        if (m_bytesWaiting && m_bytesWaiting() > 0)
            return ResyncGap;
        restart(DropReason::QuietLine);
        return std::nullopt;
    }

    // Forgets a partial frame: a new connection starts with clean framing.
    void reset()
    {
        m_count = 0;
        m_nonsense = 0;
    }
    // Bytes of an incomplete frame held for the next read (0 to 2).
    int pendingCount() const { return m_count; }

    static std::int64_t steadyClock()
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }

private:
    void restart(DropReason reason)
    {
        if (m_onDrop)
            m_onDrop(std::span(m_frame).first(static_cast<std::size_t>(m_count)), reason);
        reset();
    }

    // Keeps the last nonsense frames in a row. When a window of them is full
    // and the same bytes, one or two further on, are frames that all make
    // sense, the framing moves there: the first bytes of this frame are
    // dropped and the rest start the next one. A frame that makes sense
    // never moves the framing, so a clean stream is never realigned, and
    // noise that makes sense in no alignment leaves it where it is.
    bool realign(const frame::Bytes &whole)
    {
        if (!m_makesSense)
            return false;
        if (m_makesSense(whole)) {
            m_nonsense = 0;
            return false;
        }
        if (m_nonsense == RealignWindow)
            std::copy(m_recent.begin() + frame::Size, m_recent.end(), m_recent.begin());
        else
            ++m_nonsense;
        std::copy(whole.begin(), whole.end(), m_recent.begin() + frame::Size * (m_nonsense - 1));
        if (m_nonsense < RealignWindow)
            return false;
        // One byte first: fewer dropped, and no better guess when both fit.
        for (int shift = 1; shift < frame::Size; ++shift) {
            if (!senseAt(shift))
                continue;
            if (m_onDrop)
                m_onDrop(std::span(whole).first(static_cast<std::size_t>(shift)),
                         DropReason::Realigned);
            m_count = frame::Size - shift;
            std::copy(whole.begin() + shift, whole.end(), m_frame.begin());
            m_nonsense = 0;
            return true;
        }
        return false;
    }

    // Whether the whole frames that the recent bytes make from shift on all
    // make sense.
    bool senseAt(int shift) const
    {
        for (int at = shift; at + frame::Size <= frame::Size * RealignWindow; at += frame::Size) {
            frame::Bytes bytes{};
            std::copy_n(m_recent.begin() + at, frame::Size, bytes.begin());
            if (!m_makesSense(bytes))
                return false;
        }
        return true;
    }

    Clock m_clock;
    OnDrop m_onDrop;
    BytesWaiting m_bytesWaiting;
    MakesSense m_makesSense;
    frame::Bytes m_frame{};
    int m_count = 0;
    std::int64_t m_since = 0;
    std::array<std::uint8_t, frame::Size * RealignWindow> m_recent{};
    int m_nonsense = 0;
};

} // namespace orvix9
