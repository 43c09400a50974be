#pragma once

#include <array>
#include <cstdint>

namespace orvix9 {

// The serial ports offered for the device: COM 1 to COM 8.
inline constexpr int PortCount = 8;

// The program-wide variables that both windows and the protocol share. They
// sit at the bottom of the layers so that every layer may read them. One
// instance lives in Application; everything else holds a reference to it, so
// that tests get a fresh set each time.
struct Declarations
{
    // Serial port chosen in the port window, 1 to PortCount; 0 while none is chosen.
    // Non-zero means chosen, not open.
    std::int16_t PortNumber = 0;
    // Set at shutdown; ends the receive loop and the handling of a block.
    bool StopRequested = false;
    // Unit address of the frame last built or handled.
    std::int16_t UnitAddress = 0;
    // Unit index of the frame last handled.
    std::int16_t UnitIndex = 0;
    // Output frame last built: header, data, trailer, each 0 to 255.
    std::array<std::int16_t, 3> TxFrame{};
};

} // namespace orvix9
