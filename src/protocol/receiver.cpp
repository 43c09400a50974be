#include "protocol/receiver.h"

#include "protocol/frame.h"
#include "protocol/outputs.h"

#include <utility>

namespace orvix9 {

Receiver::Receiver(Declarations &declarations, Panel &panel, Outputs &outputs,
                   BeforeFrame beforeFrame, Clock clock)
    : m_declarations(declarations), m_panel(panel), m_outputs(outputs),
      m_beforeFrame(std::move(beforeFrame)), m_clock(std::move(clock))
{
}

std::int64_t Receiver::steadyClock()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void Receiver::reset()
{
    m_pendingCount = 0;
}

void Receiver::ReceiveBlock(std::span<const std::uint8_t> block)
{
    if (block.empty())
        return;
    const std::int64_t now = m_clock();
    if (m_pendingCount > 0 && now - m_pendingSince > ResyncGap.count())
        m_pendingCount = 0;

    std::size_t offset = 0;
    // Complete the frame that the previous block left unfinished.
    if (m_pendingCount > 0) {
        std::uint8_t bytes[frame::Size];
        int count = 0;
        for (; count < m_pendingCount; ++count)
            bytes[count] = m_pending[count];
        while (count < frame::Size && offset < block.size())
            bytes[count++] = block[offset++];
        if (count < frame::Size) {
            m_pending[1] = bytes[1];
            m_pendingCount = count;
            m_pendingSince = now;
            return;
        }
        m_pendingCount = 0;
        if (!m_beforeFrame())
            return;
        handleFrame(bytes[0], bytes[1]);
    }

    for (; block.size() - offset >= frame::Size; offset += frame::Size) {
        if (!m_beforeFrame())
            return;
        handleFrame(block[offset], block[offset + 1]);
    }

    for (; offset < block.size(); ++offset)
        m_pending[m_pendingCount++] = block[offset];
    // Aged from the end of the block, not its start: handling a long block
    // lets window events through before every frame and can outlast the
    // gap, while the rest of the frame waits on the line to be read next.
    if (m_pendingCount > 0)
        m_pendingSince = m_clock();
}

void Receiver::handleFrame(std::uint8_t header, std::uint8_t data)
{
    if (frame::isStatus(header))
        ShowInputs(data, header);
    if (frame::isRequest(header, data))
        AnswerRequest(data, header);
}

void Receiver::ShowInputs(std::uint8_t data, std::uint8_t header)
{
    m_declarations.UnitAddress = frame::addressOf(header);
    const auto unit = frame::unitIndexFor(frame::addressOf(header));
    if (!unit)
        return;
    m_declarations.UnitIndex = static_cast<std::int16_t>(*unit);
    // The panel shows unit 0 only; the other units' inputs have nowhere to go.
    if (!m_panel.HoldsUnit(*unit))
        return;
    for (int k = 1; k <= 8; ++k)
        m_panel.SetInput(*unit, k, frame::isSet(data, k));
}

void Receiver::AnswerRequest(std::uint8_t /*data*/, std::uint8_t header)
{
    const std::uint8_t address = frame::addressOf(header);
    m_declarations.UnitAddress = address;
    m_declarations.UnitIndex = static_cast<std::int16_t>(frame::unitIndexFor(address).value_or(frame::NoUnit));
    // Answering for a unit the panel does not show would send that unit an
    // all-off frame and switch its real outputs off.
    if (!m_panel.HoldsUnit(m_declarations.UnitIndex))
        return;
    m_outputs.SendOutputsTo(m_declarations.UnitIndex, address);
}

} // namespace orvix9
