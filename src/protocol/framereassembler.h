#pragma once

#include "protocol/frame.h"
#include "protocol/traffic.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>

namespace orvix9 {

// Cuts a byte stream, read in pieces of any size, into frames. A read may end
// in the middle of a frame, so the one or two bytes after the last whole frame
// are kept and completed by the next read. Frames carry no marker to realign
// on; the only realignment is the line going quiet.
class FrameReassembler
{
public:
    // Milliseconds on a monotonic clock.
    using Clock = std::function<std::int64_t()>;

    // Bytes of an incomplete frame that have waited longer than this are taken
    // for noise or a frame cut off by the sender, and dropped when new bytes
    // arrive, so that framing starts afresh on the new bytes. A whole frame
    // takes 3.1 ms on the wire at 9600 baud and a USB adapter holds bytes back
    // for up to 16 ms; a gap of 100 ms cannot fall inside a frame that was
    // sent whole.
    static constexpr std::chrono::milliseconds ResyncGap{100};

    // Told of every byte the framing drops, and why.
    using OnDrop = std::function<void(int count, DropReason reason)>;

    explicit FrameReassembler(Clock clock = steadyClock, OnDrop onDrop = {})
        : m_clock(std::move(clock)), m_onDrop(std::move(onDrop))
    {
    }

    // Hands each whole frame to onFrame, in order. onFrame returns false to
    // drop the rest of the bytes.
    template<typename OnFrame> void feed(std::span<const std::uint8_t> bytes, OnFrame &&onFrame)
    {
        if (bytes.empty())
            return;
        if (m_count > 0 && m_clock() - m_since > ResyncGap.count())
            drop(DropReason::QuietLine);
        for (const std::uint8_t byte : bytes) {
            m_frame[m_count++] = byte;
            if (m_count < frame::Size)
                continue;
            m_count = 0;
            const frame::Bytes whole = m_frame;
            if (!onFrame(whole))
                return;
        }
        // Aged from the end of the bytes, not their start: handling them can
        // outlast the gap (a receiver lets window events through before every
        // frame), while the rest of the frame waits on the line to be read next.
        if (m_count > 0)
            m_since = m_clock();
    }

    // Forgets a partial frame: a new connection starts with clean framing.
    void reset() { m_count = 0; }
    // Bytes of an incomplete frame held for the next read (0 to 2).
    int pendingCount() const { return m_count; }

    static std::int64_t steadyClock()
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }

private:
    void drop(DropReason reason)
    {
        if (m_onDrop)
            m_onDrop(m_count, reason);
        m_count = 0;
    }

    Clock m_clock;
    OnDrop m_onDrop;
    frame::Bytes m_frame{};
    int m_count = 0;
    std::int64_t m_since = 0;
};

} // namespace orvix9
