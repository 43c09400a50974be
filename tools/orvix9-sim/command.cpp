/*
 * Turns one line of text into a Command. The line is refused first if it is too long, then
 * decoded, cut at a comment and split into words; the first word picks a branch that checks its
 * own arguments. A branch returns either a filled Command or an Invalid one with a message, so the
 * caller learns of a mistake from the kind. The status and request commands address unit 0, while
 * raw bytes go as typed.
 */
#include "command.h"

#include "framedescription.h"

#include <QRegularExpression>
#include <QStringList>

#include <optional>

namespace orvix9::sim {

namespace {

// A pause longer than an hour is a typing mistake, not a test.
constexpr int LongestPause = 3'600'000;

Command invalid(const QString &why) { return {.kind = Command::Kind::Invalid, .error = why}; }

// A word of the line as it can be shown: control characters, a NUL among
// them, in hex.
QString shown(const QString &word)
{
    QString text;
    for (const QChar c : word) {
        // At least two hex digits: a bell, 0x07, shows as \x07 and does not reach the terminal.
        if (c.category() == QChar::Other_Control)
            text += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            text += c;
    }
    return text;
}

Command send(const QString &name, const QByteArray &bytes)
{
    return {.kind = Command::Kind::Send, .bytes = bytes, .name = name};
}

// Bytes in hex: "01 05 69", "1 5 69", "0x01 0x05" or run together, "010569",
// with two digits to a byte then.
std::optional<QByteArray> parseHex(const QStringList &tokens)
{
    QByteArray bytes;
    for (QString token : tokens) {
        if (token.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            token = token.mid(2);
        // Refuses a bare 0x, and an odd number of digits beyond one: 5 is one byte, 0105 is two,
        // 010 is refused.
        if (token.isEmpty() || (token.size() > 2 && token.size() % 2 != 0))
            return std::nullopt;
        for (qsizetype at = 0; at < token.size(); at += 2) {
            bool ok = false;
            bytes += static_cast<char>(token.mid(at, 2).toUInt(&ok, 16));
            if (!ok)
                return std::nullopt;
        }
    }
    // No tokens at all give an empty array, not a failure, so callers check for emptiness or size
    // themselves.
    return bytes;
}

} // namespace

Command Command::parse(const QByteArray &line)
{
    // Counted in bytes, before decoding; exactly 1000 still passes.
    if (line.size() > MaxLineLength)
        return invalid(QStringLiteral("longer than %1 characters, skipped").arg(MaxLineLength));
    QString text = QString::fromLocal8Bit(line);
    const qsizetype comment = text.indexOf(u'#');
    if (comment >= 0)
        text.truncate(comment);
    const QStringList words =
        text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return {};

    const QString verb = words.first().toLower();
    const QStringList args = words.mid(1);

    if (verb == QLatin1String("status")) {
        const auto mask = args.size() == 1 ? parseHex(args) : std::nullopt;
        // One word can still hold several bytes, as 0105 does, hence the check on the size after
        // parsing.
        if (!mask || mask->size() != 1)
            return invalid(
                QStringLiteral("status wants one input mask in hex, e.g. \"status 05\""));
        return send(QStringLiteral("status"),
                    toBytes(frame::statusFrame(frame::unitAddressFor(0), mask->at(0))));
    }
    if (verb == QLatin1String("request")) {
        if (!args.isEmpty())
            return invalid(QStringLiteral("request takes no argument"));
        return send(QStringLiteral("request"),
                    toBytes(frame::requestFrame(frame::unitAddressFor(0))));
    }
    if (verb == QLatin1String("raw")) {
        const auto bytes = parseHex(args);
        if (!bytes || bytes->isEmpty())
            return invalid(
                QStringLiteral("raw wants bytes in hex, e.g. \"raw 01 05\" or \"raw 0105\""));
        return send(QStringLiteral("raw"), *bytes);
    }
    if (verb == QLatin1String("pause")) {
        bool ok = args.size() == 1;
        // toInt() clears ok on text that is no number or does not fit an int. The range test then
        // lets through 0 to 3,600,000, both ends included.
        const int ms = ok ? args.first().toInt(&ok) : 0;
        if (!ok || ms < 0 || ms > LongestPause)
            return invalid(
                QStringLiteral("pause wants a number of milliseconds, e.g. \"pause 500\""));
        return {.kind = Kind::Pause, .milliseconds = ms};
    }
    if (verb == QLatin1String("loopback")) {
        // A missing or extra argument leaves the text empty, which matches neither word and is
        // refused below.
        const QString state = args.size() == 1 ? args.first().toLower() : QString();
        if (state != QLatin1String("on") && state != QLatin1String("off"))
            return invalid(QStringLiteral("loopback wants \"on\" or \"off\""));
        return {.kind = Kind::Loopback, .on = state == QLatin1String("on")};
    }
    if (verb == QLatin1String("quit"))
        return {.kind = Kind::Quit};
    return invalid(QStringLiteral("unknown command \"%1\" (see --help)").arg(shown(words.first())));
}

} // namespace orvix9::sim
