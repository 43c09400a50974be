/*
 * Words the course and the outcome of a device test in French, then the help of its command line.
 * The functions keep no state and decide nothing about the test: the caller passes the verdicts,
 * counts and delays, and gets text back. Some results are pieces for a larger message:
 * inputsChangedDuringHold() and inputsNotAsExpected() end with a colon, for sentences from
 * inputDiffers() to follow, and bothReasons() joins two reasons into one.
 */
#include "wording/testtexts.h"

#include "wording/recordtexts.h"

namespace orvix9::wording {

namespace {

// "0,063 s": a French reader's decimal comma.
QString seconds(qint64 ms)
{
    // QString::number() writes a point whatever the machine's locale, so replacing it is enough to
    // get the comma. Three decimals keep the exact milliseconds: 63 gives "0,063 s".
    return QString::number(static_cast<double>(ms) / 1000.0, 'f', 3).replace(u'.', u',') +
           QStringLiteral(" s");
}

// Feminine, to agree with "entrée" in inputDiffers().
QString state(bool active) { return active ? QStringLiteral("active") : QStringLiteral("inactive"); }

} // namespace

QStringList stepLines(bool passed, const QString &name, qint64 elapsedMs,
                      const QStringList &failures)
{
    // Both words have seven letters, so with the two spaces after them the step names line up from
    // one step to the next.
    const QString verdict = passed ? QStringLiteral("réussie") : QStringLiteral("ÉCHOUÉE");
    QStringList lines{QStringLiteral("%1  %2 (%3 ms)").arg(verdict, name).arg(elapsedMs)};
    // Under the step's name, past the verdict.
    for (const QString &failure : failures)
        lines << QStringLiteral("           ") + failure;
    return lines;
}

// The counts are printed as given; nothing checks that they add up to `steps`. With 12 steps, 4
// passed, 1 failed, 7 not run and 2500 ms, the line reads "12 étapes : 4 réussies, 1 échouées, 7
// non faites, en 2,500 s".
QString stepCounts(qsizetype steps, int passed, int failed, int notRun, qint64 elapsedMs)
{
    QString counts = QStringLiteral("%1 étapes\u00A0: %2 réussies, %3 échouées")
                         .arg(steps)
                         .arg(passed)
                         .arg(failed);
    if (notRun > 0)
        counts += QStringLiteral(", %1 non faites").arg(notRun);
    return counts + QStringLiteral(", en %1").arg(seconds(elapsedMs));
}

QString testInterrupted(const QString &reason)
{
    return QStringLiteral("Test interrompu\u00A0: %1").arg(reason);
}

QString testVerdict(bool passed)
{
    // The same words as stationtexts::verdictWord() gives for a pass and a failure, but written
    // separately: rewording one leaves the other as it was. A run cut short has no word here;
    // testInterrupted() speaks for it.
    return passed ? QStringLiteral("Résultat\u00A0: RÉUSSITE") : QStringLiteral("Résultat\u00A0: ÉCHEC");
}

QString runHeading(const QString &sequenceName, const QString &portLabel, qsizetype steps)
{
    return QStringLiteral("Séquence «\u00A0%1\u00A0» sur %2, %3 étapes")
        .arg(sequenceName, portLabel)
        .arg(steps);
}

QString inputDiffers(int input, bool expectedActive, bool readActive)
{
    // The number fills %1 first, then one call fills both states, so the expected state always
    // comes before the one read.
    return QStringLiteral("entrée %1\u00A0: attendue %2, lue %3")
        .arg(input)
        .arg(state(expectedActive), state(readActive));
}

QString inputsChangedDuringHold(qint64 afterMs, int holdMs)
{
    return QStringLiteral("les entrées ont changé après %1 ms des %2 ms de maintien demandés\u00A0:")
        .arg(afterMs)
        .arg(holdMs);
}

QString noStatusFromDevice(qint64 elapsedMs)
{
    // The hint about cable and power belongs to this case alone: in noStatusSinceOutputs() the
    // device has already been heard from, so only the delay is given.
    return QStringLiteral("aucune trame d'état reçue de l'appareil en %1 ms\u00A0: l'appareil ne "
                          "répond pas (est-il branché et sous tension\u202F?)")
        .arg(elapsedMs);
}

QString noStatusSinceOutputs(qint64 elapsedMs)
{
    return QStringLiteral("aucune trame d'état reçue dans les %1 ms après l'envoi des sorties")
        .arg(elapsedMs);
}

QString inputsNotAsExpected(qint64 elapsedMs)
{
    return QStringLiteral("entrées différentes de l'attente au bout de %1 ms\u00A0:").arg(elapsedMs);
}

QString lineStalled(int quietMs, qint64 bytesWaiting)
{
    return QStringLiteral("la ligne ne prend plus rien depuis %1 ms (%2 octets en "
                          "attente)\u00A0: l'appareil ne lit plus")
        .arg(quietMs)
        .arg(bytesWaiting);
}

QString stepOutputsNotSent(const QString &why)
{
    return QStringLiteral("sorties de l'étape non envoyées\u00A0: %1").arg(why);
}

QString finalStateNotSent(const QString &why)
{
    return QStringLiteral("sorties non remises à l'état final\u00A0: %1").arg(why);
}

QString deviceNoLongerAnswers() { return QStringLiteral("l'appareil ne répond plus"); }

QString stoppedBySignal() { return QStringLiteral("arrêté par un signal"); }

QString bothReasons(const QString &first, const QString &second)
{
    // With one reason empty, adding the two gives the other without a stray separator; with both
    // empty, the result is empty too.
    if (first.isEmpty() || second.isEmpty())
        return first + second;
    // Joined with + and not through arg(), so percent signs in either reason stay as they are. The
    // narrow no-break space keeps the semicolon from starting a line.
    return first + QStringLiteral("\u202F; ") + second;
}

QString testProgramDescription()
{
    // The exit codes are only described here: a change in what the program returns has to be
    // carried into this sentence by hand.
    return QStringLiteral("Teste un ORVIX 9 selon une séquence (JSON)\u00A0: règle les sorties, "
                          "vérifie les entrées, donne un verdict.\nCode de sortie\u00A0: 0 toutes "
                          "les étapes réussies, 1 une étape échouée, 2 le test n'a pas pu se faire.");
}

// Shares its name with stationtexts::portOptionHelp() but not its meaning: here one port is
// tested, COM1 if none is given, whereas the station takes one option per lane.
QString portOptionHelp()
{
    return QStringLiteral("Le port de l'appareil\u00A0: COM1 à COM8 comme dans le panneau, le chemin "
                          "d'un périphérique, ou l'adresse d'un serveur de ports série, "
                          "tcp://HÔTE:PORT ou rfc2217://HÔTE:PORT (COM1 par défaut).");
}

// The three forms match those portOptionHelp() explains, in the same order.
QString portOptionValue() { return QStringLiteral("COM<n>|chemin|adresse"); }

QString junitOptionHelp()
{
    return QStringLiteral("Écrit le résultat en JUnit XML dans ce fichier.");
}

QString csvOptionHelp()
{
    return QStringLiteral("Écrit toutes les trames dans ce fichier, au format CSV du moniteur de "
                          "trames.");
}

QString fileValue() { return QStringLiteral("fichier"); }

QString sequenceArgumentHelp()
{
    return QStringLiteral("La séquence de test (voir docs/sequences.md).");
}

QString serialOptionHelp()
{
    return QStringLiteral("Le numéro de série de l'unité testée, gardé avec le résultat.");
}

QString serialValue() { return QStringLiteral("numéro"); }

QString operatorOptionHelp() { return QStringLiteral("Le nom de l'opérateur."); }

QString nameValue() { return QStringLiteral("nom"); }

QString stationOptionHelp()
{
    return QStringLiteral("Le nom du poste de test (le nom de la machine par défaut).");
}

QString requireSerialOptionHelp()
{
    return QStringLiteral("Refuse de tester sans numéro de série (postes de ligne).");
}

QString recordOptionHelp()
{
    return QStringLiteral("Écrit le passage (identité, étapes, verdict) en JSON dans ce fichier.");
}

QString historyOptionHelp(const QString &defaultPath)
{
    // The caller supplies the path, so the help needs no change when the default moves.
    return QStringLiteral("L'historique du poste (SQLite)\u00A0; par défaut %1.").arg(defaultPath);
}

QString historyShowOptionHelp()
{
    return QStringLiteral("Montre les derniers passages (tous, ou ceux du numéro de série donné "
                          "après l'option) et le rendement au premier passage, sans appareil.");
}

QString resultsDbOptionHelp()
{
    // The password file's name comes from recordtexts::passwordFile(), so it is not repeated here.
    // ORVIX9_RESULTS_DB and PGPASSWORD are plain text in this sentence, and renaming the first
    // means editing it here too.
    return QStringLiteral("La base de résultats de la ligne (PostgreSQL), par exemple "
                          "postgresql://ligne@serveur/production\u00A0; sinon la variable "
                          "ORVIX9_RESULTS_DB. Mot de passe dans %1 ou PGPASSWORD.")
        .arg(recordtexts::passwordFile());
}

QString sendPendingOptionHelp()
{
    return QStringLiteral("Envoie à la base de résultats les passages qui n'ont pas pu l'être, "
                          "sans appareil.");
}

QString oneSequence(const QString &program)
{
    return QStringLiteral("il faut une séquence, et une seule\u202F; voir %1 --help").arg(program);
}

QString cannotReadSequence(const QString &path, const QString &reason)
{
    // One arg() call for both: a path such as "essai%2.json" is shown whole, not split open to
    // receive the reason.
    return QStringLiteral("impossible de lire «\u00A0%1\u00A0»\u00A0: %2").arg(path, reason);
}

} // namespace orvix9::wording
