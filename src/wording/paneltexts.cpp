/*
 * Builds the French tooltip, description and status-line sentences from channel numbers and ages
 * in milliseconds. Nothing is kept between calls: the caller measures each age, and an empty
 * optional stands for a frame that has not come yet. Spans are worded by age(), apart from those
 * under a minute in linkSilent(), so the tooltips and the line view agree.
 */
#include "wording/paneltexts.h"

#include <algorithm>

namespace orvix9::wording {

QString outputDescription(int k)
{
    // One arg(k) is enough: QString::arg() replaces each occurrence of %1, while the plain "n"
    // stays as the general rule.
    return QStringLiteral("Sortie %1\u00A0: sur une boucle de retour (sortie n câblée sur "
                          "l'entrée n), elle allume l'entrée %1, «\u00A0Start In %1\u00A0»")
        .arg(k);
}

QString noneDescription()
{
    return QStringLiteral("Drapeau «\u00A0None\u00A0»\u00A0: coché, chaque trame de sortie part "
                          "avec la fonction 10 au lieu de 2\u00A0; les sorties cochées partent "
                          "telles quelles et aucune entrée n'en dépend sur une boucle de retour");
}

QString inputToolTip(int k, std::optional<qint64> statusAgeMs)
{
    const QString input = QStringLiteral("Entrée %1").arg(k);
    if (!statusAgeMs)
        return input + QStringLiteral("\u00A0: état inconnu, aucune trame d'état reçue");
    return input + QStringLiteral("\u00A0: dernière trame d'état il y a %1").arg(age(*statusAgeMs));
}

QString age(qint64 ms)
{
    // A negative age reads as "0,0 s".
    ms = std::max<qint64>(ms, 0);
    if (ms < 10'000) {
        // Tenths, rounded down: "2 s" only once two whole seconds have gone.
        const qint64 tenths = ms / 100;
        // 2950 ms is 29 tenths, so "2,9 s"; the comma is in the text, whatever the locale.
        return QStringLiteral("%1,%2\u00A0s").arg(tenths / 10).arg(tenths % 10);
    }
    const qint64 seconds = ms / 1000;
    if (seconds < 60)
        return QStringLiteral("%1\u00A0s").arg(seconds);
    const qint64 minutes = seconds / 60;
    // Seconds are padded to two digits: 185 s gives "3 min 05 s".
    if (minutes < 60)
        return QStringLiteral("%1\u00A0min %2\u00A0s").arg(minutes).arg(seconds % 60, 2, 10, QChar(u'0'));
    // Hours are the largest unit: 25 hours read "25 h 00 min".
    return QStringLiteral("%1\u00A0h %2\u00A0min").arg(minutes / 60).arg(minutes % 60, 2, 10, QChar(u'0'));
}

QString linkWaiting() { return QStringLiteral("Liaison\u00A0: en attente d'une première trame"); }

QString linkAnswering() { return QStringLiteral("Liaison\u00A0: l'appareil répond"); }

QString linkSilent(qint64 silentMs)
{
    // Whole seconds: a count that flickers in tenths says nothing more.
    const qint64 seconds = std::max<qint64>(silentMs, 0) / 1000;
    // age() would bring tenths back below ten seconds ("4,0 s"), hence the separate wording under
    // a minute.
    const QString span =
        seconds < 60 ? QStringLiteral("%1\u00A0s").arg(seconds) : age(seconds * 1000);
    return QStringLiteral("Liaison\u00A0: pas de réponse depuis %1").arg(span);
}

QString lastFrame(std::optional<qint64> ageMs)
{
    if (!ageMs)
        return QStringLiteral("Dernière trame\u00A0: aucune");
    return QStringLiteral("Dernière trame\u00A0: il y a %1").arg(age(*ageMs));
}

QString inputsState(std::optional<qint64> statusAgeMs)
{
    if (!statusAgeMs)
        return QStringLiteral("Entrées\u00A0: inconnu");
    return QStringLiteral("Entrées\u00A0: état reçu il y a %1").arg(age(*statusAgeMs));
}

} // namespace orvix9::wording
