/*
 * Splits a frame into its fields and names its kind, and lists the channels set in a mask, keeping
 * no state.
 */
#include "protocol/framemeaning.h"

namespace orvix9::frame {

Meaning decode(const Bytes &bytes)
{
    const std::uint8_t header = bytes[0];
    Meaning meaning;
    meaning.address = addressOf(header);
    meaning.unit = unitIndexFor(meaning.address);
    meaning.function = functionOf(header);
    meaning.data = bytes[1];
    meaning.trailerOk = bytes[2] == Trailer;
    // Header 0x4A gives address 0x40, unit 3 and function 10: an output frame with none set.
    if (isOutput(header)) {
        meaning.kind = Kind::Output;
        meaning.none = (meaning.function & NoneFlag) != 0;
    } else if (isStatus(header)) {
        meaning.kind = Kind::Status;
    } else if (isRequest(header, meaning.data)) {
        meaning.kind = Kind::Request;
    } else if (meaning.function == FunctionRequest) {
        // Only non-zero data gets here, since isRequest has already taken zero.
        meaning.kind = Kind::RequestWithData;
    } else {
        meaning.kind = Kind::OtherFunction;
    }
    return meaning;
}

std::vector<int> channelsIn(std::uint8_t mask)
{
    std::vector<int> channels;
    for (int k = 1; k <= ChannelCount; ++k) {
        if (isSet(mask, k))
            channels.push_back(k);
    }
    return channels;
}

} // namespace orvix9::frame
