/*
 * Brings up the station window for one test sequence and a list of ports, and refuses to start
 * when something it needs is missing or wrong. main() goes straight down: command line, sequence
 * path, names, sequence, ports, then the keeper of the runs, and a refusal on the way is a
 * complaint on the command line and CouldNotStart, before the window exists. The StationRun is
 * filled along the way and ends up in the window, together with the targets and the keeper. From
 * there the event loop runs, and a caught stop signal closes the window through stopAndClose().
 */
#include "line/stopsignals.h"
#include "records/history.h"
#include "records/runrecord.h"
#include "station/stationwindow.h"
#include "testrun/recording.h"
#include "testrun/sequence.h"
#include "testrun/target.h"
#include "ui/look.h"
#include "wording/commandline.h"
#include "wording/commandlinetexts.h"
#include "wording/recordtexts.h"
#include "wording/stationtexts.h"
#include "wording/testtexts.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileDialog>
#include <QFileInfo>

#include <memory>

using namespace orvix9;

namespace {

const QString Program = QStringLiteral("orvix9-station");

// Closed also stands for help, version and a file dialog left without a choice. Once the window is
// up, the program returns the event loop's own code instead of one of these.
enum ExitCode { Closed = 0, CouldNotStart = 2 };

void say(const QString &text) { wording::say(text); }

void complain(const QString &text) { wording::complain(Program, text); }

} // namespace

