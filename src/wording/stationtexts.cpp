/*
 * Builds the French text an operator reads at the test station: lane status, unit verdicts,
 * history rows, option help and the questions asked on closing. Each function makes a new string
 * from its arguments and nothing is kept between calls, so they can be called in whatever order.
 * The one real computation is faultsInWords(): it gathers the expected and read masks of a run,
 * sets aside pairs of inputs that stand in for each other, then has inputsOf() and inputs() list
 * what remains.
 */
#include "wording/stationtexts.h"

#include "protocol/frame.h"

namespace orvix9::stationtexts {

namespace {

// Numbers start at 1 and come out in rising order, which inputList() then keeps in the sentence.
QList<int> inputsOf(std::uint8_t mask)
{
    QList<int> inputs;
    for (int k = 1; k <= frame::ChannelCount; ++k) {
        if (frame::isSet(mask, k))
            inputs << k;
    }
    return inputs;
}

// The noun agrees with the count here, the adjective in faultsInWords(). The list must not be
// empty: both callers check that first, since zero numbers would leave a bare "entrées ".
QString inputs(const QList<int> &numbers)
{
    return (numbers.size() == 1 ? QStringLiteral("entrée ") : QStringLiteral("entrées ")) +
           inputList(numbers);
}

} // namespace

QString inputList(const QList<int> &inputs)
{
    QStringList words;
    for (const int k : inputs)
        words << QString::number(k);
    // Zero or one number needs no "et". Returning here also keeps takeLast() below from being
    // called on an empty list.
    if (words.size() < 2)
        return words.join(QString());
    // takeLast() removes the number it returns, so the join below covers just the ones before it:
    // 1, 3, 7 becomes "1, 3", then " et ", then "7".
    const QString last = words.takeLast();
    return words.join(QStringLiteral(", ")) + QStringLiteral(" et ") + last;
}

QStringList faultsInWords(const QList<Mismatch> &mismatches)
{
    // missing[a] holds b when a step wanted input a and read b instead.
    std::uint8_t missing = 0;
    std::uint8_t extra = 0;
    // Indexed by input number, hence the extra slot: index 0 stays unused.
    std::uint8_t readInstead[frame::ChannelCount + 1] = {};
    for (const Mismatch &m : mismatches) {
        // With expected 00000110 and read 00010010, wanted is 00000100 and unwanted 00010000. The
        // operators work on int, so the results are cast back to eight bits.
        const auto wanted = static_cast<std::uint8_t>(m.expected & ~m.read);
        const auto unwanted = static_cast<std::uint8_t>(m.read & ~m.expected);
        missing |= wanted;
        extra |= unwanted;
        // A step that misses several inputs blames each of its unwanted ones on each missed one,
        // as a single reading cannot tell which replaced which. Other steps supply the reverse
        // direction.
        for (const int a : inputsOf(wanted))
            readInstead[a] |= unwanted;
    }
    // Crossed: a read where b was wanted, and b where a was wanted.
    QStringList faults;
    std::uint8_t crossed = 0;
    for (int a = 1; a <= frame::ChannelCount; ++a) {
        for (int b = a + 1; b <= frame::ChannelCount; ++b) {
            // An input belongs to one crossed pair at most, lowest numbers first. If 1 is swapped
            // with both 2 and 3, the pair 1 and 2 is reported and 3 is left for the lists below.
            if (frame::isSet(crossed, a) || frame::isSet(crossed, b))
                continue;
            // Both directions are required. One step expecting 2 and reading 5, and another
            // expecting 5 and reading 2, give "entrées 2 et 5 croisées". A single mismatch cannot
            // show a crossing, because its wanted and unwanted inputs never overlap: the first
            // step alone gives "entrée 2 jamais active" and "entrée 5 active à tort".
            if (frame::isSet(readInstead[a], b) && frame::isSet(readInstead[b], a)) {
                faults << QStringLiteral("entrées %1 et %2 croisées").arg(a).arg(b);
                crossed |= static_cast<std::uint8_t>(frame::weightOf(a) | frame::weightOf(b));
            }
        }
    }
    // Crossed inputs are left out of both lists, the crossing having accounted for them. An
    // uncrossed input can still be in both, when one step missed it and another read it unduly.
    const QList<int> never = inputsOf(static_cast<std::uint8_t>(missing & ~crossed));
    if (!never.isEmpty())
        faults << inputs(never) +
                      (never.size() == 1 ? QStringLiteral(" jamais active")
                                         : QStringLiteral(" jamais actives"));
    const QList<int> wrong = inputsOf(static_cast<std::uint8_t>(extra & ~crossed));
    if (!wrong.isEmpty())
        faults << inputs(wrong) +
                      (wrong.size() == 1 ? QStringLiteral(" active à tort")
                                         : QStringLiteral(" actives à tort"));
    return faults;
}

QString verdictWord(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Passed:
        return QStringLiteral("RÉUSSITE");
    case Verdict::Failed:
        return QStringLiteral("ÉCHEC");
    case Verdict::Interrupted:
        return QStringLiteral("INTERROMPU");
    case Verdict::Error:
        return QStringLiteral("ERREUR");
    }
    // Reached only by a value outside the enumerators. Without a default label, a compiler that
    // checks enum switches can point out a verdict added later but not worded here.
    return {};
}

