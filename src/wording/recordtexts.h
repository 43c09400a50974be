#pragma once

#include <QString>

// The French sentences about the records of a production test: who tested
// which unit, the station's history and the line's database.
namespace orvix9::recordtexts {

enum class Identity { Serial, Operator, Station };
enum class IdentityFault { Empty, TooLong, ControlCharacter };

// "numéro de série (--serial) refusé : il a 70 caractères, 64 au plus"
QString identityRefused(Identity what, IdentityFault fault, int length, int maxLength,
                        char32_t control);
QString serialRequired();

// Why SQLite could not do it, from its result code; the driver's own words
// are added when they say more.
QString sqliteReason(int resultCode, const QString &driverText, int busyTimeoutSeconds);
QString sqliteDriverMissing();
QString cannotMakeFolder(const QString &folder);
QString notARegularFile();
QString historyCannotOpen(const QString &path, const QString &reason);
QString historyNotStored(const QString &path, const QString &reason);
QString historyTooNew(int version, int known);
QString historyAbsent(const QString &path);

// orvix9-test --history-show
QString historyHeading(const QString &serial, int shown, const QString &path);
QString historyNone(const QString &serial);
QString historyRun(const QString &when, const QString &serial, int attempt, const QString &verdict,
                   const QString &station, const QString &operatorName,
                   const QString &sequenceName);
QString verdictWord(const QString &verdict);
QString firstPassYield(int units, int firstPass);

QString historyOneSerial();

QString resultsDbPassword();
// Where libpq looks for passwords on this system, as a user writes it.
QString passwordFile();
QString resultsDbMissing();
QString resultsDbBadAddress(const QString &why);
QString resultsDbNotSqlUrl();
QString resultsDbBadParameter(const QString &name);
QString resultsDbNoDriver();
QString resultsDbUnreachable(const QString &reason);
QString resultsDbRefused(const QString &reason);
QString runKeptForLater(const QString &reason);
QString pendingSent(int sent, int left);
QString nothingPending();

} // namespace orvix9::recordtexts
