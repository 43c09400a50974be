#pragma once

#include "protocol/framereassembler.h"
#include "protocol/lastframe.h"
#include "protocol/panel.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace orvix9 {

class Outputs;

// Cuts the bytes read from the line into frames and dispatches them: a status
// frame lights the input indicators, a request is answered with the outputs.
class Receiver
{
public:
    using Clock = orvix9::Clock;
    using BytesWaiting = FrameReassembler::BytesWaiting;
    // Runs before each frame and tells whether handling may go on (false once
    // the program stops or the line is gone; the rest of the block is then
    // dropped).
    using BeforeFrame = std::function<bool()>;

    // bytesWaiting tells what has arrived from the line and is not read yet;
    // without it, an unfinished frame is judged by its age alone.
    Receiver(LastFrame &lastFrame, Panel &panel, Outputs &outputs, BeforeFrame beforeFrame,
             Clock clock = orvix9::steadyClock, BytesWaiting bytesWaiting = {});

    // Told of every frame read and every byte dropped; null for nobody.
    void setListener(TrafficListener *listener) { m_listener = listener; }

    void ReceiveBlock(std::span<const std::uint8_t> block);
    void ShowInputs(std::uint8_t data, std::uint8_t header);
    void AnswerRequest(std::uint8_t data, std::uint8_t header);

    // While nothing is being read: drops an unfinished frame once the line
    // has been quiet for the gap. Returns when to look again while one is
    // held.
    std::optional<std::chrono::milliseconds> checkQuiet() { return m_frames.checkQuiet(); }
    // Forgets a partial frame: a new connection starts with clean framing.
    void reset() { m_frames.reset(); }
    // Bytes of an incomplete frame held for the next block (0 to 2).
    int pendingCount() const { return m_frames.pendingCount(); }

private:
    LastFrame &m_lastFrame;
    Panel &m_panel;
    Outputs &m_outputs;
    BeforeFrame m_beforeFrame;
    TrafficListener *m_listener = nullptr;
    FrameReassembler m_frames;
};

} // namespace orvix9
