#include "wording/sequencetexts.h"

#include "wording/filetexts.h"

#include <cerrno>

namespace orvix9::wording {

QString sequenceUnreadable(int systemError, const QString &systemText)
{
    // Read, not written: what is missing is the file, not its folder.
    if (systemError == ENOENT)
        return QStringLiteral("fichier absent");
    return fileCause(systemError, systemText);
}

QString sequenceNotAFile()
{
    return QStringLiteral("ce n'est pas un fichier ordinaire (un périphérique, un tube nommé, une "
                          "socket ou un dossier)");
}

QString sequenceTooLarge(qint64 cap)
{
    return QStringLiteral("fichier trop grand pour une séquence (%1\u00A0Kio au plus)")
        .arg(cap / 1024);
}

QString jsonSyntax(QJsonParseError::ParseError error)
{
    QString why;
    switch (error) {
    case QJsonParseError::NoError:
        return {};
    case QJsonParseError::UnterminatedObject:
        why = QStringLiteral("objet non fermé, ou virgule manquante entre deux champs (un objet "
                             "se ferme par «\u00A0}\u00A0»)");
        break;
    case QJsonParseError::MissingNameSeparator:
        why = QStringLiteral("il manque «\u00A0:\u00A0» entre le nom d'un champ et sa valeur");
        break;
    case QJsonParseError::UnterminatedArray:
        why = QStringLiteral("liste non fermée (une liste se ferme par «\u00A0]\u00A0»)");
        break;
    case QJsonParseError::MissingValueSeparator:
        why = QStringLiteral("il manque une virgule entre deux éléments d'une liste");
        break;
    case QJsonParseError::IllegalValue:
        why = QStringLiteral("valeur non reconnue (un texte s'écrit entre guillemets droits "
                             "\"…\"\u202F; les autres valeurs sont des nombres, true, false, null, "
                             "des listes [\u00A0…\u00A0] et des objets {\u00A0…\u00A0})");
        break;
    case QJsonParseError::TerminationByNumber:
        why = QStringLiteral("le fichier s'arrête au milieu d'un nombre");
        break;
    case QJsonParseError::IllegalNumber:
        why = QStringLiteral("nombre mal écrit ou hors limites (un texte, lui, s'écrit entre "
                             "guillemets droits \"…\")");
        break;
    case QJsonParseError::IllegalEscapeSequence:
        why = QStringLiteral("échappement invalide dans un texte (après «\u00A0\\\u00A0» viennent "
                             "\\\", \\\\, \\/, \\b, \\f, \\n, \\r, \\t ou \\u et quatre "
                             "chiffres hexadécimaux)");
        break;
    case QJsonParseError::IllegalUTF8String:
        why = QStringLiteral("caractère invalide dans un texte (le fichier doit être en UTF-8, "
                             "sans caractère de contrôle dans les textes)");
        break;
    case QJsonParseError::UnterminatedString:
        why = QStringLiteral("texte non fermé\u00A0: il manque le guillemet droit \" de la fin");
        break;
    case QJsonParseError::MissingObject:
        why = QStringLiteral("virgule en trop\u00A0: aucune valeur ne la suit");
        break;
    case QJsonParseError::DeepNesting:
        why = QStringLiteral("objets et listes imbriqués trop profondément");
        break;
    case QJsonParseError::DocumentTooLarge:
        why = QStringLiteral("document trop grand");
        break;
    case QJsonParseError::GarbageAtEnd:
        why = QStringLiteral("texte en trop après la fin de la séquence");
        break;
    }
    return QStringLiteral("JSON mal formé\u00A0: %1").arg(why);
}

QString sequenceEmpty()
{
    return QStringLiteral("fichier vide\u00A0: une séquence est un objet JSON {\u00A0…\u00A0}");
}

QString duplicateField(const QString &key, int firstLine, int firstColumn)
{
    return QStringLiteral("champ en double «\u00A0%1\u00A0» (déjà donné ligne %2, colonne %3)\u00A0: "
                          "un champ ne se donne qu'une fois par objet, sinon seul le dernier "
                          "compterait")
        .arg(key)
        .arg(firstLine)
        .arg(firstColumn);
}

QString sameReportFile(const QString &first, const QString &second)
{
    if (first == second)
        return QStringLiteral("--junit et --csv nomment le même fichier «\u00A0%1\u00A0»\u00A0: "
                              "l'un écraserait l'autre")
            .arg(first);
    return QStringLiteral("--junit «\u00A0%1\u00A0» et --csv «\u00A0%2\u00A0» sont le même "
                          "fichier\u00A0: l'un écraserait l'autre")
        .arg(first, second);
}

QString stoppedBeforeStart()
{
    return QStringLiteral("arrêté par un signal avant le début du test\u00A0: rien n'a été envoyé");
}

} // namespace orvix9::wording
