#pragma once

#include "protocol/lastframe.h"

#include <cstdint>

namespace orvix9 {

// The program-wide variables. No window sees them: one instance lives in
// Application, whose PortChoice (the port window's controller) alone sets the
// port chosen and Application alone the stop; the line reads both, and the
// protocol is handed only the frame it keeps (LastFrame). Tests get a fresh
// set each time.
struct Declarations : LastFrame
{
    // Serial port chosen in the port window, 1 to PortCount; 0 while none is chosen.
    // Non-zero means chosen, not open.
    std::int16_t PortNumber = 0;
    // Set at shutdown; ends the receive loop and the handling of a block.
    bool StopRequested = false;
};

} // namespace orvix9
