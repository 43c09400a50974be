/*
 * Runs one test sequence on one serial port from the command line, prints each step as it
 * finishes, and turns the outcome into an exit code. Whatever can be refused is refused before the
 * run: arguments, clashing report files, the sequence, the recording, then the port. Runner does
 * the work inside the event loop, with FrameLog listening to it, and its finished() signal ends
 * the loop. The results then go into one record, which is put in the history before the reports
 * are written from it. Showing the history and sending pending results are separate paths that
 * return before a sequence is asked for.
 */
#include "wording/porttexts.h"
#include "wording/sequencetexts.h"
#include "wording/testtexts.h"
#include "wording/commandline.h"
#include "wording/commandlinetexts.h"
#include "line/files.h"
#include "line/stopsignals.h"
#include "wording/filetexts.h"
#include "testrun/framelog.h"
#include "testrun/recording.h"
#include "testrun/reports.h"
#include "testrun/runner.h"
#include "testrun/sequence.h"
#include "testrun/target.h"
#include "serial/serialport.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>


using namespace orvix9;
using namespace orvix9::test;

namespace {

const QString Program = QStringLiteral("orvix9-test");

// CouldNotRun also covers a run that did take place but whose record or reports could not all be
// kept.
enum ExitCode { Passed = 0, Failed = 1, CouldNotRun = 2 };

void say(const QString &text) { wording::say(text); }

void complain(const QString &text) { wording::complain(Program, text); }

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(Program);
    wording::FrenchCommandLine french;
    QCoreApplication::installTranslator(&french);
    // From the start: a stop while the file is read ends the program as any
    // other stop does, not through the system's default.
    StopSignals stopSignals;

    QCommandLineParser parser;
    parser.setApplicationDescription(wording::testProgramDescription());
    const QCommandLineOption helpOption = wording::helpOption();
    const QCommandLineOption versionOption = wording::versionOption();
    parser.addOptions({helpOption, versionOption});
    // Without --port, value() gives the default, COM1. Given twice, the last one counts: this
    // program tests on a single port.
    const QCommandLineOption portOption(QStringLiteral("port"), wording::portOptionHelp(),
                                        wording::portOptionValue(), QStringLiteral("COM1"));
    const QCommandLineOption junitOption(QStringLiteral("junit"), wording::junitOptionHelp(),
                                         wording::fileValue());
    const QCommandLineOption csvOption(QStringLiteral("csv"), wording::csvOptionHelp(),
                                       wording::fileValue());
    parser.addOptions({portOption, junitOption, csvOption});
    // Built on the parser before parse(), because an option has to be known to the parser by the
    // time the arguments are read; recordOption() is among those asked for below.
    Recording recording(parser);
    parser.addPositionalArgument(QStringLiteral("SEQUENCE.json"), wording::sequenceArgumentHelp());
    if (!parser.parse(QCoreApplication::arguments())) {
        complain(wording::commandLineRefused(parser, Program));
        return CouldNotRun;
    }
    if (parser.isSet(helpOption)) {
        say(parser.helpText());
        return Passed;
    }
    if (parser.isSet(versionOption)) {
        say(wording::versionLine(Program, QStringLiteral(ORVIX9_VERSION)));
        return Passed;
    }
    // These two need no sequence, so they come before the count of arguments is checked. If both
    // are asked for, the history is shown and nothing is sent.
    if (recording.showsHistory())
        return recording.showHistory(parser.positionalArguments());
    if (recording.sendsPending())
        return recording.sendPending();
    if (parser.positionalArguments().size() != 1) {
        complain(wording::oneSequence(Program));
        return CouldNotRun;
    }

    QStringList reportFiles;
    for (const QCommandLineOption &option : {junitOption, csvOption, recording.recordOption()}) {
        if (parser.isSet(option))
            reportFiles << parser.value(option);
    }
    // Each pair is compared once: with three files, 0 with 1, 0 with 2, then 1 with 2. Two reports
    // in the same file would leave only the last one written, and finding out here costs no test
    // run.
    for (qsizetype i = 0; i < reportFiles.size(); ++i) {
        for (qsizetype j = i + 1; j < reportFiles.size(); ++j) {
            if (reports::sameFile(reportFiles[i], reportFiles[j])) {
                complain(wording::sameReportFile(reportFiles[i], reportFiles[j]));
                return CouldNotRun;
            }
        }
    }

