#include "wording/commandline.h"

#include "wording/commandlinetexts.h"

#include <QCommandLineParser>

#include <cstdio>
#include <cstring>

namespace orvix9::wording {

namespace {

void writeLine(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = (text + u'\n').toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

void say(const QString &text) { writeLine(stdout, text); }

void complain(const QString &program, const QString &text)
{
    writeLine(stderr, programSays(program, text));
}

QString FrenchCommandLine::translate(const char *context, const char *sourceText,
                                     const char *disambiguation, int n) const
{
    Q_UNUSED(disambiguation);
    Q_UNUSED(n);
    if (std::strcmp(context, "QCommandLineParser") != 0)
        return {};
    const auto is = [sourceText](const char *text) { return std::strcmp(sourceText, text) == 0; };
    // The texts as Qt's parser has them; "%1" is left for the parser to fill.
    if (is("Usage: %1"))
        return usageLine(QStringLiteral("%1"), {});
    if (is("[options]"))
        return optionsWord();
    if (is("Options:"))
        return optionsHeading();
    if (is("Arguments:"))
        return argumentsHeading();
    if (is("Displays help on commandline options."))
        return helpOptionHelp();
    if (is("Displays version information."))
        return versionOptionHelp();
    if (is("Unknown option '%1'."))
        return unknownOption(QStringLiteral("%1"));
    if (is("Unknown options: %1."))
        return unknownOption(QStringLiteral("%1"));
    if (is("Missing value after '%1'."))
        return missingValue(QStringLiteral("%1"));
    if (is("Unexpected value after '%1'."))
        return unexpectedValue(QStringLiteral("%1"));
    return {};
}

QCommandLineOption helpOption()
{
    return QCommandLineOption({QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")},
                              helpOptionHelp());
}

QCommandLineOption versionOption()
{
    return QCommandLineOption({QStringLiteral("v"), QStringLiteral("version")},
                              versionOptionHelp());
}

bool asksHelpOrVersion(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        for (const char *name : {"-h", "--help", "-?", "-v", "--version"}) {
            if (std::strcmp(argv[i], name) == 0)
                return true;
        }
    }
    return false;
}

QString commandLineRefused(const QCommandLineParser &parser, const QString &program)
{
    const QStringList unknown = parser.unknownOptionNames();
    if (unknown.isEmpty())
        return seeHelp(parser.errorText().isEmpty() ? badCommandLine() : parser.errorText(),
                       program);
    const QString &name = unknown.first();
    return seeHelp(unknownOption((name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) +
                                 name),
                   program);
}

} // namespace orvix9::wording
