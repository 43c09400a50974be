#include "wording/porttexts.h"
#include "wording/sequencetexts.h"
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

#include <cstdio>

using namespace orvix9;
using namespace orvix9::test;

namespace {

enum ExitCode { Passed = 0, Failed = 1, CouldNotRun = 2 };

void say(const QString &text)
{
    std::fputs(qPrintable(text + u'\n'), stdout);
    std::fflush(stdout);
}

void complain(const QString &text)
{
    std::fputs(qPrintable(QStringLiteral("orvix9-test\u00A0: ") + text + u'\n'), stderr);
    std::fflush(stderr);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvix9-test"));
    // From the start: a stop while the file is read ends the program as any
    // other stop does, not through the system's default.
    StopSignals stopSignals;

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Teste un ORVIX 9 selon une séquence (JSON)\u00A0: règle les sorties, vérifie les "
        "entrées, donne un verdict.\nCode de sortie\u00A0: 0 toutes les étapes "
        "réussies, 1 une étape échouée, 2 le test n'a pas pu se faire."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption portOption(
        QStringLiteral("port"),
        QStringLiteral("Le port de l'appareil\u00A0: COM1 à COM8 comme dans le panneau, le chemin "
                       "d'un périphérique, ou l'adresse d'un serveur de ports série, "
                       "tcp://HÔTE:PORT ou rfc2217://HÔTE:PORT (COM1 par défaut)."),
        QStringLiteral("COM<n>|chemin|adresse"), QStringLiteral("COM1"));
    const QCommandLineOption junitOption(
        QStringLiteral("junit"), QStringLiteral("Écrit le résultat en JUnit XML dans ce fichier."),
        QStringLiteral("fichier"));
    const QCommandLineOption csvOption(
        QStringLiteral("csv"),
        QStringLiteral("Écrit toutes les trames dans ce fichier, au format CSV du moniteur de "
                       "trames."),
        QStringLiteral("fichier"));
    parser.addOptions({portOption, junitOption, csvOption});
    Recording recording(parser);
    parser.addPositionalArgument(QStringLiteral("SEQUENCE.json"),
                                 QStringLiteral("La séquence de test (voir docs/sequences.md)."));
    if (!parser.parse(QCoreApplication::arguments())) {
        const QStringList unknown = parser.unknownOptionNames();
        complain((unknown.isEmpty()
                      ? QStringLiteral("ligne de commande incomplète (%1)").arg(parser.errorText())
                      : QStringLiteral("option inconnue «\u00A0--%1\u00A0»").arg(unknown.first())) +
                 QStringLiteral("\u202F; voir orvix9-test --help"));
        return CouldNotRun;
    }
    if (parser.isSet(helpOption)) {
        say(parser.helpText());
        return Passed;
    }
    if (recording.showsHistory())
        return recording.showHistory(parser.positionalArguments());
    if (recording.sendsPending())
        return recording.sendPending();
    if (parser.positionalArguments().size() != 1) {
        complain(QStringLiteral("il faut une séquence, et une seule\u202F; voir orvix9-test --help"));
        return CouldNotRun;
    }

    QStringList reportFiles;
    for (const QCommandLineOption &option : {junitOption, csvOption, recording.recordOption()}) {
        if (parser.isSet(option))
            reportFiles << parser.value(option);
    }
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
        complain(QStringLiteral("impossible de lire «\u00A0%1\u00A0»\u00A0: %2").arg(sequencePath, unreadable));
        return CouldNotRun;
    }
    SequenceError sequenceError;
    const std::optional<Sequence> sequence = parseSequence(text, &sequenceError);
    if (!sequence) {
        complain(sequenceError.describe(sequencePath));
        return CouldNotRun;
    }
    if (stopSignals.isCaught()) {
        complain(wording::stoppedBeforeStart());
        return CouldNotRun;
    }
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
    runner.setListener(&frames);
    QObject::connect(&stopSignals, &StopSignals::caught, &runner,
                     [&runner] { runner.interrupt(QStringLiteral("arrêté par un signal")); });
    QObject::connect(&runner, &Runner::stepFinished, &runner, [&runner](int index) {
        for (const QString &line :
             reports::stepLines(runner.sequence().steps[index], runner.results()[index]))
            say(line);
    });
    QObject::connect(&runner, &Runner::finished, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    const QString sequenceName =
        sequence->name.isEmpty() ? QFileInfo(sequencePath).fileName() : sequence->name;
    say(QStringLiteral("Séquence «\u00A0%1\u00A0» sur %2, %3 étapes")
            .arg(sequenceName, label)
            .arg(sequence->steps.size()));
    records::RunRecord record = recording.start(text, sequenceName, label);
    runner.start();
    QCoreApplication::exec();

    for (const QString &line : reports::summary(runner))
        say(line);
    const int code = exitCode(runner);
    fillRecord(record, runner, code);
    // The history first: it gives the run its attempt, which the reports
    // carry.
    const bool kept = recording.keep(record);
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
    if (!recording.report(record, kept))
        reported = false;
    return reported ? code : CouldNotRun;
}
