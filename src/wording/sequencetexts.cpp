#include "wording/sequencetexts.h"

namespace orvix9::wording {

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
