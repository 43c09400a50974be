/*
 * Feeds blocks from the line through the reassembler and acts on each whole frame as it completes.
 * Status data goes to the panel's indicators; a request goes to Outputs, which writes the answer
 * before the next frame is handled. Both handlers leave the address in the shared LastFrame.
 */
#include "protocol/receiver.h"

#include "protocol/frame.h"
#include "protocol/outputs.h"

#include <utility>

namespace orvix9 {

Receiver::Receiver(LastFrame &lastFrame, Panel &panel, Outputs &outputs, BeforeFrame beforeFrame,
                   Clock clock, BytesWaiting bytesWaiting)
    : m_lastFrame(lastFrame), m_panel(panel), m_outputs(outputs),
      m_beforeFrame(std::move(beforeFrame)), m_frames(
                                                 std::move(clock),
                                                 [this](std::span<const std::uint8_t> bytes,
                                                        DropReason reason) {
                                                     // Looked up at each drop, so a listener set after
                                                     // construction is told too.
                                                     if (m_listener)
                                                         m_listener->bytesDropped(bytes, reason);
                                                 },
                                                 std::move(bytesWaiting), frame::hasKnownShape)
{
}

void Receiver::ReceiveBlock(std::span<const std::uint8_t> block)
{
    m_frames.feed(block, [this](const frame::Bytes &bytes) {
        // False makes feed() drop the rest of the block and forget its alignment window.
        if (!m_beforeFrame())
            return false;
        if (m_listener)
            m_listener->frameReceived(bytes);
        const std::uint8_t header = bytes[0];
        const std::uint8_t data = bytes[1];
        // The trailer is not examined.
        if (frame::isStatus(header))
            ShowInputs(data, header);
        if (frame::isRequest(header, data))
            AnswerRequest(data, header);
        return true;
    });
}

void Receiver::ShowInputs(std::uint8_t data, std::uint8_t header)
{
    m_lastFrame.UnitAddress = frame::addressOf(header);
    const auto unit = frame::unitIndexFor(frame::addressOf(header));
    if (!unit)
        return;
    // An address that names no unit, such as 0x30, never gets here: UnitIndex keeps its earlier
    // value.
    m_lastFrame.UnitIndex = static_cast<std::int16_t>(*unit);
    // The panel shows unit 0 only; the other units' inputs have nowhere to go.
    if (!m_panel.HoldsUnit(*unit))
        return;
    // Clear bits are passed on too, so inputs that went off turn black: data 0x05 sets 1 and 3
    // active and the other six inactive.
    for (int k = 1; k <= frame::ChannelCount; ++k)
        m_panel.SetInput(*unit, k, frame::isSet(data, k));
}

void Receiver::AnswerRequest(std::uint8_t /*data*/, std::uint8_t header)
{
    const std::uint8_t address = frame::addressOf(header);
    m_lastFrame.UnitAddress = address;
    // Unlike in ShowInputs, an unknown address is recorded as index 5, and the panel decides
    // whether it holds that.
    m_lastFrame.UnitIndex =
        static_cast<std::int16_t>(frame::unitIndexFor(address).value_or(frame::NoUnit));
    // Answering for a unit the panel does not show would send that unit an
    // all-off frame and switch its real outputs off.
    if (!m_panel.HoldsUnit(m_lastFrame.UnitIndex))
        return;
    // The answer takes the request's own address: unitAddressFor(5) would be cut from 0x100 to 0,
    // which is unit 0's.
    m_outputs.SendOutputsTo(m_lastFrame.UnitIndex, address);
}

} // namespace orvix9
