#pragma once

#include "app/declarations.h"
#include "protocol/panel.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>

namespace orvix9 {

class Outputs;

// Cuts the bytes read from the line into frames and dispatches them: a status
// frame lights the input indicators, a request is answered with the outputs.
//
// A read may end in the middle of a frame, so the one or two bytes after the
// last whole frame are kept and completed by the next read. Frames have no
// marker to realign on; the only realignment is the line going quiet.
class Receiver
{
public:
    // Milliseconds on a monotonic clock.
    using Clock = std::function<std::int64_t()>;
    // Runs before each frame: lets pending window events through and tells
    // whether handling may go on (false once the program stops or the line is
    // gone; the rest of the block is then dropped).
    using BeforeFrame = std::function<bool()>;

    // Bytes of an incomplete frame that have waited longer than this are taken
    // for noise or a frame cut off by the device, and dropped when new bytes
    // arrive, so that framing starts afresh on the new bytes. A whole frame
    // takes 3.1 ms on the wire at 9600 baud and a USB adapter holds bytes back
    // for up to 16 ms; a gap of 100 ms cannot fall inside a frame that was
    // sent whole.
    static constexpr std::chrono::milliseconds ResyncGap{100};

    Receiver(Declarations &declarations, Panel &panel, Outputs &outputs, BeforeFrame beforeFrame,
             Clock clock = steadyClock);

    void ReceiveBlock(std::span<const std::uint8_t> block);
    void ShowInputs(std::uint8_t data, std::uint8_t header);
    void AnswerRequest(std::uint8_t data, std::uint8_t header);

    // Forgets a partial frame: a new connection starts with clean framing.
    void reset();
    // Bytes of an incomplete frame held for the next block (0 to 2).
    int pendingCount() const { return m_pendingCount; }

    static std::int64_t steadyClock();

private:
    void handleFrame(std::uint8_t header, std::uint8_t data);

    Declarations &m_declarations;
    Panel &m_panel;
    Outputs &m_outputs;
    BeforeFrame m_beforeFrame;
    Clock m_clock;

    std::uint8_t m_pending[2]{};
    int m_pendingCount = 0;
    std::int64_t m_pendingSince = 0;
};

} // namespace orvix9
