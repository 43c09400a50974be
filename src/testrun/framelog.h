#pragma once

#include "protocol/trafficrecorder.h"

#include <QByteArray>

namespace orvix9::test {

// Every frame of a run, as rows of the frame monitor's CSV file, made as the
// frames cross: the recorder keeps only its last entries, the rows are all
// there.
class FrameLog final : public TrafficListener
{
public:
    FrameLog();

    void frameReceived(const frame::Bytes &bytes) override;
    void frameSent(const frame::Bytes &bytes) override;
    void bytesDropped(std::span<const std::uint8_t> bytes, DropReason reason) override;

    long long frameCount() const;
    // The whole file: mark, header and rows.
    QByteArray csv() const;

private:
    TrafficRecorder m_recorder;
    QByteArray m_rows;
};

} // namespace orvix9::test