// The word comes from verdictWord(), so what is shown and what is read aloud cannot drift apart. A
// new verdict needs a case in both.
QString verdictText(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Passed:
        return QStringLiteral("\u2714 ") + verdictWord(verdict);
    case Verdict::Failed:
        return QStringLiteral("\u2718 ") + verdictWord(verdict);
    case Verdict::Interrupted:
        return QStringLiteral("\u25A0 ") + verdictWord(verdict);
    case Verdict::Error:
        return QStringLiteral("\u26A0 ") + verdictWord(verdict);
    }
    return {};
}

QString windowTitle(const QString &sequenceName, const QString &station)
{
    // Both names go in through one arg() call, which fills the places in a single pass: a sequence
    // name containing "%2" is shown as it is. Chained calls would put the station's name there.
    return QStringLiteral("Poste de test ORVIX 9 \u2014 %1 \u2014 %2").arg(sequenceName, station);
}

QString laneTitle(int number, const QString &portLabel)
{
    return QStringLiteral("Voie %1\u00A0: %2").arg(number).arg(portLabel);
}

QString serialField() { return QStringLiteral("Numéro de série"); }
QString startButton() { return QStringLiteral("Démarrer"); }
QString stopButton() { return QStringLiteral("Arrêter"); }
QString ready() { return QStringLiteral("Prêt\u00A0: scannez le numéro de série de l'unité."); }

QString serialMissing()
{
    return QStringLiteral("Pas de numéro de série\u00A0: scannez ou tapez celui de l'unité, puis "
                          "Entrée.");
}

QString running(int step, int steps, const QString &stepName)
{
    // The step's name goes in last, after the numbers, so a percent sign in it is not taken for a
    // place still to fill.
    return QStringLiteral("Étape %1 sur %2\u00A0: %3").arg(step).arg(steps).arg(stepName);
}

QString stopping() { return QStringLiteral("Arrêt en cours, sorties coupées…"); }
QString interruptedByOperator() { return QStringLiteral("arrêté par l'opérateur"); }

QString deviceLost(const QString &reason)
{
    return QStringLiteral("Appareil de test injoignable, l'unité n'est pas en cause\u00A0: %1")
        .arg(reason);
}

QString restartWhenBack()
{
    return QStringLiteral("Rebranchez l'appareil, puis relancez le test.");
}

QString attemptWord(int attempt)
{
    return attempt == 1 ? QStringLiteral("1er passage") : QStringLiteral("%1e passage").arg(attempt);
}

QString firstFailedStep(int number, const QString &name)
{
    return QStringLiteral("d'abord à l'étape %1 («\u00A0%2\u00A0»)").arg(number).arg(name);
}

QString unit(const QString &serial) { return QStringLiteral("Unité %1").arg(serial); }

