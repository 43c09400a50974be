#pragma once

#include "protocol/trafficrecorder.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>

namespace orvix9::test {

// The frame monitor's CSV dialect: ';' between fields (a French spreadsheet
// opens it in columns), UTF-8 with a byte order mark, fields quoted as
// RFC 4180 says, lines ended by CRLF.
namespace framecsv {

QByteArray byteOrderMark();
QStringList header();
// One row: the wall-clock time in ISO 8601 with milliseconds and the UTC
// offset, the milliseconds since the port was opened, the direction, the
// bytes and what they mean.
QStringList cells(const TrafficEntry &entry, const QDateTime &when);
QByteArray line(const QStringList &cells);

} // namespace framecsv

// Keeps every frame of a run with the time it crossed, for the CSV report.
class FrameLog final : public TrafficListener
{
public:
    FrameLog();

    void frameReceived(const frame::Bytes &bytes) override;
    void frameSent(const frame::Bytes &bytes) override;
    void bytesDropped(int count, DropReason reason) override;

    int frameCount() const;
    // The whole file: mark, header and rows.
    QByteArray csv() const;

private:
    struct Row
    {
        TrafficEntry entry;
        QDateTime when;
    };
    void add(TrafficEntry entry);

    QElapsedTimer m_clock;
    QList<Row> m_rows;
};

} // namespace orvix9::test
