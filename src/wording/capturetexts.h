#pragma once

#include <QString>
#include <QStringList>

// Why a file given to be played back as the device is not a frame monitor
// capture, line by line. Each reason starts with the line it is about; the
// sentence it goes into names the file.
namespace orvix9::wording {

// "impossible de rejouer « capture.csv », ligne 3 : …"
QString cannotReplay(const QString &path, const QString &reason);
// "ligne 3 : " and the reason.
QString atLine(int line, const QString &reason);
// The file holds nothing at all.
QString captureEmpty();
// The first line is not the monitor's header: `missing` are the columns it
// lacks.
QString notACapture(const QStringList &missing);
// A quoted field that the file ends inside.
QString unclosedQuote();
// Fewer fields than the header has columns to read.
QString tooFewFields(int found, int needed);
// The "Temps (ms)" cell is not a number of milliseconds.
QString badTime(const QString &cell);
// The time goes back within one opening of the port.
QString timeGoesBack(qint64 time, qint64 before);
// The "Sens" cell is neither of the monitor's words.
QString badDirection(const QString &cell);
// The "Octets" cell is not the bytes a row of its kind holds: three for a
// frame, one to three for bytes dropped.
QString badBytes(const QString &cell, bool frame);
// A row without a direction, or bytes, that is no event of the port.
QString unknownRow(const QString &meaning);

} // namespace orvix9::wording
