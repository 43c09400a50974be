#include "line/stopsignals.h"
#include "records/history.h"
#include "records/runrecord.h"
#include "station/stationwindow.h"
#include "testrun/recording.h"
#include "testrun/sequence.h"
#include "testrun/target.h"
#include "ui/look.h"
#include "wording/recordtexts.h"
#include "wording/stationtexts.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileDialog>
#include <QFileInfo>

#include <cstdio>

using namespace orvix9;

namespace {

enum ExitCode { Closed = 0, CouldNotStart = 2 };

void complain(const QString &text)
{
    std::fputs(qPrintable(QStringLiteral("orvix9-station\u00A0: ") + text + u'\n'), stderr);
    std::fflush(stderr);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvix9-station"));
    QApplication::setApplicationVersion(QStringLiteral(ORVIX9_VERSION));
    look::useStyle();
    look::useFrenchQtTexts();
    StopSignals stopSignals;

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Poste de test ORVIX 9\u00A0: une voie par port, un numéro de série et Entrée lancent "
        "la séquence sur l'unité de cette voie, le verdict s'affiche en grand."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption portOption(
        QStringLiteral("port"),
        QStringLiteral("Le port d'une voie (une option par voie, 8 au plus)\u00A0: COM1 à COM8, le "
                       "chemin d'un périphérique, ou l'adresse d'un serveur de ports série. Sans "
                       "--port, une voie par port que la fenêtre des ports proposerait."),
        QStringLiteral("COM<n>|chemin|adresse"));
    const QCommandLineOption stationOption(
        QStringLiteral("station"),
        QStringLiteral("Le nom du poste de test (le nom de la machine par défaut)."),
        QStringLiteral("nom"));
    const QCommandLineOption operatorOption(QStringLiteral("operator"),
                                           QStringLiteral("Le nom de l'opérateur."),
                                           QStringLiteral("nom"));
    const QCommandLineOption historyOption(
        QStringLiteral("history"),
        QStringLiteral("L'historique du poste (SQLite)\u00A0; par défaut %1.")
            .arg(records::History::defaultPath()),
        QStringLiteral("fichier"));
    const QCommandLineOption resultsDbOption(
        QStringLiteral("results-db"),
        QStringLiteral("La base de résultats de la ligne (PostgreSQL)\u00A0; sinon la variable "
                       "ORVIX9_RESULTS_DB. Mot de passe dans ~/.pgpass ou PGPASSWORD."),
        QStringLiteral("url"));
    parser.addOptions({portOption, stationOption, operatorOption, historyOption, resultsDbOption});
    parser.addPositionalArgument(QStringLiteral("SEQUENCE.json"),
                                 QStringLiteral("La séquence de test (voir docs/sequences.md)."));
    if (!parser.parse(QCoreApplication::arguments())) {
        complain(parser.errorText() + QStringLiteral("\u202F; voir orvix9-station --help"));
        return CouldNotStart;
    }
    if (parser.isSet(helpOption)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return Closed;
    }
    if (parser.isSet(versionOption)) {
        std::fputs(qPrintable(QStringLiteral("orvix9-station %1\n").arg(ORVIX9_VERSION)), stdout);
        return Closed;
    }
    if (parser.positionalArguments().size() > 1) {
        complain(QStringLiteral("une séquence, pas plus\u202F; voir orvix9-station --help"));
        return CouldNotStart;
    }
    // Started from the desktop's menu: the operator picks the sequence.
    QString sequencePath = parser.positionalArguments().value(0);
    if (sequencePath.isEmpty()) {
        sequencePath = QFileDialog::getOpenFileName(
            nullptr, QStringLiteral("Choisir la séquence de test"), QString(),
            QStringLiteral("Séquences de test (*.json)"));
        if (sequencePath.isEmpty())
            return Closed;
    }

    station::StationRun run;
    run.operatorName = parser.value(operatorOption);
    run.station = parser.isSet(stationOption) ? parser.value(stationOption)
                                              : test::defaultStation();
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
    if (!test::readSequenceFile(sequencePath, &run.sequenceFile, &unreadable)) {
        complain(QStringLiteral("impossible de lire «\u00A0%1\u00A0»\u00A0: %2")
                     .arg(sequencePath, unreadable));
        return CouldNotStart;
    }
    test::SequenceError sequenceError;
    std::optional<test::Sequence> sequence = test::parseSequence(run.sequenceFile, &sequenceError);
    if (!sequence) {
        complain(sequenceError.describe(sequencePath));
        return CouldNotStart;
    }
    run.sequence = std::move(*sequence);
    run.sequenceName = run.sequence.name.isEmpty() ? QFileInfo(sequencePath).fileName()
                                                   : run.sequence.name;

    QList<test::Target> targets;
    if (parser.isSet(portOption)) {
        for (const QString &port : parser.values(portOption)) {
            test::Target target;
            QString error;
            target.path = test::devicePath(port, &target.label, &error);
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
    if (const QString problem = station::lanesProblem(targets); !problem.isEmpty()) {
        complain(problem);
        return CouldNotStart;
    }

    test::RunKeeper keeper;
    const QString resultsDb = parser.isSet(resultsDbOption)
                                  ? parser.value(resultsDbOption)
                                  : qEnvironmentVariable("ORVIX9_RESULTS_DB");
    if (QString error; !keeper.prepare(parser.value(historyOption), resultsDb, &error)) {
        complain(error);
        return CouldNotStart;
    }
    if (stopSignals.isCaught())
        return CouldNotStart;

    station::StationWindow window(std::move(run), targets, keeper);
    QObject::connect(&stopSignals, &StopSignals::caught, &window,
                     &station::StationWindow::stopAndClose);
    window.show();
    return QApplication::exec();
}
