/*
 * Words the reasons why a file could not be written or recorded, and the sentences that carry
 * them. fileCause() maps an errno value to a short cause; cannotSave(), cannotRecord() and
 * recordingStopped() then set a reason after the quoted path. Reasons therefore start in lower
 * case and have no final full stop.
 */
#include "wording/filetexts.h"

#include <cerrno>

namespace orvix9::wording {

// Tries the French causes first, then falls back on the number, the system's text, or both. A
// `systemError` of 0 means that no number is known.
QString fileCause(int systemError, const QString &systemText)
{
    switch (systemError) {
    case ENOSPC:
        return QStringLiteral("disque plein");
#ifdef EDQUOT
    // Not every platform defines EDQUOT; without the guard this case would not compile there.
    case EDQUOT:
        return QStringLiteral("quota de disque atteint");
#endif
    case EACCES:
    case EPERM:
        return QStringLiteral("permission refusée");
    case EROFS:
        return QStringLiteral("système de fichiers en lecture seule");
    // When a file is being created, ENOENT means that a folder on its path is missing, so the
    // folder is named rather than the file.
    case ENOENT:
        return QStringLiteral("dossier absent");
    case ENOTDIR:
        return QStringLiteral("un élément du chemin n'est pas un dossier");
    case EISDIR:
        return isFolder();
    case EFBIG:
        return QStringLiteral("fichier trop grand pour ce système de fichiers ou pour la limite "
                              "de taille du programme");
    case ENAMETOOLONG:
        return QStringLiteral("nom de fichier trop long");
    case EIO:
        return QStringLiteral("erreur d'entrée-sortie du disque ou du support");
    // EMFILE is the process's own limit and ENFILE the whole system's; both get the same words.
    case EMFILE:
    case ENFILE:
        return QStringLiteral("trop de fichiers ouverts");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("fichier occupé par le système");
    default:
        break;
    }
    // The number is kept so that the error can be looked up: 22 with "Invalid argument" gives
    // "erreur du système n° 22 (Invalid argument)". The text goes in last, so a "%1" inside it is
    // left alone.
    if (systemError != 0)
        return systemText.isEmpty()
                   ? QStringLiteral("erreur du système n°\u00A0%1").arg(systemError)
                   : QStringLiteral("erreur du système n°\u00A0%1 (%2)").arg(systemError).arg(systemText);
    // With neither number nor text, a general write error is all that can be said.
    return systemText.isEmpty() ? QStringLiteral("erreur d'écriture") : systemText;
}

QString isFolder() { return QStringLiteral("c'est un dossier"); }

QString notOrdinaryFile()
{
    return QStringLiteral("ce n'est pas un fichier ordinaire (un périphérique, un tube nommé, une "
                          "socket ou un dossier)");
}

// Extends notOrdinaryFile() rather than repeating it, so a change of wording there shows here too.
QString notRegularFile() { return notOrdinaryFile() + QStringLiteral("\u00A0: rien n'y a été écrit"); }

QString beingRecorded()
{
    return QStringLiteral("un enregistrement continu écrit dans ce fichier (de ce panneau ou d'un "
                          "autre programme)\u00A0: choisir un autre fichier, ou arrêter d'abord "
                          "cet enregistrement");
}

QString recordingFileGone()
{
    return QStringLiteral("le fichier a été supprimé ou remplacé pendant l'enregistrement");
}

QString lastRowCut()
{
    return QStringLiteral("la dernière ligne du fichier est restée incomplète");
}

QString cannotSave(const QString &path, const QString &reason)
{
    return QStringLiteral("Impossible d'enregistrer «\u00A0%1\u00A0»\u00A0: %2").arg(path, reason);
}

QString cannotRecord(const QString &path, const QString &reason)
{
    return QStringLiteral("Impossible d'enregistrer en continu dans «\u00A0%1\u00A0»\u00A0: %2")
        .arg(path, reason);
}

QString recordingStopped(const QString &path, const QString &reason, bool fileKept)
{
    // This sentence supplies the full stop after the reason, unlike cannotSave() and
    // cannotRecord(), which end with the reason itself.
    QString text = QStringLiteral("L'enregistrement continu dans «\u00A0%1\u00A0» s'est "
                                  "arrêté\u00A0: %2.")
                       .arg(path, reason);
    // Added only when the caller says the file is still there; after a deletion or replacement the
    // promise about its content would be false.
    if (fileKept)
        text += QStringLiteral("\n\nCe qui a été écrit jusque-là est dans le fichier, en lignes "
                               "entières.");
    return text;
}

} // namespace orvix9::wording
