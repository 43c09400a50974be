/*
 * Renders bytes and decoded frames as one line of log text. Hex comes first in each description,
 * followed by words chosen from the kind that frame::decode() finds, with the unit and the mask
 * turned into text on the way. The loopback's test looks at the frame itself and does not go
 * through the description.
 */
#include "framedescription.h"

#include "protocol/framemeaning.h"

#include <QStringList>

namespace orvix9::sim {

namespace {

// "1,3" for a mask of 0x05; "-" when no bit is set.
QString bitList(std::uint8_t mask)
{
    QStringList set;
    for (const int k : frame::channelsIn(mask))
        set << QString::number(k);
    return set.isEmpty() ? QStringLiteral("-") : set.join(u',');
}

} // namespace

QString hex(const QByteArray &bytes) { return QString::fromLatin1(bytes.toHex(' ')); }

QByteArray toBytes(const frame::Bytes &bytes)
{
    // Copies with an explicit length, since a zero byte is ordinary here: 00 00 69 would otherwise
    // end at once.
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), frame::Size);
}

QString describeFrame(const frame::Bytes &bytes)
{
    const frame::Meaning meaning = frame::decode(bytes);
    const QString unitText = meaning.unit ? QString::number(*meaning.unit) : QStringLiteral("?");

    QString text = hex(toBytes(bytes));
    switch (meaning.kind) {
    case frame::Kind::Output:
        text += QStringLiteral(" output unit=%1 none=%2 outputs=%3")
                    .arg(unitText, meaning.none ? QStringLiteral("on") : QStringLiteral("off"),
                         bitList(meaning.data));
        // The panel always ends its frames so; anything else is worth seeing.
        if (!meaning.trailerOk)
            text += QStringLiteral(" trailer=bad");
        break;
    case frame::Kind::Status:
        text += QStringLiteral(" status unit=%1 inputs=%2").arg(unitText, bitList(meaning.data));
        break;
    case frame::Kind::Request:
        text += QStringLiteral(" request unit=%1").arg(unitText);
        break;
    // A request with a data byte, such as 00 07 69, lands here, not with the requests.
    case frame::Kind::RequestWithData:
    case frame::Kind::OtherFunction:
        text += QStringLiteral(" unknown");
        break;
    }
    return text;
}

bool isOutputForUnit0(const frame::Bytes &bytes)
{
    // Both tests read the first byte, so neither the mask nor the trailer matters: 02 05 00 is
    // accepted.
    return frame::isOutput(bytes[0]) && frame::addressOf(bytes[0]) == frame::unitAddressFor(0);
}

} // namespace orvix9::sim
