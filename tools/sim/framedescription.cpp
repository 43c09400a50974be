/*
 * Turns frames into the text that the simulator prints after "rx" and "tx", with small helpers for
 * hex, byte conversion and the loopback's test.
 */
#include "framedescription.h"

#include <QStringList>

namespace orvix9::sim {

namespace {

// "1,3" for a mask of 0x05; "-" when no bit is set.
QString bitList(std::uint8_t mask)
{
    QStringList set;
    for (int k = 1; k <= frame::ChannelCount; ++k) {
        if (frame::isSet(mask, k))
            set << QString::number(k);
    }
    return set.isEmpty() ? QStringLiteral("-") : set.join(u',');
}

} // namespace

QString hex(const QByteArray &bytes) { return QString::fromLatin1(bytes.toHex(' ')); }

QByteArray toBytes(const frame::Bytes &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), frame::Size);
}

QString describeFrame(const frame::Bytes &bytes)
{
    const std::uint8_t header = bytes[0];
    const std::uint8_t data = bytes[1];
    const auto unit = frame::unitIndexFor(frame::addressOf(header));
    // An address that belongs to no unit shows as "?", and the frame is still described.
    const QString unitText = unit ? QString::number(*unit) : QStringLiteral("?");

    QString text = hex(toBytes(bytes));
    // The first match wins. Output and status are told by the header alone; a request needs the
    // data byte too.
    if (frame::isOutput(header)) {
        const bool none = frame::functionOf(header) & frame::NoneFlag;
        text +=
            QStringLiteral(" output unit=%1 none=%2 outputs=%3")
                .arg(unitText, none ? QStringLiteral("on") : QStringLiteral("off"), bitList(data));
        // The panel always ends its frames so; anything else is worth seeing.
        if (bytes[2] != frame::Trailer)
            text += QStringLiteral(" trailer=bad");
    } else if (frame::isStatus(header)) {
        // For the frame 01 05 69 the whole text is "01 05 69 status unit=0 inputs=1,3".
        text += QStringLiteral(" status unit=%1 inputs=%2").arg(unitText, bitList(data));
    } else if (frame::isRequest(header, data)) {
        text += QStringLiteral(" request unit=%1").arg(unitText);
    } else {
        text += QStringLiteral(" unknown");
    }
    return text;
}

bool isOutputForUnit0(const frame::Bytes &bytes)
{
    // With the loopback on, Simulator answers these frames with a status; output frames for other
    // units are just printed.
    return frame::isOutput(bytes[0]) && frame::addressOf(bytes[0]) == frame::unitAddressFor(0);
}

} // namespace orvix9::sim
