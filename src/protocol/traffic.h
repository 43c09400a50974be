#pragma once

#include "protocol/frame.h"

#include <cstdint>
#include <span>

namespace orvix9 {

// Why bytes from the line were not taken as part of any frame.
enum class DropReason {
    // An unfinished frame waited past the resync gap: the line went quiet.
    QuietLine,
    // The framing moved to another alignment to find sense in the stream
    // again.
    Realigned,
};

// Everything that crosses the line, as the framing cuts it, for whoever keeps
// a record of it (the frame monitor). Called on the thread that reads the
// line, as it happens; a listener must be quick.
class TrafficListener
{
public:
    virtual ~TrafficListener() = default;

    // A whole frame read from the line, before it is handled.
    virtual void frameReceived(const frame::Bytes &bytes) = 0;
    // A whole frame given to the line, just before it goes out.
    virtual void frameSent(const frame::Bytes &bytes) = 0;
    // Bytes read from the line that the framing dropped.
    virtual void bytesDropped(std::span<const std::uint8_t> bytes, DropReason reason) = 0;
};

} // namespace orvix9
