/*
 * Turns a run's frame traffic into CSV text held in memory. The listener callbacks each build an
 * entry and pass it to add(), which stamps it with both clocks and appends it to m_rows in arrival
 * order. Nothing is formatted until csv() is called: it walks the rows, has cells() word each
 * entry and line() quote and join the result. Calling it again later gives the longer log, since
 * rows are kept.
 */
#include "framecsv.h"

#include "ui/trafficwording.h"

#include <algorithm>
#include <cstdlib>

namespace orvix9::test {

namespace framecsv {

QByteArray byteOrderMark() { return QByteArrayLiteral("\xEF\xBB\xBF"); }

QStringList header()
{
    return {QStringLiteral("Date et heure"), QStringLiteral("Temps (ms)"), QStringLiteral("Sens"),
            QStringLiteral("Octets"), QStringLiteral("Signification")};
}

QStringList cells(const TrafficEntry &entry, const QDateTime &when)
{
    // The offset always written out, "+01:00", "+00:00" rather than "Z",
    // so that every row says which clock it was read on.
    const int offset = when.offsetFromUtc();
    // The sign is written apart from the digits because -1800 s divided by 3600 gives 0 and would
    // lose it. An offset of -12600 s gives 3 and 30, so "-03:30".
    const QString stamp = when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
                          QStringLiteral("%1%2:%3")
                              .arg(offset < 0 ? u'-' : u'+')
                              .arg(std::abs(offset) / 3600, 2, 10, QLatin1Char('0'))
                              .arg(std::abs(offset) % 3600 / 60, 2, 10, QLatin1Char('0'));
    QString direction;
    QString bytes;
    QString meaning;
    switch (entry.kind) {
    case TrafficEntry::Kind::Received:
        direction = QStringLiteral("reçue");
        bytes = wording::hex(entry.bytes);
        meaning = wording::received(entry.bytes);
        break;
    case TrafficEntry::Kind::Sent:
        direction = QStringLiteral("envoyée");
        bytes = wording::hex(entry.bytes);
        meaning = wording::sent(entry.bytes);
        break;
    // Direction and bytes stay empty here, yet the row keeps its five fields and lines up with the
    // header.
    case TrafficEntry::Kind::Dropped:
        meaning = wording::dropped(entry.droppedCount, entry.reason());
        break;
    }
    return {stamp, QString::number(entry.time), direction, bytes, meaning};
}

QByteArray line(const QStringList &cells)
{
    QStringList fields;
    for (const QString &cell : cells) {
        // Inner quotes are doubled before the outer ones go on: a;"b" becomes "a;""b""".
        if (cell.contains(u';') || cell.contains(u'"') || cell.contains(u'\n') ||
            cell.contains(u'\r'))
            fields << u'"' + QString(cell).replace(u'"', QStringLiteral("\"\"")) + u'"';
        else
            fields << cell;
    }
    return fields.join(u';').toUtf8() + "\r\n";
}

} // namespace framecsv

// Entry times count from construction.
FrameLog::FrameLog() { m_clock.start(); }

void FrameLog::frameReceived(const frame::Bytes &bytes)
{
    TrafficEntry entry;
    entry.bytes = bytes;
    entry.kind = TrafficEntry::Kind::Received;
    add(entry);
}

void FrameLog::frameSent(const frame::Bytes &bytes)
{
    TrafficEntry entry;
    entry.bytes = bytes;
    entry.kind = TrafficEntry::Kind::Sent;
    add(entry);
}

void FrameLog::bytesDropped(int count, DropReason reason)
{
    TrafficEntry entry;
    entry.kind = TrafficEntry::Kind::Dropped;
    // Capped before narrowing: 70000 is kept as 65535, where a bare cast would wrap to 4464.
    entry.droppedCount = static_cast<std::uint16_t>(std::min(count, 0xFFFF));
    entry.droppedWhy = static_cast<std::uint8_t>(reason);
    add(entry);
}

void FrameLog::add(TrafficEntry entry)
{
    entry.time = m_clock.elapsed();
    m_rows.append({entry, QDateTime::currentDateTime()});
}

int FrameLog::frameCount() const
{
    // Drops have rows but are not frames, so this can be less than the number of rows.
    return static_cast<int>(std::count_if(m_rows.begin(), m_rows.end(), [](const Row &row) {
        return row.entry.kind != TrafficEntry::Kind::Dropped;
    }));
}

QByteArray FrameLog::csv() const
{
    QByteArray text = framecsv::byteOrderMark() + framecsv::line(framecsv::header());
    for (const Row &row : m_rows)
        text += framecsv::line(framecsv::cells(row.entry, row.when));
    return text;
}

} // namespace orvix9::test
