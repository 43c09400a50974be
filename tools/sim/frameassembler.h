#pragma once

#include "protocol/frame.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <chrono>
#include <vector>

namespace orvix9::sim {

// Cuts what the panel writes into frames. The panel writes a frame's three
// bytes back to back, but a read may end anywhere in them, so the bytes after
// the last whole frame wait for the next read.
class FrameAssembler
{
public:
    // The device side has no more to realign on than the panel has: an
    // incomplete frame that has waited this long was cut off (the panel died
    // mid-frame, say), and framing starts afresh with the next bytes rather
    // than staying shifted for good. A frame lasts 3.1 ms on the wire.
    static constexpr std::chrono::milliseconds ResyncGap{100};

    std::vector<frame::Bytes> feed(const QByteArray &bytes);
    // A new connection starts with clean framing.
    void reset();

private:
    QByteArray m_pending;
    QElapsedTimer m_pendingSince;
};

} // namespace orvix9::sim
