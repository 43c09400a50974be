#pragma once

#include <QByteArray>
#include <QString>

class QFileDevice;
class QIODevice;

// The files the programs write for the user (reports, the monitor's rows,
// continuous recordings): where they may go, and how a failure is told.
namespace orvix9::files {

// Empty when the path is a regular file or nothing yet; otherwise why it is
// refused. Writing over a device, a named pipe or a socket would send the
// rows to whatever is behind it, or replace it with a file. Links are
// followed: what counts is what would be written.
QString refusal(const QString &path);
// A continuous recording holds the file: writing it whole would replace
// the file under the recording, whose later rows would go nowhere.
bool isBeingRecorded(const QString &path);
// Writes `contents` as the whole file, or leaves whatever was there as it
// was; false with the reason.
bool save(const QString &path, const QByteArray &contents, QString *error);
// Writes `data` at the device's position until all of it is written or the
// system refuses; returns how much was written (all of it, or less with the
// reason). A file's failure is told by its cause ("disque plein"), which
// Qt's own text does not give when a write stops part-way.
qint64 write(QIODevice &device, const QByteArray &data, QString *reason);

} // namespace orvix9::files
