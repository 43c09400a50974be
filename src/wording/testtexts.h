#pragma once

#include <QString>
#include <QStringList>

// What a device test says while it runs and once it is over: each step's
// verdict, why a step failed, why the run stopped short, and the summary; in
// the same words from orvix9-test and from every program that runs the same
// steps.
namespace orvix9::wording {

// "réussie  Sortie seule 3 : allumer (4 ms)", then one indented line per
// failure.
QStringList stepLines(bool passed, const QString &name, qint64 elapsedMs,
                      const QStringList &failures);
// "12 étapes : 11 réussies, 1 échouées, en 0,063 s"; the steps not done are
// counted only when there are some.
QString stepCounts(qsizetype steps, int passed, int failed, int notRun, qint64 elapsedMs);
// "Test interrompu : …"
QString testInterrupted(const QString &reason);
// "Résultat : RÉUSSITE" or "Résultat : ÉCHEC".
QString testVerdict(bool passed);
// "Séquence « Essai » sur COM 1 (/dev/ttyUSB0), 12 étapes"
QString runHeading(const QString &sequenceName, const QString &portLabel, qsizetype steps);

// "entrée 3 : attendue active, lue inactive"
QString inputDiffers(int input, bool expectedActive, bool readActive);
// A hold broken: what follows it is the inputs that differ.
QString inputsChangedDuringHold(qint64 afterMs, int holdMs);
// Not one status frame since the run began.
QString noStatusFromDevice(qint64 elapsedMs);
// Status frames before, none since the outputs were last set.
QString noStatusSinceOutputs(qint64 elapsedMs);
// The inputs read are not those expected: the inputs that differ follow.
QString inputsNotAsExpected(qint64 elapsedMs);
// The device stopped reading: `bytesWaiting` are still to go.
QString lineStalled(int quietMs, qint64 bytesWaiting);
// A set step whose outputs could not be put on the line.
QString stepOutputsNotSent(const QString &why);
// The outputs could not be left in the sequence's final state.
QString finalStateNotSent(const QString &why);
// The line came back for none of the tries to put the final state on it.
QString deviceNoLongerAnswers();
// A stop signal (Ctrl+C, SIGTERM) ended the run.
QString stoppedBySignal();
// Two reasons for one end, the first the one that ended the run:
// "… ; sorties non remises à l'état final : …"; either may be empty.
QString bothReasons(const QString &first, const QString &second);

// orvix9-test's command line.
QString testProgramDescription();
QString portOptionHelp();
QString portOptionValue();
QString junitOptionHelp();
QString csvOptionHelp();
QString fileValue();
QString sequenceArgumentHelp();
QString serialOptionHelp();
QString serialValue();
QString operatorOptionHelp();
QString nameValue();
QString stationOptionHelp();
QString requireSerialOptionHelp();
QString recordOptionHelp();
QString historyOptionHelp(const QString &defaultPath);
QString historyShowOptionHelp();
QString resultsDbOptionHelp();
QString sendPendingOptionHelp();
// "il faut une séquence, et une seule ; voir orvix9-test --help"
QString oneSequence(const QString &program);
// "impossible de lire « essai.json » : …"
QString cannotReadSequence(const QString &path, const QString &reason);

} // namespace orvix9::wording
