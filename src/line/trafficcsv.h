#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace orvix9 {
class TrafficRecorder;
}

// The frame monitor's CSV files, as a French spreadsheet opens them in
// columns: ';' between fields, UTF-8 with a byte order mark, fields quoted as
// RFC 4180 has it, lines ended by CR LF. No widgets: whatever writes the
// traffic to a file writes it this way.
namespace orvix9::csv {

// The byte order mark and the header line.
QByteArray header();
// A held entry of the recorder as one line of the file.
QByteArray row(const TrafficRecorder &recorder, std::uint64_t number);
// A field as it goes between separators: quoted when it holds one, a quote
// or a line break.
QString field(const QString &text);
// The date and time of a reading of the wall clock in ISO 8601, local time,
// to the millisecond, with the offset from UTC: "2026-12-16T14:03:07.250+01:00".
QString isoTime(std::int64_t msSinceEpoch);
// The same, as a French spreadsheet takes a date and time when it opens the
// file, to the second: "16/12/2026 14:03:07". Its own column, the last one,
// so that the columns before it stay where they were.
QString spreadsheetTime(std::int64_t msSinceEpoch);

} // namespace orvix9::csv
