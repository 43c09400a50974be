#pragma once

#include "protocol/frame.h"
#include "protocol/lastframe.h"
#include "protocol/panel.h"
#include "protocol/traffic.h"

#include <cstdint>
#include <functional>

namespace orvix9 {

// Turns a unit's check boxes into an output frame and puts it on the line.
class Outputs
{
public:
    // Writes one byte to the line; false when the write failed. The line itself
    // reports the loss of the device, so a failed byte is only not followed by
    // the rest of its frame.
    using WriteByte = std::function<bool(std::uint8_t)>;

    // Runs once the three bytes of a frame are written, so that the line
    // hands the frame on whole and at once.
    using EndFrame = std::function<void()>;

    Outputs(LastFrame &lastFrame, const Panel &panel, WriteByte writeByte, EndFrame endFrame = {});

    // Told of every frame put on the line whole; null for nobody.
    void setListener(TrafficListener *listener) { m_listener = listener; }

    std::uint8_t OutputMask(int unit) const;
    // Sends the unit's frame to the unit's own address. unit is 0 to 4.
    void SendOutputs(int unit);
    // Sends the unit's frame with the given address in its header, as an answer
    // to a request from that address.
    void SendOutputsTo(int unit, std::uint8_t address);

    // SendOutputs in two halves, for a line written on another thread than
    // the one whose boxes count: the frame as the boxes are when it is asked
    // for, then sent as SendOutputs sends it.
    frame::Bytes FrameFor(int unit) const;
    void SendFrame(const frame::Bytes &bytes);

private:
    void put(const frame::Bytes &bytes);

    LastFrame &m_lastFrame;
    const Panel &m_panel;
    WriteByte m_writeByte;
    EndFrame m_endFrame;
    TrafficListener *m_listener = nullptr;
};

} // namespace orvix9
