#include "app/commandline.h"

#include "wording/commandline.h"
#include "wording/commandlinetexts.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstring>

namespace orvix9 {

std::optional<int> answerHelpOrVersion(int argc, char *argv[])
{
    bool help = false;
    bool version = false;
    for (int i = 1; i < argc; ++i) {
        for (const char *name : {"-h", "--help", "-?"})
            help = help || std::strcmp(argv[i], name) == 0;
        for (const char *name : {"-v", "--version"})
            version = version || std::strcmp(argv[i], name) == 0;
    }
    if (!help && !version)
        return std::nullopt;
    // Gone before the window system's application is made.
    QCoreApplication core(argc, argv);
    wording::FrenchCommandLine french;
    QCoreApplication::installTranslator(&french);
    QCommandLineParser parser;
    parser.setApplicationDescription(wording::panelDescription());
    parser.addOption(wording::helpOption());
    parser.addOption(wording::versionOption());
    const QString text = help ? parser.helpText()
                              : wording::versionLine(QStringLiteral("orvix9-panel"),
                                                     QStringLiteral(ORVIX9_VERSION)) +
                                    u'\n';
    std::fputs(qPrintable(text), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace orvix9
