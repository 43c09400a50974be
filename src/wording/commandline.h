#pragma once

#include <QCommandLineOption>
#include <QTranslator>

#include <cstdio>

class QCommandLineParser;

// A program's command line in French, whatever the locale: Qt's parser says
// its headings ("Usage:", "Options:") and its refusals ("Missing value after
// …") in English, and its own help option adds --help-all, which lists Qt's
// options in English only.
namespace orvix9::wording {

// Qt's parser's own words, in French. Installed on the application before
// the parser is used; the rest of Qt is left to Qt's translations.
class FrenchCommandLine : public QTranslator
{
public:
    using QTranslator::QTranslator;

    QString translate(const char *context, const char *sourceText,
                      const char *disambiguation = nullptr, int n = -1) const override;
    bool isEmpty() const override { return false; }
};

// TEXT on STREAM as it is, flushed; whether all of it went out. A Windows
// console is given the characters, everything else UTF-8.
bool writeText(std::FILE *stream, const QString &text);
// A line on standard output, written whole (a NUL in it does not cut it
// short) and flushed at once: scripts read these programs through pipes.
void say(const QString &text);
// A complaint on standard error, named after the program that makes it.
void complain(const QString &program, const QString &text);

// -h, --help and -?, described in French.
QCommandLineOption helpOption();
// -v and --version, described in French.
QCommandLineOption versionOption();
// Whether the arguments ask for the help or the version (-h, --help, -?,
// -v, --version): a program with windows answers them with a
// QCoreApplication, before anything asks for a display.
bool asksHelpOrVersion(int argc, char *argv[]);
// What the parser refused, in French, with the way to the help: an unknown
// option is named as it was typed.
QString commandLineRefused(const QCommandLineParser &parser, const QString &program);

} // namespace orvix9::wording
