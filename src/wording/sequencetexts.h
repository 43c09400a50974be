#pragma once

#include <QJsonParseError>
#include <QString>

// What orvix9-test says of what it is given to run before anything runs: the
// sequence file, the reports' paths, a stop that came first.
namespace orvix9::wording {

// Why the sequence file could not be opened, from the system's error number:
// "fichier absent", "permission refusée"…
QString sequenceUnreadable(int systemError, const QString &systemText);
// The sequence is a device, a named pipe, a socket or a folder.
QString sequenceNotAFile();
// More than `cap` bytes: no sequence is that long, and reading it would only
// take time and memory before the refusal.
QString sequenceTooLarge(qint64 cap);
// "JSON mal formé : il manque une virgule entre deux valeurs": what is
// wrong with the text at the place it is found.
QString jsonSyntax(QJsonParseError::ParseError error);
// The file holds nothing, or only spaces.
QString sequenceEmpty();
// "champ en double « expect » (déjà donné ligne 3, colonne 5) : …"
QString duplicateField(const QString &key, int firstLine, int firstColumn);
// --junit and --csv name the same file, directly or through a link.
QString sameReportFile(const QString &first, const QString &second);
// A stop signal came before the port was opened: nothing was sent.
QString stoppedBeforeStart();

} // namespace orvix9::wording
