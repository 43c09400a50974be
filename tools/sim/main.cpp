/*
 * Starts the simulator from the command line: checks the options, makes the pseudo-terminal,
 * prints its path, then leaves the work to the event loop. A caught signal leads to
 * Simulator::stop, as the quit command and the end of input do, and Simulator::finished ends the
 * loop once the line has closed. The exit code is 2 for bad usage, 1 when the pseudo-terminal
 * cannot be made and 0 otherwise.
 */
#include "command.h"
#include "signalwatch.h"
#include "simulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <csignal>
#include <cstdio>

using namespace orvix9::sim;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvix9-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVIX9_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A simulated ORVIX 9, unit 0, on a pseudo-terminal, to try the panel without the\n"
        "device. The first line of standard output is the path for the panel to open:\n"
        "\n"
        "  ORVIX9_COM1=<path> orvix9-panel\n"
        "\n"
        "Then one line per event: \"rx <frame>\" for each frame from the panel, decoded\n"
        "(unit, None box, outputs), \"tx <frame>\" for what the simulator sent, and\n"
        "\"# ...\" when the panel opens or closes the line."));
    const QCommandLineOption noStdin(
        QStringLiteral("no-stdin"),
        QStringLiteral("Read no commands; run until SIGINT, SIGTERM or SIGHUP. For running in the "
                       "background, where standard input is empty or not ours."));
    const QCommandLineOption noLoopback(QStringLiteral("no-loopback"),
                                        QStringLiteral("Start with the loopback off."));
    // Declared by hand, not with addHelpOption(), so that the command list can follow the option
    // help.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help, with the commands."));
    parser.addOption(noStdin);
    parser.addOption(noLoopback);
    parser.addOption(help);
    parser.addVersionOption();

    // parse(), unlike process(), leaves errors and help to this code. With only a stray word, as
    // in "orvix9-sim foo", errorText() is empty, so the message is built from the word.
    if (!parser.parse(QCoreApplication::arguments()) || !parser.positionalArguments().isEmpty()) {
        const QString why = parser.errorText().isEmpty()
                                ? QStringLiteral("no arguments expected: %1")
                                      .arg(parser.positionalArguments().join(u' '))
                                : parser.errorText();
        std::fprintf(stderr, "orvix9-sim: %s\nSee orvix9-sim --help.\n", qPrintable(why));
        return 2;
    }
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText() + u'\n' + Command::help()), stdout);
        return 0;
    }
    // showVersion() ends the process itself, so no return is needed.
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();

    // Output to a reader that has gone (a pipe into "head -1") is nobody's
    // loss; it must not end the device under the panel.
    std::signal(SIGPIPE, SIG_IGN);

    Simulator simulator(!parser.isSet(noLoopback));
    QString error;
    if (!simulator.open(&error)) {
        std::fprintf(stderr, "orvix9-sim: cannot make a pseudo-terminal: %s\n", qPrintable(error));
        return 1;
    }
    // Printed before the event loop runs, so no "# line open" can come ahead of the path.
    std::printf("%s\n", qPrintable(simulator.path()));
    std::fflush(stdout);

    SignalWatch signalWatch({SIGINT, SIGTERM, SIGHUP});
    QObject::connect(&signalWatch, &SignalWatch::caught, &simulator, &Simulator::stop);
    // Queued because readCommands() can finish the simulator at once, for instance when standard
    // input is closed, and a quit() before exec() would have no effect.
    QObject::connect(&simulator, &Simulator::finished, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    if (!parser.isSet(noStdin))
        simulator.readCommands();

    return QCoreApplication::exec();
}
