#pragma once

#include <QString>

// What the programs tell the user about the files they write: why a file
// was refused or could not be written, in the same words from the panel and
// from the command line. A reason names no file: the sentence it goes into
// does, once.
namespace orvix9::wording {

// The cause behind a system error number, as a bench technician can act on
// it: "disque plein", "permission refusée", "dossier absent"…; `systemText`
// is said after a cause with no French words of its own.
QString fileCause(int systemError, const QString &systemText = {});
// The path is a folder.
QString isFolder();
// A device, a named pipe, a socket or a folder where a file is read or kept,
// worded once for every file the programs read or write.
QString notOrdinaryFile();
// The same, for a file the programs were asked to write: nothing went into it.
QString notRegularFile();
// A continuous recording (of this panel or of another program) is writing
// into the file.
QString beingRecorded();
// The file of a continuous recording was deleted or replaced under it.
QString recordingFileGone();
// Added to the reason when a row the disk took in part could not be cut
// away.
QString lastRowCut();
// "Impossible d'enregistrer « trames.csv » : disque plein"
QString cannotSave(const QString &path, const QString &reason);
// "Impossible d'enregistrer en continu dans « trames.csv » : …"
QString cannotRecord(const QString &path, const QString &reason);
// "L'enregistrement continu dans « trames.csv » s'est arrêté : …", and, when
// the file is still there, that what was written stays in it.
QString recordingStopped(const QString &path, const QString &reason, bool fileKept);

} // namespace orvix9::wording
