#pragma once

#include "protocol/frame.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace orvix9::frame {

// What a frame is, told from its header and data byte alone. Whether it means
// anything to its receiver also depends on who sent it: the device sends status
// and request frames, the panel output frames.
enum class Kind {
    Status,
    Request,
    // Function 0 with a non-zero data byte: not a request, and nothing else.
    RequestWithData,
    // Function 2, or 10 with the "None" flag.
    Output,
    // Functions 3 to 9 and 11 to 15: nobody sends these.
    OtherFunction,
};

struct Meaning
{
    Kind kind = Kind::OtherFunction;
    // High nibble of the header.
    std::uint8_t address = 0;
    // The unit the address names; none for the eleven addresses that name no
    // unit.
    std::optional<int> unit;
    // Low nibble of the header.
    std::uint8_t function = 0;
    // The data byte: input mask of a status frame, output mask of an output
    // frame.
    std::uint8_t data = 0;
    // Output frames: the unit's "None" box is checked.
    bool none = false;
    // The trailer is the one the panel always sends; nobody examines it on
    // receipt.
    bool trailerOk = true;
};

Meaning decode(const Bytes &bytes);

// The inputs or outputs (1 to 8) set in a mask, in order.
std::vector<int> channelsIn(std::uint8_t mask);

} // namespace orvix9::frame
