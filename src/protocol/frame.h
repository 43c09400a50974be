#pragma once

#include <array>
#include <cstdint>
#include <optional>

// The three-byte frame spoken with the device: header (unit address in the high
// nibble, function in the low one), data, trailer. No start marker, no length,
// no checksum; frames follow each other back to back.
namespace orvix9::frame {

inline constexpr int Size = 3;

// Each unit has eight inputs and eight outputs, one bit of a mask each.
inline constexpr int ChannelCount = 8;

// Unit indices 0 to 4 name real units; 5 stands for an address that names none.
inline constexpr int NoUnit = 5;

inline constexpr std::uint8_t FunctionRequest = 0x0;
inline constexpr std::uint8_t FunctionStatus = 0x1;
inline constexpr std::uint8_t FunctionOutput = 0x2;
// Bit 3 of an output frame's function nibble: the unit's "None" box is checked.
inline constexpr std::uint8_t NoneFlag = 0x8;
// The panel ends every frame with this byte. What ends the device's frames is
// not examined by their handlers; the framing learns it as a clue to where
// frames start.
inline constexpr std::uint8_t Trailer = 0x69;

using Bytes = std::array<std::uint8_t, Size>;

constexpr std::uint8_t addressOf(std::uint8_t header) { return header & 0xF0; }
constexpr std::uint8_t functionOf(std::uint8_t header) { return header & 0x0F; }

// Units 1 to 4 each own one bit of the high nibble; unit 0 owns none.
constexpr std::optional<int> unitIndexFor(std::uint8_t address)
{
    switch (address) {
    case 0x00:
        return 0;
    case 0x10:
        return 1;
    case 0x20:
        return 2;
    case 0x40:
        return 3;
    case 0x80:
        return 4;
    default:
        return std::nullopt;
    }
}

// unit must be 0 to 4.
constexpr std::uint8_t unitAddressFor(int unit)
{
    return static_cast<std::uint8_t>(unit == 0 ? 0 : 0x08 << unit);
}

// A status frame carries the unit's input mask; the trailer is never examined.
constexpr bool isStatus(std::uint8_t header) { return functionOf(header) == FunctionStatus; }

// Function 0 is a request only with a data byte of 0; anything else is noise.
constexpr bool isRequest(std::uint8_t header, std::uint8_t data)
{
    return functionOf(header) == FunctionRequest && data == 0;
}

// Whether a frame from the device means something: a status frame of a unit,
// or a request. With no marker in the frames, this is the only clue to where
// they start.
constexpr bool makesSense(const Bytes &bytes)
{
    return (isStatus(bytes[0]) && unitIndexFor(addressOf(bytes[0]))) ||
           isRequest(bytes[0], bytes[1]);
}

// An output frame, with or without the "None" box; no other function is ever
// sent to the device.
constexpr bool isOutput(std::uint8_t header)
{
    return (functionOf(header) & ~NoneFlag) == FunctionOutput;
}

// One of the panel's own output frames, as a half-duplex adapter gives it back:
// it ends in the panel's trailer whatever the device ends its frames with.
constexpr bool isPanelFrame(const Bytes &bytes)
{
    return isOutput(bytes[0]) && unitIndexFor(addressOf(bytes[0])) && bytes[2] == Trailer;
}

// Whether a frame has a shape the line is known to carry: what means something
// to the panel, and the panel's own output frames. The framing takes such
// frames as a clue to where frames start.
constexpr bool hasKnownShape(const Bytes &bytes) { return makesSense(bytes) || isPanelFrame(bytes); }

// What the panel sends: a unit's outputs.
constexpr Bytes outputFrame(std::uint8_t address, bool none, std::uint8_t outputMask)
{
    const auto function = static_cast<std::uint8_t>(FunctionOutput | (none ? NoneFlag : 0));
    return {static_cast<std::uint8_t>(address + function), outputMask, Trailer};
}

// What the device sends: a unit's inputs, and a request for its outputs.
constexpr Bytes statusFrame(std::uint8_t address, std::uint8_t inputMask)
{
    return {static_cast<std::uint8_t>(address | FunctionStatus), inputMask, Trailer};
}

constexpr Bytes requestFrame(std::uint8_t address)
{
    return {static_cast<std::uint8_t>(address | FunctionRequest), 0, Trailer};
}

// Whether input or output k (1 to 8) is set in a mask: bit k-1 stands for it.
constexpr bool isSet(std::uint8_t mask, int k) { return (mask >> (k - 1)) & 1; }

// The mask weight of input or output k (1 to 8).
constexpr std::uint8_t weightOf(int k) { return static_cast<std::uint8_t>(1 << (k - 1)); }

} // namespace orvix9::frame
