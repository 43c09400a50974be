/*
 * Reads a monitor capture back into the bytes the device sent. The whole text is first split into
 * records, then the header record gives the place of each column, and the rows are checked in file
 * order while their times are moved onto one time line. Received frames and dropped bytes go into
 * the result; sent frames and port events are checked too, and their times count, but they add no
 * bytes. The first fault ends the reading with a reason that names its line.
 */
#include "line/capturefile.h"

#include "protocol/traffic.h"
#include "protocol/trafficrecorder.h"
#include "wording/capturetexts.h"
#include "wording/trafficwording.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace orvix9 {

namespace {

// One record and the line it begins on. That line can't be worked out from the record's rank,
// since empty lines are skipped and quoted fields may span several.
struct Record
{
    QStringList fields;
    int line = 0;
};

// The file's records as RFC 4180 has them, ';' between fields: a quoted
// field may hold separators, quotes doubled and line breaks. Empty lines
// are no records.
bool splitRecords(const QString &text, QList<Record> *records, QString *error)
{
    int line = 1;
    qsizetype i = 0;
    const qsizetype size = text.size();
    while (i < size) {
        Record record;
        record.line = line;
        QString field;
        bool recordEnded = false;
        while (!recordEnded) {
            field.clear();
            if (i < size && text[i] == u'"') {
                // Kept because an unclosed quote runs to the end of the text: the error names the
                // line where it was opened.
                const int opened = line;
                ++i;
                for (;;) {
                    if (i >= size) {
                        *error = wording::atLine(opened, wording::unclosedQuote());
                        return false;
                    }
                    if (text[i] == u'"') {
                        // A doubled quote stands for one and the field goes on: "a""b" in quotes
                        // reads as a"b. A single one closes the field.
                        if (i + 1 < size && text[i + 1] == u'"') {
                            field += u'"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    if (text[i] == u'\n')
                        ++line;
                    field += text[i++];
                }
            }
            // Reads a field without quotes, and also whatever follows a closing quote, which is
            // added to the quoted part.
            while (i < size && text[i] != u';' && text[i] != u'\n' && text[i] != u'\r')
                field += text[i++];
            record.fields << field;
            // A separator promises another field even at the end of the text: "a;" gives two
            // fields, the second one empty.
            if (i < size && text[i] == u';') {
                ++i;
                continue;
            }
            if (i < size && text[i] == u'\r')
                ++i;
            if (i < size && text[i] == u'\n') {
                ++i;
                ++line;
            }
            recordEnded = true;
        }
        // At least one field was added above, so constFirst() has something to return. An empty
        // line gives exactly one empty field.
        if (record.fields.size() > 1 || !record.fields.constFirst().isEmpty())
            *records << record;
    }
    return true;
}

// "01 05 69": bytes in hexadecimal, a space between them.
std::optional<QByteArray> hexBytes(const QString &cell)
{
    QByteArray bytes;
    // Extra spaces are skipped, so an empty cell gives an empty array and not a failure; the
    // callers check the number of bytes themselves.
    for (const QString &part : cell.split(u' ', Qt::SkipEmptyParts)) {
        bool ok = false;
        const uint value = part.toUInt(&ok, 16);
        // The length is checked as well as the value: "005" is small enough, but is not a byte as
        // written here.
        if (!ok || part.size() > 2 || value > 0xff)
            return std::nullopt;
        bytes += char(value);
    }
    return bytes;
}

} // namespace

// Neither pointer may be null. The list is emptied at the start and again when a row is refused,
// so a false result never leaves part of a capture in it.
bool readCapture(const QByteArray &contents, QList<CapturedBytes> *received, QString *error)
{
    received->clear();
    QByteArray raw = contents;
    if (raw.startsWith("\xEF\xBB\xBF"))
        raw.remove(0, 3);
    QList<Record> records;
    if (!splitRecords(QString::fromUtf8(raw), &records, error))
        return false;
    if (records.isEmpty()) {
        *error = wording::atLine(1, wording::captureEmpty());
        return false;
    }

    // The columns, by the titles the monitor gives them. The date and time
    // only put the openings of the port on one time line: without it, each
    // goes on at once from the last row before it.
    const QStringList titles = wording::columnTitles(true);
    const Record &header = records.constFirst();
    QList<qsizetype> column;
    QStringList missing;
    for (const QString &title : titles) {
        // A title that is not found gives -1. That is accepted for the first title alone, the
        // date; the others are gathered so that one message names them all.
        column << header.fields.indexOf(title);
        if (column.constLast() < 0 && title != titles.constFirst())
            missing << title;
    }
    if (!missing.isEmpty()) {
        *error = wording::atLine(header.line, wording::notACapture(missing));
        return false;
    }
    // These places follow the order of columnTitles(true): a change of order there must be made
    // here too.
    const qsizetype dateColumn = column[0];
    const qsizetype timeColumn = column[1];
    const qsizetype directionColumn = column[2];
    const qsizetype bytesColumn = column[3];
    const qsizetype meaningColumn = column[4];
    // The shortest row that reaches every column in use: with the last one at index 6, a row needs
    // 7 fields. A missing date, at -1, does not count.
    const qsizetype needed = *std::max_element(column.cbegin(), column.cend()) + 1;

    TrafficEntry entry;
    entry.kind = TrafficEntry::Kind::Received;
    const QString receivedWord = wording::direction(entry);
    entry.kind = TrafficEntry::Kind::Sent;
    const QString sentWord = wording::direction(entry);
    static const QRegularExpression portEvent(QStringLiteral("^port COM \\d+ (ouvert|fermé|perdu)"));

    // Each opening of the port starts the "Temps (ms)" column again from 0:
    // what it adds to put the rows on one time line, and the last row's.
    std::optional<std::int64_t> offset;
    std::optional<std::int64_t> lastTime;
    std::int64_t lastOnLine = 0;
    QDateTime lastDate;
    for (qsizetype r = 1; r < records.size(); ++r) {
        const Record &record = records.at(r);
        const auto fail = [&](const QString &reason) {
            *error = wording::atLine(record.line, reason);
            received->clear();
            return false;
        };
        if (record.fields.size() < needed)
            return fail(wording::tooFewFields(int(record.fields.size()), int(needed)));
        const QString timeCell = record.fields.at(timeColumn);
        bool ok = false;
        const std::int64_t time = timeCell.toLongLong(&ok);
        if (!ok || time < 0)
            return fail(wording::badTime(timeCell));
        const QString direction = record.fields.at(directionColumn);
        const QString bytesCell = record.fields.at(bytesColumn);
        const QString meaning = record.fields.at(meaningColumn);
        const QDateTime date =
            dateColumn < 0 ? QDateTime()
                           : QDateTime::fromString(record.fields.at(dateColumn), Qt::ISODateWithMs);

        const QRegularExpressionMatch event = portEvent.match(meaning);
        // The direction and bytes must be empty too, so that a row of bytes can't restart the time
        // line through its meaning alone.
        const bool opened = direction.isEmpty() && bytesCell.isEmpty() && event.hasMatch() &&
                            event.captured(1) == QLatin1String("ouvert");
        if (opened) {
            // A new opening goes on from the last row, after the time the
            // clock on the wall says went by in between.
            std::int64_t gap = 0;
            if (offset && lastDate.isValid() && date.isValid())
                gap = qMax<std::int64_t>(0, lastDate.msecsTo(date));
            // Taking `time` off puts the opening itself exactly after the gap. With the last row
            // at 5000, a gap of 2000 and an opening at 3, the offset is 6997: the opening falls on
            // 7000 and a row at 120 on 7117.
            offset = (offset ? lastOnLine + gap : 0) - time;
        } else if (lastTime && time < *lastTime) {
            return fail(wording::timeGoesBack(time, *lastTime));
        }
        // Rows before any opening (the oldest ones gone from the monitor)
        // count from the opening all the same.
        const std::int64_t onLine = offset.value_or(0) + time;
        // Noted before the branches below, so that events and sent frames also move the time line
        // on.
        lastTime = time;
        lastOnLine = onLine;
        if (date.isValid())
            lastDate = date;

        if (direction.isEmpty()) {
            if (bytesCell.isEmpty()) {
                if (!event.hasMatch())
                    return fail(wording::unknownRow(meaning));
                continue;
            }
            const std::optional<QByteArray> bytes = hexBytes(bytesCell);
            if (!bytes || bytes->isEmpty() || bytes->size() > 3)
                return fail(wording::badBytes(bytesCell, false));
            // The reason for a drop is known only from its text: it is worded again for the same
            // number of bytes and must match the whole cell.
            const bool quiet =
                meaning == wording::dropped(int(bytes->size()), DropReason::QuietLine);
            received->append({onLine, *bytes, quiet, record.line});
            continue;
        }
        if (direction != receivedWord && direction != sentWord)
            return fail(wording::badDirection(direction));
        const std::optional<QByteArray> bytes = hexBytes(bytesCell);
        if (!bytes || bytes->size() != 3)
            return fail(wording::badBytes(bytesCell, true));
        // A sent frame has passed the same checks by now, but it did not come from the device.
        if (direction == receivedWord)
            received->append({onLine, *bytes, false, record.line});
    }
    return true;
}

} // namespace orvix9
