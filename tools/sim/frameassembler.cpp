/*
 * Collects bytes in m_pending across calls and hands out each complete frame, dropping a stale
 * remainder before new bytes are added.
 */
#include "frameassembler.h"

namespace orvix9::sim {

std::vector<frame::Bytes> FrameAssembler::feed(const QByteArray &bytes)
{
    if (!m_pending.isEmpty() && m_pendingSince.isValid() &&
        m_pendingSince.elapsed() > ResyncGap.count())
        m_pending.clear();
    m_pending += bytes;

    std::vector<frame::Bytes> frames;
    qsizetype at = 0;
    for (; m_pending.size() - at >= frame::Size; at += frame::Size) {
        frames.push_back({static_cast<std::uint8_t>(m_pending[at]),
                          static_cast<std::uint8_t>(m_pending[at + 1]),
                          static_cast<std::uint8_t>(m_pending[at + 2])});
    }
    m_pending.remove(0, at);
    // Restarted by each feed that leaves a remainder: 2 bytes held plus 2 new ones give one frame
    // and 1 byte, timed from now.
    if (!m_pending.isEmpty())
        m_pendingSince.start();
    return frames;
}

void FrameAssembler::reset()
{
    m_pending.clear();
}

} // namespace orvix9::sim