int main(int argc, char *argv[])
{
    // Help and version are answered without a display: a line station's
    // scripts ask for them over ssh.
    const std::unique_ptr<QCoreApplication> app =
        wording::asksHelpOrVersion(argc, argv) ? std::make_unique<QCoreApplication>(argc, argv)
                                               : std::make_unique<QApplication>(argc, argv);
    // These setters are static members of QCoreApplication, so they work as well when only the
    // plain application was made for help or version.
    QApplication::setApplicationName(Program);
    QApplication::setApplicationVersion(QStringLiteral(ORVIX9_VERSION));
    // Installed before the parser is used, so that the texts Qt puts together while parsing can
    // already be translated.
    wording::FrenchCommandLine french;
    QCoreApplication::installTranslator(&french);
    StopSignals stopSignals;

    QCommandLineParser parser;
    parser.setApplicationDescription(stationtexts::programDescription());
    const QCommandLineOption helpOption = wording::helpOption();
    const QCommandLineOption versionOption = wording::versionOption();
    const QCommandLineOption portOption(QStringLiteral("port"), stationtexts::portOptionHelp(),
                                        wording::portOptionValue());
    const QCommandLineOption stationOption(QStringLiteral("station"), wording::stationOptionHelp(),
                                           wording::nameValue());
    const QCommandLineOption operatorOption(QStringLiteral("operator"),
                                            wording::operatorOptionHelp(), wording::nameValue());
    const QCommandLineOption historyOption(
        QStringLiteral("history"), wording::historyOptionHelp(records::History::defaultPath()),
        wording::fileValue());
    const QCommandLineOption resultsDbOption(QStringLiteral("results-db"),
                                             wording::resultsDbOptionHelp(), QStringLiteral("url"));
    parser.addOptions({helpOption, versionOption, portOption, stationOption, operatorOption,
                       historyOption, resultsDbOption});
    parser.addPositionalArgument(QStringLiteral("SEQUENCE.json"), wording::sequenceArgumentHelp());
    // parse() only reports a mistake, where process() would print it and exit by itself: this
    // keeps the wording and the exit code here.
    if (!parser.parse(QCoreApplication::arguments())) {
        complain(wording::commandLineRefused(parser, Program));
        return CouldNotStart;
    }
    // Help and version must return before anything below touches a widget, since the application
    // may then be a plain QCoreApplication.
    if (parser.isSet(helpOption)) {
        say(parser.helpText());
        return Closed;
    }
    if (parser.isSet(versionOption)) {
        say(wording::versionLine(Program, QStringLiteral(ORVIX9_VERSION)));
        return Closed;
    }
    // None is accepted here, unlike two: the dialog below then asks for the sequence.
    if (parser.positionalArguments().size() > 1) {
        complain(wording::oneSequence(Program));
        return CouldNotStart;
    }
    // Qt's own texts in French from here on; the command line has had its own.
    look::useStyle();
    look::useFrenchQtTexts();
    // Started from the desktop's menu: the operator picks the sequence.
    QString sequencePath = parser.positionalArguments().value(0);
    if (sequencePath.isEmpty()) {
        sequencePath = QFileDialog::getOpenFileName(nullptr, stationtexts::chooseSequence(),
                                                    QString(), stationtexts::sequenceFiles());
        if (sequencePath.isEmpty())
            return Closed;
    }

    station::StationRun run;
    run.operatorName = parser.value(operatorOption);
    run.station = parser.isSet(stationOption) ? parser.value(stationOption)
                                              : test::defaultStation();
    // The operator is checked only when given; without the option the name stays empty and goes on
    // as it is. The station is checked in both cases, the default one included.
    if (parser.isSet(operatorOption)) {
        if (const QString problem =
                records::identityProblem(recordtexts::Identity::Operator, run.operatorName);
            !problem.isEmpty()) {
            complain(problem);
            return CouldNotStart;
        }
    }
    if (const QString problem =
            records::identityProblem(recordtexts::Identity::Station, run.station);
        !problem.isEmpty()) {
        complain(problem);
        return CouldNotStart;
    }

    QString unreadable;
    // The bytes read are kept in the run, and the sequence is parsed from those same bytes: a file
    // changed on disk meanwhile cannot make the two differ.
    if (!test::readSequenceFile(sequencePath, &run.sequenceFile, &unreadable)) {
        complain(wording::cannotReadSequence(sequencePath, unreadable));
        return CouldNotStart;
    }
    test::SequenceError sequenceError;
    std::optional<test::Sequence> sequence = test::parseSequence(run.sequenceFile, &sequenceError);
    if (!sequence) {
        complain(sequenceError.describe(sequencePath));
        return CouldNotStart;
    }
    run.sequence = std::move(*sequence);
    // A sequence without a name goes by its file's: /tests/lamps.json becomes "lamps.json".
    run.sequenceName = run.sequence.name.isEmpty() ? QFileInfo(sequencePath).fileName()
                                                   : run.sequence.name;

    QList<test::Target> targets;
    if (parser.isSet(portOption)) {
        // --port may be repeated, and gives one target each time, in the order of the command
        // line. The offered ports are then not looked up, and the first port that cannot be
        // resolved ends the start.
        for (const QString &port : parser.values(portOption)) {
            test::Target target;
            QString error;
            target.path = test::devicePath(port, &target.label, &error);
            // An empty path is how devicePath() tells of a failure; the reason is then in error.
            if (target.path.isEmpty()) {
                complain(error);
                return CouldNotStart;
            }
            targets << target;
        }
    } else {
        targets = test::offeredTargets();
        if (targets.isEmpty()) {
            complain(stationtexts::noPortOffered());
            return CouldNotStart;
        }
    }
    // Checked on the finished list, so that ports named by hand and ports offered go through the
    // same test.
    if (const QString problem = station::lanesProblem(targets); !problem.isEmpty()) {
        complain(problem);
        return CouldNotStart;
    }

    // Declared before the window, and so destroyed after it.
    test::RunKeeper keeper;
    // The option wins over the environment variable whenever it is present, even with an empty
    // value.
    const QString resultsDb = parser.isSet(resultsDbOption)
                                  ? parser.value(resultsDbOption)
                                  : qEnvironmentVariable("ORVIX9_RESULTS_DB");
    if (QString error; !keeper.prepare(parser.value(historyOption), resultsDb, &error)) {
        complain(error);
        return CouldNotStart;
    }
    // The signal is connected only below: a stop caught during the dialog or the reading has to be
    // asked for here, or the window would open in spite of it.
    if (stopSignals.isCaught())
        return CouldNotStart;

    station::StationWindow window(std::move(run), targets, keeper);
    QObject::connect(&stopSignals, &StopSignals::caught, &window,
                     &station::StationWindow::stopAndClose);
    window.show();
    return QApplication::exec();
}
