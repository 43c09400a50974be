#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

// The French sentences of the operator's station: its lanes, their verdicts
// and its history panel.
namespace orvix9::stationtexts {

// What a unit's inputs were expected to be at the end of a step, and what
// they were read as.
struct Mismatch
{
    std::uint8_t expected = 0;
    std::uint8_t read = 0;
};

// The faults a run's readings show, in words an operator acts on: two
// inputs whose readings are each other's are "entrées 2 et 5 croisées"; an
// input expected active and never read so, "entrée 3 jamais active"; one
// read active when it should not be, "entrée 6 active à tort".
QStringList faultsInWords(const QList<Mismatch> &mismatches);

// "2", "2 et 5", "1, 3 et 7"
QString inputList(const QList<int> &inputs);

enum class Verdict { Passed, Failed, Interrupted, Error };
// "✔ RÉUSSITE", "✘ ÉCHEC", "■ INTERROMPU", "⚠ ERREUR": a symbol as well as
// a colour, for whoever does not tell the colours apart.
QString verdictText(Verdict verdict);
// What a screen reader says of it, without the symbol.
QString verdictWord(Verdict verdict);

QString windowTitle(const QString &sequenceName, const QString &station);
QString laneTitle(int number, const QString &portLabel);
QString serialField();
QString startButton();
QString stopButton();
QString ready();
QString serialMissing();
QString running(int step, int steps, const QString &stepName);
QString stopping();
QString interruptedByOperator();
// The lane's device was lost, or could not be reached: the port's reason.
QString deviceLost(const QString &reason);
QString restartWhenBack();
// "1er passage", "2e passage"
QString attemptWord(int attempt);
// "d'abord à l'étape 4 (« seule l'entrée 3 s'allume »)"
QString firstFailedStep(int number, const QString &name);
QString unit(const QString &serial);
QString unitRetested(const QString &serial, int attempt);
QString unitVerdict(const QString &serial, const QString &verdict);
QString progressName();
QString notKept(const QString &reason);

QString historyTitle();
QString historyRun(const QString &time, const QString &serial, int attempt,
                   const QString &verdict, const QString &port);
QString noRunYet();
QString dayYield(int units, int firstPass);

// orvix9-station's command line.
QString programDescription();
QString portOptionHelp();
QString chooseSequence();
QString sequenceFiles();

QString sameDeviceTwice(const QString &first, const QString &second);
QString tooManyLanes(int count, int most);
QString noPortOffered();

QString closeWhileRunningTitle();
QString closeWhileRunning(int running);
QString stopAndClose();
QString keepRunning();

} // namespace orvix9::stationtexts
