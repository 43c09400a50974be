#pragma once

#include "protocol/clock.h"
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
// while the device talks when the frames there fit the line better than the
// frames where it is (see realign()).
class FrameReassembler
{
public:
    using Clock = orvix9::Clock;
    // Bytes that have arrived from the line and wait to be read, wherever
    // they wait (the port's buffer, the system's queue).
    using BytesWaiting = std::function<std::int64_t()>;
    // Told of every byte the framing drops (their values), and why.
    using OnDrop = std::function<void(std::span<const std::uint8_t> bytes, DropReason reason)>;
    // Whether a frame has a shape the line is known to carry; null for a
    // reader that never realigns.
    using KnownShape = bool (*)(const frame::Bytes &);

    // Bytes of an incomplete frame that the line has left alone for longer
    // than this are taken for noise or a frame cut off by the sender, and
    // dropped, so that framing starts afresh on the next bytes. A whole frame
    // takes 3.1 ms on the wire at 9600 baud and a USB adapter holds bytes back
    // for up to 16 ms; a gap of 100 ms cannot fall inside a frame that was
    // sent whole.
    static constexpr std::chrono::milliseconds ResyncGap{100};

    // Frames the framing weighs before it may move, where it is and one or
    // two bytes on. A longer window is safer, a shorter one recovers faster;
    // bench/realignment_window.py measures both. After a byte slipped in or
    // lost among unit 0's statuses with a request every tenth frame, ending
    // in 69 or 00, the framing is right again after a median of 2.7 frames
    // with 5, 3.7 at most. Frames the panel does not know, ending in 69,
    // never moved it. In noise it moves about once in 20 frames: there is
    // nothing there to keep, and the first frames that make sense bring it
    // where they are.
    static constexpr int RealignWindow = 5;
    // Frames in a row that end in the same byte before the framing takes it
    // for the device's trailer.
    static constexpr int TrailerRun = 2 * RealignWindow;

    explicit FrameReassembler(Clock clock = orvix9::steadyClock, OnDrop onDrop = {},
                              BytesWaiting bytesWaiting = {}, KnownShape knownShape = nullptr)
        : m_clock(std::move(clock)), m_onDrop(std::move(onDrop)),
          m_bytesWaiting(std::move(bytesWaiting)), m_knownShape(knownShape)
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
                forgetAlignment();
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

    // Forgets a partial frame and what the line taught: a new connection
    // starts with clean framing, and may have another device at its end.
    void reset()
    {
        m_count = 0;
        forgetAlignment();
        m_trailer = frame::Trailer;
        m_trailerLearned = false;
    }
    // Bytes of an incomplete frame held for the next read (0 to 2).
    int pendingCount() const { return m_count; }

    // Kept for callers written before the clock had a header of its own.
    static std::int64_t steadyClock() { return orvix9::steadyClock(); }

private:
    // The same device goes on: its trailer is still known.
    void restart(DropReason reason)
    {
        if (m_onDrop)
            m_onDrop(std::span(m_frame).first(static_cast<std::size_t>(m_count)), reason);
        m_count = 0;
        forgetAlignment();
    }

    void forgetAlignment()
    {
        m_windowFrames = 0;
        m_trailerRun = 0;
    }

    // Weighs the three alignments on the last window of frames and moves to
    // the one that explains the line best, when it explains it better than
    // the alignment where the framing is. Each alignment is judged by the
    // trailer that suits it best: the device's as far as the framing knows it
    // (learnt from frames in a row, or guessed from the first frame since the
    // framing started or moved), or the byte that ends all its frames in the
    // window. A frame explains the line by its shape (hasKnownShape) and by
    // ending in that trailer; an alignment, by the mean over its frames, so
    // that one frame that happens to fit neither holds a wrong alignment nor
    // moves a right one. A learnt trailer counts for more than a shape: a
    // device repeats it in every frame, while frames one byte on end in data
    // bytes or headers; a guess or a trailer shown by one window counts as
    // much as a shape. So:
    // - a framing that started in the middle of a frame gives up its guess
    //   as soon as the frames one or two bytes on are the device's shapes
    //   ending in one byte, and the frames where it is are not: whatever the
    //   trailer, within a window of the device's first request;
    // - after a slip, frames one byte on that read as statuses (01 69 01 from
    //   01 01 69) yield to frames that end in the learnt trailer;
    // - frames the panel does not know but that end in the trailer (a
    //   heartbeat) are never left for the statuses they make one byte on;
    // - the panel's own frames given back by the adapter count as ending in
    //   the trailer, whatever the device's: they never move a stream.
    // A window that repeats one frame reads, in every alignment, as a turn of
    // that frame: only the trailer known from before tells them apart, and
    // without it the framing stays where it started. Nor can anything tell
    // apart two alignments that fit as well (01 11 11 repeated, unit 0 or
    // unit 1 with trailer 11): the framing stays.
    bool realign(const frame::Bytes &whole)
    {
        if (!m_knownShape)
            return false;
        if (m_windowFrames == RealignWindow)
            std::copy(m_window.begin() + frame::Size, m_window.end(), m_window.begin());
        else
            ++m_windowFrames;
        std::copy(whole.begin(), whole.end(),
                  m_window.begin() + frame::Size * (m_windowFrames - 1));
        if (m_windowFrames == RealignWindow) {
            const bool repeats = std::equal(m_window.begin() + frame::Size, m_window.end(),
                                            m_window.begin());
            const Judgement here = judge(0, repeats);
            Judgement best = here;
            int shift = 0;
            for (int s = 1; s < frame::Size; ++s) {
                if (const Judgement there = judge(s, repeats); there.betterThan(best)) {
                    best = there;
                    shift = s;
                }
            }
            if (shift > 0) {
                if (m_onDrop)
                    m_onDrop(std::span(whole).first(static_cast<std::size_t>(shift)),
                             DropReason::Realigned);
                m_count = frame::Size - shift;
                std::copy(whole.begin() + shift, whole.end(), m_frame.begin());
                // The trailer that explained the frames there is theirs; a
                // learnt one stays learnt only if it was the one.
                m_trailer = best.trailer;
                m_trailerLearned = best.learnt;
                forgetAlignment();
                return true;
            }
        }
        learnTrailer(whole[frame::Size - 1]);
        return false;
    }

