/*
 * Puts the command line's words into French and gets text out to the console or a pipe intact.
 * FrenchCommandLine answers when QCommandLineParser asks for its own strings, and
 * commandLineRefused() turns a failed parse into one sentence. That function passes the parser's
 * errorText() on unchanged, so the sentence is wholly French only when the translator is
 * installed. say() and complain() add the line end and both go through writeText().
 */
#include "wording/commandline.h"

#include "wording/commandlinetexts.h"

#include <QCommandLineParser>

#include <cstdio>
#include <cstring>
#include <string>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#endif

namespace orvix9::wording {

bool writeText(std::FILE *stream, const QString &text)
{
#ifdef Q_OS_WIN
    // A console shows bytes in its own code page (850 on a French Windows,
    // not the 1252 of toLocal8Bit, and neither has the narrow no-break space
    // before "?" and ":"): it is given the characters themselves.
    std::fflush(stream);
    // The flush above has to come first: WriteConsoleW bypasses the stream's buffer, so text still
    // waiting there would otherwise appear after this one.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    // GetConsoleMode() succeeds only on a console handle, which is what tells a console from a
    // file or a pipe; the mode itself is not used.
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
        const std::wstring wide = text.toStdWString();
        DWORD written = 0;
        return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written,
                             nullptr) != 0;
    }
#endif
    // Files and pipes get UTF-8 everywhere: what scripts and editors read
    // without guessing a code page.
    const QByteArray bytes = text.toUtf8();
    const std::size_t size = static_cast<std::size_t>(bytes.size());
    // With an item size of 1, fwrite() returns a count of bytes, so a partial write shows as a
    // smaller number. An empty text compares 0 with 0 and counts as whole.
    const bool whole = std::fwrite(bytes.constData(), 1, size, stream) == size;
    // The flush stands first in the condition so that it runs even after a short write; it also
    // brings out errors that buffering hid from fwrite(), such as a full disk.
    return std::fflush(stream) == 0 && whole;
}

void say(const QString &text) { writeText(stdout, text + u'\n'); }

void complain(const QString &program, const QString &text)
{
    writeText(stderr, programSays(program, text) + u'\n');
}

QString FrenchCommandLine::translate(const char *context, const char *sourceText,
                                     const char *disambiguation, int n) const
{
    Q_UNUSED(disambiguation);
    Q_UNUSED(n);
    // A null string makes Qt try the next installed translator and, in the end, the source text.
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
    // Giving "%1" as the name makes arg() put the marker back, so the sentence comes out as a
    // template again.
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
    // Starts at 1 to pass over the program's name. Arguments are compared whole, so "--help=oui"
    // does not match here and is left to the parser.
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
    // The parser gives names without their dashes, so they are put back by length: "x" becomes
    // "-x", "vitesse" becomes "--vitesse". Only the first unknown option is named.
    const QString &name = unknown.first();
    return seeHelp(unknownOption((name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) +
                                 name),
                   program);
}

} // namespace orvix9::wording
