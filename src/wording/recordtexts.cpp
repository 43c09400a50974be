/*
 * Words the French sentences about test records: refused identities, the local SQLite history, its
 * listing and the PostgreSQL results database. The functions are pure and decide nothing beyond
 * the wording; callers pass counts, verdicts and error codes. Many results are fragments meant to
 * be nested: sqliteReason() yields a cause that fits the reason of historyCannotOpen() or
 * historyNotStored(), and the database errors fit runKeptForLater(). Such causes start in lower
 * case and carry no final full stop.
 */
#include "recordtexts.h"

#include "wording/filetexts.h"

#include <QStringList>

namespace orvix9::recordtexts {

namespace {

QString identityName(Identity what)
{
    // The option is named beside each identity so that the user knows what to correct. The empty
    // return after the switch is reached only by a value outside the enum.
    switch (what) {
    case Identity::Serial:
        return QStringLiteral("numéro de série (--serial)");
    case Identity::Operator:
        return QStringLiteral("nom de l'opérateur (--operator)");
    case Identity::Station:
        return QStringLiteral("nom du poste (--station)");
    }
    return {};
}

// A code point as a reader finds it in a character table: "U+0009".
QString codePoint(char32_t c)
{
    // Four digits are a minimum, not a limit: 0x1B gives "U+001B" and 0x1F600 gives "U+1F600". The
    // cast selects the integer form of arg(), which takes a base; toUpper() then raises the
    // hexadecimal letters.
    return QStringLiteral("U+%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0')).toUpper();
}

} // namespace

// The last three parameters depend on the fault: length and maxLength are read for TooLong,
// control for ControlCharacter. Their values do not matter otherwise.
QString identityRefused(Identity what, IdentityFault fault, int length, int maxLength,
                        char32_t control)
{
    QString why;
    switch (fault) {
    case IdentityFault::Empty:
        why = QStringLiteral("il est vide");
        break;
    case IdentityFault::TooLong:
        why = QStringLiteral("il a %1 caractères, %2 au plus").arg(length).arg(maxLength);
        break;
    case IdentityFault::ControlCharacter:
        why = QStringLiteral("il contient un caractère de contrôle (%1)").arg(codePoint(control));
        break;
    }
    return QStringLiteral("%1 refusé\u00A0: %2").arg(identityName(what), why);
}

QString serialRequired()
{
    return QStringLiteral("ce poste exige un numéro de série (--require-serial)\u202F: "
                          "donnez celui de l'unité avec --serial");
}

// driverText is shown for a corrupt database and for codes with no sentence of their own;
// busyTimeoutSeconds serves the busy and locked cases alone and must be the wait really applied,
// since the text states it as a fact.
QString sqliteReason(int resultCode, const QString &driverText, int busyTimeoutSeconds)
{
    // SQLite's primary result codes, which do not change between versions;
    // an extended code holds its primary one in its low byte.
    switch (resultCode & 0xff) {
    case 3:  // SQLITE_PERM
    case 23: // SQLITE_AUTH
        return QStringLiteral("accès refusé");
    case 5: // SQLITE_BUSY
    case 6: // SQLITE_LOCKED
        return QStringLiteral("occupé par un autre programme depuis plus de %1 s")
            .arg(busyTimeoutSeconds);
    // Extended codes land here too: 1032 & 0xff is 8, so that variant of a read-only failure gets
    // the same sentence.
    case 8: // SQLITE_READONLY
        return QStringLiteral("en lecture seule (fichier ou dossier protégé en écriture)");
    case 11: // SQLITE_CORRUPT
        return QStringLiteral("base abîmée (%1)").arg(driverText);
    case 13: // SQLITE_FULL
        return QStringLiteral("disque plein");
    case 14: // SQLITE_CANTOPEN
        return QStringLiteral("impossible d'ouvrir ou de créer le fichier (dossier absent ou "
                              "protégé en écriture\u202F?)");
    case 26: // SQLITE_NOTADB
        return QStringLiteral("ce n'est pas un historique (pas une base SQLite)");
    default:
        break;
    }
    // The full code is printed, not its low byte, so the detail survives: 778 has primary code 10,
    // which has no case above, and is shown as 778. Empty parentheses are avoided when the driver
    // said nothing.
    if (driverText.isEmpty())
        return QStringLiteral("erreur SQLite n°\u00A0%1").arg(resultCode);
    return QStringLiteral("erreur SQLite n°\u00A0%1 (%2)").arg(resultCode).arg(driverText);
}

QString sqliteDriverMissing()
{
    return QStringLiteral("le pilote SQLite de Qt (QSQLITE) n'est pas installé sur ce poste");
}

QString cannotMakeFolder(const QString &folder)
{
    return QStringLiteral("impossible de créer le dossier «\u00A0%1\u00A0»").arg(folder);
}

// The sentence is borrowed from the file texts, so a history and a sequence that are not ordinary
// files are refused in the same words.
QString notARegularFile() { return wording::notOrdinaryFile(); }

QString historyCannotOpen(const QString &path, const QString &reason)
{
    // Both strings go into one arg() call, which fills the markers in a single pass: a path
    // containing "%2" is left as it is.
    return QStringLiteral("impossible d'ouvrir l'historique «\u00A0%1\u00A0»\u00A0: %2")
        .arg(path, reason);
}

QString historyNotStored(const QString &path, const QString &reason)
{
    return QStringLiteral("passage non enregistré dans l'historique «\u00A0%1\u00A0»\u00A0: %2")
        .arg(path, reason);
}

QString historyTooNew(int version, int known)
{
    // version is the schema found in the file and known the one this program handles; swapping
    // them would reverse the message.
    return QStringLiteral("historique d'une version plus récente d'orvix9-test (schéma %1, "
                          "celui-ci connaît le %2)")
        .arg(version)
        .arg(known);
}

QString historyAbsent(const QString &path)
{
    return QStringLiteral(
               "Aucun passage enregistré sur ce poste (pas d'historique «\u00A0%1\u00A0»)")
        .arg(path);
}

QString historyHeading(const QString &serial, int shown, const QString &path)
{
    // An empty serial means the listing is not limited to one unit, the same convention as in
    // historyNone().
    const QString which = serial.isEmpty()
                              ? QStringLiteral("Derniers passages")
                              : QStringLiteral("Derniers passages de l'unité %1").arg(serial);
    return QStringLiteral("%1 (%2, historique «\u00A0%3\u00A0»)\u00A0:")
        .arg(which)
        .arg(shown)
        .arg(path);
}

QString historyNone(const QString &serial)
{
    if (serial.isEmpty())
        return QStringLiteral("Aucun passage enregistré sur ce poste");
    return QStringLiteral("Aucun passage enregistré pour l'unité %1").arg(serial);
}

QString historyRun(const QString &when, const QString &serial, int attempt, const QString &verdict,
                   const QString &station, const QString &operatorName, const QString &sequenceName)
{
    // The fields keep a fixed order and are separated by two spaces. A missing serial gets a
    // placeholder, so the attempt number never follows the date directly, whereas a missing
    // operator is simply left out.
    QStringList parts{when, serial.isEmpty() ? QStringLiteral("(sans numéro)") : serial,
                      QStringLiteral("essai %1").arg(attempt), verdictWord(verdict),
                      QStringLiteral("poste %1").arg(station)};
    if (!operatorName.isEmpty())
        parts << QStringLiteral("opérateur %1").arg(operatorName);
    parts << QStringLiteral("séquence «\u00A0%1\u00A0»").arg(sequenceName);
    return QStringLiteral("  ") + parts.join(QStringLiteral("  "));
}

QString verdictWord(const QString &verdict)
{
    // The comparison is exact and case-sensitive. Any value other than "passed" and "failed", an
    // empty one included, reads as interrupted, so a new verdict needs its own test here.
    if (verdict == QLatin1String("passed"))
        return QStringLiteral("RÉUSSITE");
    if (verdict == QLatin1String("failed"))
        return QStringLiteral("ÉCHEC");
    return QStringLiteral("INTERROMPU");
}

QString firstPassYield(int units, int firstPass)
{
    // With no unit there is no rate: the division below would be 0.0 / 0, which is not a number.
    if (units == 0)
        return QStringLiteral("Rendement au premier passage\u00A0: aucune unité avec un numéro de "
                              "série");
    // 100.0 comes first so that the whole calculation is in floating point: 7 of 8 units give
    // 87.5, where 7 / 8 in integers would give 0.
    const double percent = 100.0 * firstPass / units;
    // QString::number() writes a point in any locale, so it is replaced to give "87,5". The bare
    // percent sign after %1 is no marker, as no digit follows it.
    return QStringLiteral(
               "Rendement au premier passage du poste\u00A0: %1\u00A0% (%2 unités sur %3 "
               "réussies du premier coup)")
        .arg(QString::number(percent, 'f', 1).replace(u'.', u','))
        .arg(firstPass)
        .arg(units);
}

QString historyOneSerial()
{
    return QStringLiteral("un seul numéro de série après --history-show");
}

QString resultsDbMissing()
{
    return QStringLiteral(
        "aucune base de résultats\u00A0: donnez-la avec --results-db ou la variable "
        "ORVIX9_RESULTS_DB");
}

QString passwordFile()
{
#ifdef Q_OS_WIN
    // %APPDATA%, like the tilde in the other branch, is shown for the user to read; nothing
    // expands it here, so this is not a path to open.
    return QStringLiteral("%APPDATA%\\postgresql\\pgpass.conf");
#else
    return QStringLiteral("~/.pgpass");
#endif
}

QString resultsDbPassword()
{
    // The address is not a parameter, so the message cannot repeat the password it complains about
    // on a screen or in a log.
    return QStringLiteral("l'adresse de la base de résultats contient un mot de passe\u202F: "
                          "mettez-le dans %1 ou dans la variable PGPASSWORD, jamais dans "
                          "l'adresse")
        .arg(passwordFile());
}

QString resultsDbBadAddress(const QString &why)
{
    return QStringLiteral("adresse de la base de résultats illisible\u00A0: %1").arg(why);
}

QString resultsDbNotSqlUrl()
{
    // "elle" refers to the address, so this text needs a sentence before it that names it, such as
    // resultsDbBadAddress(), whose reason it can be.
    return QStringLiteral("elle doit commencer par postgresql:// (par exemple "
                          "postgresql://ligne@serveur/production)");
}

QString resultsDbBadParameter(const QString &name)
{
    return QStringLiteral("paramètre «\u00A0%1\u00A0» non pris en charge").arg(name);
}

QString resultsDbNoDriver()
{
    return QStringLiteral("le pilote PostgreSQL de Qt (QPSQL) n'est pas installé sur ce poste");
}

QString resultsDbUnreachable(const QString &reason)
{
    return QStringLiteral("base de résultats injoignable (%1)").arg(reason);
}

QString resultsDbRefused(const QString &reason)
{
    return QStringLiteral("la base de résultats a refusé le passage (%1)").arg(reason);
}

QString runKeptForLater(const QString &reason)
{
    // The cause comes first, for instance the text of resultsDbUnreachable(), then what becomes of
    // the run. Use it only once the run has really been kept, because the user is told it will be
    // sent later.
    return QStringLiteral("%1\u202F; passage gardé sur ce poste, envoyé au prochain passage ou par "
                          "orvix9-test --send-pending")
        .arg(reason);
}

QString pendingSent(int sent, int left)
{
    // The remainder is mentioned only when there is one: 3 sent and 2 left give "3 passage(s)
    // envoyé(s) à la base de résultats, 2 encore en attente".
    QString text = QStringLiteral("%1 passage(s) envoyé(s) à la base de résultats").arg(sent);
    if (left > 0)
        text += QStringLiteral(", %1 encore en attente").arg(left);
    return text;
}

QString nothingPending() { return QStringLiteral("Aucun passage en attente d'envoi"); }

} // namespace orvix9::recordtexts
