/*
 * Answers a request for help or the version with one text on standard output and hands back an
 * exit code, or nothing when neither was asked for.
 */
#include "app/commandline.h"

#include "wording/commandline.h"
#include "wording/commandlinetexts.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace orvix9 {

std::optional<int> answerHelpOrVersion(int argc, char *argv[])
{
    if (!wording::asksHelpOrVersion(argc, argv))
        return std::nullopt;
    // Gone before the window system's application is made.
    QCoreApplication core(argc, argv);
    wording::FrenchCommandLine french;
    // Installed before the help text is built, so that Qt's own wording in it can be translated.
    QCoreApplication::installTranslator(&french);
    QCommandLineParser parser;
    parser.setApplicationDescription(wording::panelDescription());
    const QCommandLineOption help = wording::helpOption();
    parser.addOptions({help, wording::versionOption()});
    // Qt's own options (-platform, -style…) are the window system's business.
    static_cast<void>(parser.parse(QCoreApplication::arguments()));
    // Help wins when both are asked for; anything else that got this far prints the version line.
    const QString text = parser.isSet(help)
                             ? parser.helpText()
                             : wording::versionLine(QStringLiteral("orvix9-panel"),
                                                    QStringLiteral(ORVIX9_VERSION)) +
                                   u'\n';
    return wording::writeText(stdout, text) ? 0 : 1;
}

} // namespace orvix9
