#include "serial/networkaddress.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace orvix9 {

bool NetworkAddress::isNetwork(const QString &target)
{
    // A scheme as URLs have them, and nothing before it: "C:/x" or
    // "./a://b" are paths. A Windows drive letter has no "//" after it.
    // Asked of every path a port is listed or opened with: a regular
    // expression here would bring its engine's code, some 350 KiB, into the
    // memory of every panel at start.
    const auto isLetter = [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    };
    const qsizetype separator = target.indexOf(QLatin1String("://"));
    if (separator < 1 || !isLetter(target.front()))
        return false;
    for (qsizetype i = 1; i < separator; ++i) {
        const QChar c = target.at(i);
        if (!isLetter(c) && !(c >= u'0' && c <= u'9') && c != u'+' && c != u'.' && c != u'-')
            return false;
    }
    return true;
}

NetworkAddress NetworkAddress::parse(const QString &target, Fault *fault)
{
    NetworkAddress address;
    const auto fail = [&](Fault why) {
        *fault = why;
        return NetworkAddress{};
    };
    *fault = Fault::None;
    const qsizetype separator = target.indexOf(QLatin1String("://"));
    if (separator < 0)
        return fail(Fault::UnknownScheme);
    const QString scheme = target.left(separator).toLower();
    if (scheme == QLatin1String("tcp"))
        address.scheme = Scheme::Tcp;
    else if (scheme == QLatin1String("rfc2217"))
        address.scheme = Scheme::Rfc2217;
    else
        return fail(Fault::UnknownScheme);

    QString rest = target.mid(separator + 3);
    // A slash after the port is what a copied URL often ends with.
    if (rest.endsWith(u'/'))
        rest.chop(1);
    QString host;
    QString port;
    bool hasPort = false;
    if (rest.startsWith(u'[')) {
        const qsizetype close = rest.indexOf(u']');
        if (close < 0)
            return fail(Fault::BadHost);
        host = rest.mid(1, close - 1);
        const QString after = rest.mid(close + 1);
        if (!after.isEmpty() && !after.startsWith(u':'))
            return fail(Fault::BadHost);
        hasPort = after.startsWith(u':');
        port = after.mid(1);
        QHostAddress literal;
        if (host.isEmpty())
            return fail(Fault::NoHost);
        if (!literal.setAddress(host) || literal.protocol() != QHostAddress::IPv6Protocol)
            return fail(Fault::BadHost);
    } else {
        const qsizetype colon = rest.lastIndexOf(u':');
        host = colon < 0 ? rest : rest.left(colon);
        hasPort = colon >= 0;
        port = colon < 0 ? QString() : rest.mid(colon + 1);
        if (host.isEmpty())
            return fail(Fault::NoHost);
        // A name's letters, digits, hyphens, dots and underscores, or an IPv4
        // address; an IPv6 address without brackets has colons left in it.
        static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9._-]+$"));
        if (!name.match(host).hasMatch())
            return fail(Fault::BadHost);
    }
    if (!hasPort || port.isEmpty())
        return fail(Fault::NoPort);
    // Digits only: toUInt would take "+80" or " 80".
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    const uint number = port.toUInt();
    if (!digits.match(port).hasMatch() || number == 0 || number > 65535)
        return fail(Fault::BadPort);
    address.host = host;
    address.port = static_cast<std::uint16_t>(number);
    return address;
}

QString NetworkAddress::schemeName() const
{
    return scheme == Scheme::Tcp ? QStringLiteral("tcp") : QStringLiteral("rfc2217");
}

QString NetworkAddress::toString() const
{
    const QString shownHost = host.contains(u':') ? u'[' + host + u']' : host;
    return QStringLiteral("%1://%2:%3").arg(schemeName(), shownHost).arg(port);
}

} // namespace orvix9
