/*
 * Turns one line of text into a Command value: a kind plus the fields that kind uses.
 * Command::parse drops the comment, splits the rest into words and picks a branch by the first
 * word; the helpers above it decode hex and build the result. Nothing is sent or waited for here,
 * and a malformed line comes back as an Invalid command with its message, so Simulator can report
 * it and carry on with the next line.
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

Command invalid(const QString &why)
{
    Command c;
    c.kind = Command::Kind::Invalid;
    c.error = why;
    return c;
}

Command send(const QString &name, const QByteArray &bytes)
{
    Command c;
    c.kind = Command::Kind::Send;
    c.name = name;
    c.bytes = bytes;
    return c;
}

// "5", "05", "0x05" or "0X05": one byte.
std::optional<std::uint8_t> parseByte(QString token)
{
    if (token.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        token = token.mid(2);
    // A bare "0x" is empty by now and is refused. Two digits at most keep the value within 0xFF,
    // so the cast below loses nothing.
    if (token.isEmpty() || token.size() > 2)
        return std::nullopt;
    bool ok = false;
    const uint value = token.toUInt(&ok, 16);
    return ok ? std::optional(static_cast<std::uint8_t>(value)) : std::nullopt;
}

// Bytes written as "01 05 69", "010569" or "0x01 0x05": one or two hex digits
// per byte when spaced, two per byte when run together.
std::optional<QByteArray> parseHex(const QStringList &tokens)
{
    QByteArray bytes;
    for (QString token : tokens) {
        if (token.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            token = token.mid(2);
        // Only a token of a single digit may be odd: "5" gives 05, while "010" is refused because
        // its last digit has no partner.
        if (token.size() > 2 && token.size() % 2 != 0)
            return std::nullopt;
        // Steps two digits at a time: "010569" yields 01, 05 and 69, and for a lone "5" mid()
        // returns just that digit.
        for (qsizetype at = 0; at < token.size(); at += 2) {
            const auto byte = parseByte(token.mid(at, 2));
            if (!byte)
                return std::nullopt;
            bytes += static_cast<char>(*byte);
        }
    }
    // No tokens, or only a bare "0x", gives an empty array rather than nullopt; the raw branch of
    // parse checks for both.
    return bytes;
}

} // namespace

Command Command::parse(const QString &line)
{
    QString text = line;
    // Cut before the split, so "raw 01 # noise" has one argument.
    const qsizetype comment = text.indexOf(u'#');
    if (comment >= 0)
        text.truncate(comment);
    const QStringList words =
        text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    // Blank and comment-only lines end here without an error; words.first() below needs at least
    // one word.
    if (words.isEmpty())
        return {};

    // Only this copy is lowercased; words keeps the spelling typed, which the unknown-command
    // message quotes.
    const QString verb = words.first().toLower();
    const QStringList args = words.mid(1);

    if (verb == QLatin1String("status")) {
        const auto mask = args.size() == 1 ? parseByte(args.first()) : std::nullopt;
        if (!mask)
            return invalid(
                QStringLiteral("status wants one input mask in hex, e.g. \"status 05\""));
        return send(QStringLiteral("status"),
                    toBytes(frame::statusFrame(frame::unitAddressFor(0), *mask)));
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
    if (verb == QLatin1String("pause") || verb == QLatin1String("sleep")) {
        // ok first holds the check of the argument count, then toInt's verdict, which is false for
        // "500ms" or a number too big for int. Both 0 and 3'600'000 are accepted.
        bool ok = args.size() == 1;
        const int ms = ok ? args.first().toInt(&ok) : 0;
        if (!ok || ms < 0 || ms > LongestPause)
            return invalid(
                QStringLiteral("pause wants a number of milliseconds, e.g. \"pause 500\""));
        Command c;
        c.kind = Kind::Pause;
        c.milliseconds = ms;
        return c;
    }
    if (verb == QLatin1String("loopback")) {
        // A missing or extra argument leaves state empty, which fails the test below like any
        // wrong word.
        const QString state = args.size() == 1 ? args.first().toLower() : QString();
        if (state != QLatin1String("on") && state != QLatin1String("off"))
            return invalid(QStringLiteral("loopback wants \"on\" or \"off\""));
        Command c;
        c.kind = Kind::Loopback;
        c.on = state == QLatin1String("on");
        return c;
    }
    if (verb == QLatin1String("quit") || verb == QLatin1String("exit")) {
        Command c;
        c.kind = Kind::Quit;
        return c;
    }
    return invalid(QStringLiteral("unknown command \"%1\" (see --help)").arg(words.first()));
}

// main prints this after the option help. It is separate from parse, so a change to a verb or its
// arguments has to be made in both.
QString Command::help()
{
    return QStringLiteral(
        "Commands, one per line on standard input ('#' starts a comment):\n"
        "  status MASK      send the status frame 01 MASK 69: MASK is the input mask in hex,\n"
        "                   bit 0 for input 1 (\"status 05\" sets inputs 1 and 3)\n"
        "  request          send the request frame 00 00 69; the panel answers with its\n"
        "                   output frame\n"
        "  raw HEX...       send these bytes as they are, to try noise or a frame in\n"
        "                   pieces: \"raw 01 05\", then \"pause 50\", then \"raw 69\"\n"
        "  pause MS         wait MS milliseconds before the next command (also: sleep)\n"
        "  loopback on|off  answer every output frame for unit 0 with the status frame\n"
        "                   that carries its output mask as the input mask (on at start)\n"
        "  quit             end now (also: exit)\n"
        "\n"
        "The end of standard input ends the simulator, once the commands before it are\n"
        "done. Started with --no-stdin, it reads no commands and runs until it gets\n"
        "SIGINT (Ctrl-C), SIGTERM or SIGHUP. A bad command is reported on standard\n"
        "error and skipped.\n");
}

} // namespace orvix9::sim