    const QString sequencePath = parser.positionalArguments().first();
    QByteArray text;
    QString unreadable;
    if (!readSequenceFile(sequencePath, &text, &unreadable)) {
        complain(wording::cannotReadSequence(sequencePath, unreadable));
        return CouldNotRun;
    }
    SequenceError sequenceError;
    const std::optional<Sequence> sequence = parseSequence(text, &sequenceError);
    if (!sequence) {
        complain(sequenceError.describe(sequencePath));
        return CouldNotRun;
    }
    // A stop caught so far is honoured before the recording is prepared or the port opened.
    if (stopSignals.isCaught()) {
        complain(wording::stoppedBeforeStart());
        return CouldNotRun;
    }
    // Done before the port is opened, so that a recording that cannot work is known before the
    // device is involved.
    if (QString error; !recording.prepare(&error)) {
        complain(error);
        return CouldNotRun;
    }

    QString label;
    QString portError;
    const QString path = devicePath(parser.value(portOption), &label, &portError);
    if (path.isEmpty()) {
        complain(portError);
        return CouldNotRun;
    }
    Runner runner(*sequence);
    const SerialPort::OpenResult opened = runner.open(path);
    if (opened != SerialPort::OpenResult::Opened) {
        const SerialPort &port = runner.line().port();
        complain(porttexts::cannotOpen(label, opened, port.errorString(), port.leftLock()));
        return CouldNotRun;
    }

    FrameLog frames;
    // Attached before start(), so that the log is there from the first frame; the CSV report is
    // made from it.
    runner.setListener(&frames);
    // A stop goes to the runner and does not quit the loop: quit() is connected to finished()
    // alone, which leads on to the summary and the reports.
    QObject::connect(&stopSignals, &StopSignals::caught, &runner,
                     [&runner] { runner.interrupt(wording::stoppedBySignal()); });
    QObject::connect(&runner, &Runner::stepFinished, &runner, [&runner](int index) {
        for (const QString &line :
             reports::stepLines(runner.sequence().steps[index], runner.results()[index]))
            say(line);
    });
    // Queued, because a quit() called before exec() has no effect: if the run finished within
    // start(), a direct call would be lost and the loop would never end.
    QObject::connect(&runner, &Runner::finished, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    const QString sequenceName =
        sequence->name.isEmpty() ? QFileInfo(sequencePath).fileName() : sequence->name;
    say(wording::runHeading(sequenceName, label, sequence->steps.size()));
    // Started before the run and filled in after it, from the same bytes the sequence was parsed
    // from.
    records::RunRecord record = recording.start(text, sequenceName, label);
    runner.start();
    QCoreApplication::exec();

    for (const QString &line : reports::summary(runner))
        say(line);
    // The record gets the code of the run itself, whatever happens to the reports: a run that
    // gives 1 and whose CSV cannot be saved is recorded with 1, while the program returns 2.
    const int code = exitCode(runner);
    fillRecord(record, runner, code);
    // The history first: it gives the run its attempt, which the reports
    // carry.
    const bool kept = recording.keep(record);
    // Starts from the history's outcome and can only turn false afterwards. A failure does not
    // stop the steps that follow: each remaining report is still tried.
    bool reported = kept;
    const auto write = [&reported](const QString &reportPath, const QByteArray &contents) {
        QString error;
        if (!files::save(reportPath, contents, &error)) {
            complain(wording::cannotSave(reportPath, error));
            reported = false;
        }
    };
    if (parser.isSet(junitOption))
        write(parser.value(junitOption), records::toJunit(record));
    if (parser.isSet(csvOption))
        write(parser.value(csvOption), frames.csv());
    // Called even when the history could not keep the run; kept tells it which case it is.
    if (!recording.report(record, kept))
        reported = false;
    return reported ? code : CouldNotRun;
}