    // How well one alignment explains the window: the sum of its frames'
    // fits, over how many frames it holds, and the trailer it was judged by.
    struct Judgement
    {
        int sum = 0;
        int frames = 1;
        std::uint8_t trailer = frame::Trailer;
        bool learnt = false;

        // A higher mean; fractions compared without dividing.
        bool betterThan(const Judgement &other) const
        {
            return sum * other.frames > other.sum * frames;
        }
    };

    // The alignment whose frames start `shift` bytes into the window, judged
    // by the trailer known so far; or, when the window does not repeat one
    // frame, by the byte that ends all of its frames, if they are all frames
    // the line is known to carry: an alignment that explains every frame of
    // the window by itself. The better of the two, the known one when both do
    // as well.
    Judgement judge(int shift, bool repeats) const
    {
        Judgement known{0, 0, m_trailer, m_trailerLearned};
        Judgement own{0, 0, 0, false};
        bool explainsAll = !repeats;
        bool ownSeen = false;
        for (int at = shift; at + frame::Size <= frame::Size * RealignWindow;
             at += frame::Size) {
            frame::Bytes bytes{};
            std::copy_n(m_window.begin() + at, frame::Size, bytes.begin());
            const std::uint8_t last = bytes[frame::Size - 1];
            ++known.frames;
            // The panel's own frames keep the framing where it is; they are
            // no reason to move.
            const bool ownFrame = shift == 0 && frame::isPanelFrame(bytes);
            known.sum +=
                fit(bytes, m_trailer, m_trailerLearned ? 4 : 2, !m_trailerLearned, ownFrame);
            ++own.frames;
            own.sum += 2 + 2;
            explainsAll = explainsAll && m_knownShape(bytes);
            if (!ownFrame) {
                explainsAll = explainsAll && (!ownSeen || last == own.trailer);
                own.trailer = last;
                ownSeen = true;
            }
        }
        return explainsAll && ownSeen && own.betterThan(known) ? own : known;
    }

    // How well one frame fits an alignment judged by this trailer: 2 for a
    // known shape, `weight` for ending in the trailer, or for being one of the
    // panel's own frames where the framing is (they end in 69 whatever the
    // device's trailer). Until the device's trailer is learnt, 69 is worth 1
    // (`sixtyNine`): what a device ends its frames with when nothing says
    // otherwise.
    int fit(const frame::Bytes &bytes, std::uint8_t trailer, int weight, bool sixtyNine,
            bool ownFrame) const
    {
        const std::uint8_t last = bytes[frame::Size - 1];
        const int shape = m_knownShape(bytes) ? 2 : 0;
        if (last == trailer || ownFrame)
            return shape + weight;
        return shape + (sixtyNine && last == frame::Trailer ? 1 : 0);
    }

    // Frames handed on in a row that end in one byte teach it as the device's
    // trailer. The run is longer than a move takes, so that after a slip the
    // framing moves back before the bytes that now end the frames are learnt.
    void learnTrailer(std::uint8_t trailer)
    {
        if (m_trailerRun > 0 && trailer == m_lastTrailer) {
            ++m_trailerRun;
        } else {
            // Until one is learnt, the first frame since the framing started
            // or moved gives the guess: the framing is taken to be right
            // until the line shows otherwise.
            if (m_trailerRun == 0 && !m_trailerLearned)
                m_trailer = trailer;
            m_lastTrailer = trailer;
            m_trailerRun = 1;
        }
        if (m_trailerRun >= TrailerRun) {
            m_trailer = trailer;
            m_trailerLearned = true;
        }
    }

    Clock m_clock;
    OnDrop m_onDrop;
    BytesWaiting m_bytesWaiting;
    KnownShape m_knownShape;
    frame::Bytes m_frame{};
    int m_count = 0;
    std::int64_t m_since = 0;
    // The bytes of the last frames since the framing last started or moved,
    // oldest first.
    std::array<std::uint8_t, frame::Size * RealignWindow> m_window{};
    int m_windowFrames = 0;
    // The device's trailer as far as the line has shown it; until frames in
    // a row have shown another, the one the panel sends, held as a guess.
    std::uint8_t m_trailer = frame::Trailer;
    bool m_trailerLearned = false;
    // The trailer of the last frames in a row that end in the same byte.
    std::uint8_t m_lastTrailer = 0;
    int m_trailerRun = 0;
};

} // namespace orvix9