QString unitRetested(const QString &serial, int attempt)
{
    return QStringLiteral("Unité %1 déjà testée\u00A0: %2").arg(serial, attemptWord(attempt));
}

QString unitVerdict(const QString &serial, const QString &verdict)
{
    return QStringLiteral("Unité %1\u00A0: %2").arg(serial, verdict);
}

QString progressName() { return QStringLiteral("Avancement"); }

QString notKept(const QString &reason)
{
    return QStringLiteral("Passage non gardé dans l'historique\u00A0: %1").arg(reason);
}

QString historyTitle() { return QStringLiteral("Derniers passages de ce poste"); }

QString historyRun(const QString &time, const QString &serial, int attempt,
                   const QString &verdict, const QString &port)
{
    return QStringLiteral("%1  %2  %3  %4  (%5)").arg(time, serial, attemptWord(attempt), verdict,
                                                      port);
}

QString noRunYet() { return QStringLiteral("Aucun passage pour l'instant."); }

QString dayYield(int units, int firstPass)
{
    // Keeps the division below away from zero on a day without units.
    if (units == 0)
        return QStringLiteral("Rendement au premier passage aujourd'hui\u00A0: aucune unité");
    // Multiplied before dividing, since integer division would otherwise give 0 for anything short
    // of a full yield. The result is rounded down: 2 of 3 gives 66, and 199 of 200 gives 99, so
    // 100 appears only when no unit missed its first pass. The percent sign after the no-break
    // space has no digit behind it, so arg() leaves it alone.
    return QStringLiteral("Rendement au premier passage aujourd'hui\u00A0: %1\u00A0% (%2 sur %3)")
        .arg(firstPass * 100 / units)
        .arg(firstPass)
        .arg(units);
}

QString programDescription()
{
    return QStringLiteral("Poste de test ORVIX 9\u00A0: une voie par port\u202F; un numéro de "
                          "série et Entrée lancent la séquence sur l'unité de cette voie, le "
                          "verdict s'affiche en grand.");
}

QString portOptionHelp()
{
    // The limit of 8 is written into this text, while tooManyLanes() is given its limit by the
    // caller: a change of limit has to be made here as well.
    return QStringLiteral("Le port d'une voie (une option par voie, 8 au plus)\u00A0: COM1 à "
                          "COM8 comme dans le panneau, le chemin d'un périphérique, ou l'adresse "
                          "d'un serveur de ports série, tcp://HÔTE:PORT ou rfc2217://HÔTE:PORT. "
                          "Sans --port, une voie par port que la fenêtre des ports proposerait.");
}

QString chooseSequence() { return QStringLiteral("Choisir la séquence de test"); }
QString sequenceFiles() { return QStringLiteral("Séquences de test (*.json)"); }

QString sameDeviceTwice(const QString &first, const QString &second)
{
    return QStringLiteral("«\u00A0%1\u00A0» et «\u00A0%2\u00A0» sont le même appareil\u00A0: une "
                          "voie par appareil")
        .arg(first, second);
}

QString tooManyLanes(int count, int most)
{
    return QStringLiteral("%1 ports donnés, %2 au plus").arg(count).arg(most);
}

QString noPortOffered()
{
    return QStringLiteral("aucun port ne s'ouvre (COM 1 à COM 8)\u00A0; indiquez-en un avec "
                          "--port");
}

QString closeWhileRunningTitle() { return QStringLiteral("Tests en cours"); }

QString closeWhileRunning(int running)
{
    return running == 1
               ? QStringLiteral("Un test est en cours. L'arrêter (sorties coupées, verdict "
                                "INTERROMPU) et fermer le poste\u202F?")
               : QStringLiteral("%1 tests sont en cours. Les arrêter (sorties coupées, verdict "
                                "INTERROMPU) et fermer le poste\u202F?")
                     .arg(running);
}

QString stopAndClose() { return QStringLiteral("Arrêter et fermer"); }
QString keepRunning() { return QStringLiteral("Continuer les tests"); }

} // namespace orvix9::stationtexts
