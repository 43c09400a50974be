/*
 * Turns frames and dropped-byte counts into the French phrases the frame monitor shows. received()
 * and sent() both start from frame::decode() and choose a sentence by the decoded kind, but for
 * opposite directions: outputs are normal when sent and meaningless when received, and the reverse
 * holds for states and requests. The helpers above them spell channel lists, hex bytes and units,
 * so both directions read alike.
 */
#include "ui/trafficwording.h"

#include "protocol/framemeaning.h"

#include <QStringList>

namespace orvix9::wording {

namespace {

// The result is empty when channelsIn() yields no channel; both callers test for that and say
// "aucune entrée" or "aucune" instead.
QString list(std::uint8_t mask)
{
    QStringList numbers;
    for (const int k : frame::channelsIn(mask))
        numbers << QString::number(k);
    return numbers.join(QStringLiteral(", "));
}

QString hexByte(std::uint8_t byte)
{
    // Width 2 padded with zeros: 5 gives "05", not "5".
    return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0'));
}

// "unité 2", or the address itself when it names no unit.
QString whom(const frame::Meaning &meaning)
{
    // Tests whether a unit is present, not its value, so unit 0 is still named "unité 0".
    if (meaning.unit)
        return QStringLiteral("unité %1").arg(*meaning.unit);
    return QStringLiteral("adresse 0x%1 (aucune unité)").arg(hexByte(meaning.address));
}

QString meaningless(const frame::Meaning &meaning, const QString &detail = {})
{
    QString text = QStringLiteral("trame sans signification\u00A0: fonction %1").arg(meaning.function);
    if (!detail.isEmpty())
        text += u' ' + detail;
    return text;
}

} // namespace

QString received(const frame::Bytes &bytes)
{
    const frame::Meaning meaning = frame::decode(bytes);
    switch (meaning.kind) {
    case frame::Kind::Status: {
        const QString inputs = list(meaning.data);
        return QStringLiteral("état %1\u00A0: %2")
            .arg(whom(meaning), inputs.isEmpty() ? QStringLiteral("aucune entrée")
                                                 : QStringLiteral("entrées ") + inputs);
    }
    case frame::Kind::Request:
        return QStringLiteral("demande %1").arg(whom(meaning));
    case frame::Kind::RequestWithData:
        return meaningless(
            meaning,
            QStringLiteral("avec la donnée 0x%1, pas une demande").arg(hexByte(meaning.data)));
    case frame::Kind::Output:
        // The device never sends outputs; a line that echoes does.
        return meaningless(meaning, QStringLiteral("(des sorties\u00A0: un écho de la ligne\u202F?)"));
    case frame::Kind::OtherFunction:
        break;
    }
    return meaningless(meaning);
}

QString sent(const frame::Bytes &bytes)
{
    const frame::Meaning meaning = frame::decode(bytes);
    if (meaning.kind != frame::Kind::Output)
        return meaningless(meaning);
    QString outputs = list(meaning.data);
    // Channels 2 and 6 with `none` set give "2, 6, None"; `none` without channels gives just
    // "None"; neither leaves the string empty, which becomes "aucune" below.
    if (meaning.none)
        outputs += outputs.isEmpty() ? QStringLiteral("None") : QStringLiteral(", None");
    return QStringLiteral("sorties %1\u00A0: %2")
        .arg(whom(meaning), outputs.isEmpty() ? QStringLiteral("aucune") : outputs);
}

QString dropped(int count, DropReason reason)
{
    // Only exactly 1 takes the singular; 0 reads "0 octets perdus".
    const QString bytes = count == 1 ? QStringLiteral("1 octet perdu")
                                     : QStringLiteral("%1 octets perdus").arg(count);
    switch (reason) {
    case DropReason::QuietLine:
        return bytes + QStringLiteral("\u00A0: trame inachevée, la ligne s'est tue");
    case DropReason::Realigned:
        return bytes + QStringLiteral("\u00A0: réalignement sur les trames");
    }
    // Reached only for a value outside the two reasons above; the count is then said alone.
    return bytes;
}

QString hex(const frame::Bytes &bytes)
{
    return QStringLiteral("%1 %2 %3").arg(hexByte(bytes[0]), hexByte(bytes[1]), hexByte(bytes[2]));
}

} // namespace orvix9::wording
