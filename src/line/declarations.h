#pragma once

#include "protocol/lastframe.h"

#include <cstdint>

namespace orvix9 {

// The program-wide variables that both windows and the protocol share. One
// instance lives in Application: its PortChoice alone sets the port chosen,
// Application alone the stop; its Session reads them, and the protocol is
// handed the frame it keeps. Tests get a fresh set each time.
struct Declarations : LastFrame
{
    // Serial port chosen in the port window, 1 to PortCount; 0 while none is chosen.
    // Non-zero means chosen, not open.
    std::int16_t PortNumber = 0;
    // Set at shutdown; ends the receive loop and the handling of a block.
    bool StopRequested = false;
};

} // namespace orvix9
