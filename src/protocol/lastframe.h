#pragma once

#include <array>
#include <cstdint>

namespace orvix9 {

// What the protocol remembers of the frame it last built or handled. Part of
// the program-wide Declarations, which hand this part to the protocol.
struct LastFrame
{
    // Unit address of the frame last built or handled.
    std::int16_t UnitAddress = 0;
    // Unit index of the frame last handled.
    std::int16_t UnitIndex = 0;
    // Output frame last built: header, data, trailer, each 0 to 255.
    std::array<std::int16_t, 3> TxFrame{};
};

} // namespace orvix9
