/*
 * Packs a unit's check boxes into an output frame and writes it byte by byte. Every send ends in
 * put(), which records the frame in the shared LastFrame. SendOutputs and SendFrame also record
 * the address there; SendOutputsTo leaves that to its caller.
 */
#include "protocol/outputs.h"

#include "protocol/frame.h"

#include <utility>

namespace orvix9 {

Outputs::Outputs(LastFrame &lastFrame, const Panel &panel, WriteByte writeByte, EndFrame endFrame)
    : m_lastFrame(lastFrame), m_panel(panel), m_writeByte(std::move(writeByte)),
      m_endFrame(std::move(endFrame))
{
}

// The None box adds no bit here; outputs 1 and 4 checked give 0x01 | 0x08 = 0x09.
std::uint8_t Outputs::OutputMask(int unit) const
{
    std::uint8_t mask = 0;
    for (int k = 1; k <= frame::ChannelCount; ++k) {
        if (m_panel.IsChecked(playerBox(k), unit))
            mask |= frame::weightOf(k);
    }
    return mask;
}

void Outputs::SendOutputs(int unit)
{
    m_lastFrame.UnitAddress = frame::unitAddressFor(unit);
    SendOutputsTo(unit, static_cast<std::uint8_t>(m_lastFrame.UnitAddress));
}

void Outputs::SendOutputsTo(int unit, std::uint8_t address)
{
    put(frame::outputFrame(address, m_panel.IsChecked(CheckBox::None, unit), OutputMask(unit)));
}

frame::Bytes Outputs::FrameFor(int unit) const
{
    return frame::outputFrame(frame::unitAddressFor(unit), m_panel.IsChecked(CheckBox::None, unit),
                              OutputMask(unit));
}

void Outputs::SendFrame(const frame::Bytes &bytes)
{
    m_lastFrame.UnitAddress = frame::addressOf(bytes[0]);
    put(bytes);
}

// TxFrame is filled before the first write, so it holds the frame even when a write fails; the
// listener and m_endFrame are then skipped.
void Outputs::put(const frame::Bytes &bytes)
{
    for (int i = 0; i < frame::Size; ++i)
        m_lastFrame.TxFrame[i] = bytes[i];
    for (const std::uint8_t byte : bytes) {
        if (!m_writeByte(byte))
            return;
    }
    // Told once the line has taken the whole frame and before it goes out:
    // whoever reads the device's side finds the frame on record already.
    if (m_listener)
        m_listener->frameSent(bytes);
    if (m_endFrame)
        m_endFrame();
}

} // namespace orvix9
