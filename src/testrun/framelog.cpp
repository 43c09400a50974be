/*
 * Passes line traffic to a recorder whose tap appends a CSV row for the entry just numbered, so
 * the text grows during the run and csv() has only the header to add.
 */
#include "testrun/framelog.h"

#include "protocol/clock.h"
#include "line/trafficcsv.h"

namespace orvix9::test {

FrameLog::FrameLog() : m_recorder(steadyClock)
{
    // The tap holds this object's address, so a FrameLog has to stay where it was built.
    m_recorder.setTap([this](std::uint64_t number) { m_rows += csv::row(m_recorder, number); });
}

void FrameLog::frameReceived(const frame::Bytes &bytes) { m_recorder.frameReceived(bytes); }

void FrameLog::frameSent(const frame::Bytes &bytes) { m_recorder.frameSent(bytes); }

void FrameLog::bytesDropped(std::span<const std::uint8_t> bytes, DropReason reason)
{
    m_recorder.bytesDropped(bytes, reason);
}

long long FrameLog::frameCount() const
{
    return m_recorder.counters().received + m_recorder.counters().sent;
}

QByteArray FrameLog::csv() const { return csv::header() + m_rows; }

} // namespace orvix9::test
