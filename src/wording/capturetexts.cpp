/*
 * Builds the French reasons for refusing a capture file. The messages nest: a specific reason goes
 * into atLine(), and that result can serve as the reason in cannotReplay(), which adds the path.
 * None of them ends with a full stop, so each can be set inside a longer sentence.
 */
#include "wording/capturetexts.h"

namespace orvix9::wording {

namespace {

QString quoted(const QString &text) { return QStringLiteral("«\u00A0%1\u00A0»").arg(text); }

} // namespace

QString cannotReplay(const QString &path, const QString &reason)
{
    // Both values go in through one arg() call, so a "%2" in a file name stays as it is instead of
    // taking the reason.
    return QStringLiteral("impossible de rejouer %1, %2").arg(quoted(path), reason);
}

QString atLine(int line, const QString &reason)
{
    // The number goes in first because it cannot contain a place marker; the reason comes last, so
    // a "%1" inside it is not filled.
    return QStringLiteral("ligne %1\u00A0: %2").arg(line).arg(reason);
}

QString captureEmpty()
{
    return QStringLiteral("fichier vide, ce n'est pas une capture du moniteur de trames");
}

QString notACapture(const QStringList &missing)
{
    QStringList names;
    for (const QString &name : missing)
        names << quoted(name);
    // One name takes the singular, two or more the plural with commas between. The list should not
    // be empty, or the sentence would stop after "les colonnes".
    return QStringLiteral("ce n'est pas une capture du moniteur de trames (il manque %1 %2)")
        .arg(missing.size() == 1 ? QStringLiteral("la colonne") : QStringLiteral("les colonnes"),
             names.join(QStringLiteral(", ")));
}

QString unclosedQuote()
{
    return QStringLiteral("guillemet ouvert et jamais fermé, le fichier s'arrête dans un champ");
}

QString tooFewFields(int found, int needed)
{
    return QStringLiteral("%1\u00A0champs au lieu de %2").arg(found).arg(needed);
}

QString badTime(const QString &cell)
{
    return QStringLiteral("temps %1 illisible (un nombre de millisecondes est attendu)")
        .arg(quoted(cell));
}

QString timeGoesBack(qint64 time, qint64 before)
{
    return QStringLiteral("le temps recule (%1\u00A0ms après %2\u00A0ms)").arg(time).arg(before);
}

QString badDirection(const QString &cell)
{
    return QStringLiteral("sens %1 inconnu («\u00A0reçue\u00A0», «\u00A0envoyée\u00A0» ou "
                          "rien)")
        .arg(quoted(cell));
}

QString badBytes(const QString &cell, bool frame)
{
    return QStringLiteral("octets %1 illisibles (%2 en hexadécimal attendus)")
        .arg(quoted(cell), frame ? QStringLiteral("trois octets")
                                 : QStringLiteral("un à trois octets"));
}

QString unknownRow(const QString &meaning)
{
    return QStringLiteral("ligne sans sens ni octets qui n'est pas un événement du port (%1)")
        .arg(quoted(meaning));
}

} // namespace orvix9::wording
