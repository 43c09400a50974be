/*
 * Keeps runs and their steps in an SQLite file, through a Qt connection owned by each History.
 * open() comes first: for writing it prepares the journal mode and the tables, for reading it just
 * checks the version. store() adds a run with its steps in one transaction and numbers the
 * attempt; the queries read runs back, and pending() with markSent() works through those whose
 * sent flag is still 0. Failures come back as false or nullopt, with a text in the caller's
 * string.
 */
#include "history.h"

#include "wording/recordtexts.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThread>
#include <QVariant>

namespace orvix9::records {

namespace {

// Run in order, and only on a file whose user_version is 0: a file that already has its tables
// does not get a statement added here.
const char *const Schema[] = {
    R"(CREATE TABLE runs (
        run_id TEXT PRIMARY KEY NOT NULL,
        serial TEXT NOT NULL,
        operator TEXT NOT NULL,
        station TEXT NOT NULL,
        sequence_name TEXT NOT NULL,
        sequence_sha256 TEXT NOT NULL,
        program_version TEXT NOT NULL,
        port TEXT NOT NULL,
        started_at TEXT NOT NULL,
        ended_at TEXT NOT NULL,
        verdict TEXT NOT NULL,
        exit_code INTEGER NOT NULL,
        attempt INTEGER NOT NULL,
        sent INTEGER NOT NULL DEFAULT 0))",
    R"(CREATE TABLE steps (
        run_id TEXT NOT NULL REFERENCES runs (run_id) ON DELETE CASCADE,
        number INTEGER NOT NULL,
        name TEXT NOT NULL,
        verdict TEXT NOT NULL,
        elapsed_ms INTEGER NOT NULL,
        failures TEXT NOT NULL,
        PRIMARY KEY (run_id, number)))",
    "CREATE INDEX runs_by_serial ON runs (serial, started_at)",
    "CREATE INDEX runs_by_time ON runs (started_at)",
    // What is left to send, and the first attempts the yield is taken from,
    // found without reading the whole table.
    "CREATE INDEX runs_unsent ON runs (sent) WHERE sent = 0",
    "CREATE INDEX runs_first_attempts ON runs (attempt, serial, verdict)",
};

// The order is a contract: readRun() takes the values by position, 0 to 12, and store() binds
// thirteen values in the same order. The sent column is left out, as it is not part of a
// RunRecord.
const QString RunColumns = QStringLiteral(
    "run_id, serial, operator, station, sequence_name, sequence_sha256, program_version, port, "
    "started_at, ended_at, verdict, exit_code, attempt");

// The query must stand on a row. The steps are not read here; pending() adds them itself.
RunRecord readRun(const QSqlQuery &query)
{
    RunRecord run;
    run.runId = QUuid::fromString(query.value(0).toString());
    run.serial = query.value(1).toString();
    run.operatorName = query.value(2).toString();
    run.station = query.value(3).toString();
    run.sequenceName = query.value(4).toString();
    run.sequenceSha256 = query.value(5).toString();
    run.programVersion = query.value(6).toString();
    run.port = query.value(7).toString();
    run.startedAt = fromIsoTime(query.value(8).toString());
    run.endedAt = fromIsoTime(query.value(9).toString());
    // A verdict name this program does not know reads as an error, so it can never pass for a
    // success.
    run.verdict = verdictFromName(query.value(10).toString()).value_or(Verdict::Error);
    run.exitCode = query.value(11).toInt();
    run.attempt = query.value(12).toInt();
    return run;
}

} // namespace

History::History()
    : m_connection(QStringLiteral("history-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

History::~History()
{
    // There is no connection when open() was never called or failed before adding one. The handle
    // from database() is a temporary, gone before removeDatabase(), which must not find one in
    // use.
    if (QSqlDatabase::contains(m_connection)) {
        database().close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

QString History::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/orvix9-panel/historique.sqlite");
}

namespace {

// SQLite's busy and locked results; an extended code holds its primary one
// in its low byte.
bool isBusy(const QSqlError &error)
{
    // For example 517, a busy result in its extended form, is 0x205 and gives 5. A code that is
    // not a number gives 0, which is not busy.
    const int code = error.nativeErrorCode().toInt() & 0xff;
    return code == 5 || code == 6;
}

} // namespace

// With false, Qt hands out the connection as it is and does not try to open it by itself.
QSqlDatabase History::database() const { return QSqlDatabase::database(m_connection, false); }

QString History::reason(const QSqlError &error) const
{
    return recordtexts::sqliteReason(error.nativeErrorCode().toInt(), error.databaseText(),
                                     BusyTimeoutMs / 1000);
}

// Returns false in every case, so callers can report and leave in one statement. The message must
// not be null. Failed reads use the same wording as a failed open.
bool History::fail(const QSqlError &error, QString *message, bool storing)
{
    *message = storing ? recordtexts::historyNotStored(m_path, reason(error))
                       : recordtexts::historyCannotOpen(m_path, reason(error));
    return false;
}

bool History::open(const QString &path, QString *error, Mode mode)
{
    // Set before anything can fail, as fail() names this path.
    m_path = path;
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        *error = recordtexts::historyCannotOpen(path, recordtexts::sqliteDriverMissing());
        return false;
    }
    const QFileInfo file(path);
    // A reader creates nothing: a missing folder or file makes its db.open() fail further down.
    if (mode == Mode::Write && !QDir().mkpath(file.absolutePath())) {
        *error = recordtexts::historyCannotOpen(path,
                                                recordtexts::cannotMakeFolder(file.absolutePath()));
        return false;
    }
    if (file.exists() && !file.isFile()) {
        *error = recordtexts::historyCannotOpen(path, recordtexts::notARegularFile());
        return false;
    }
    // Added only once the path has been checked, so the returns above leave no connection behind.
    // Opening again on the same object replaces the earlier connection.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(path);
    // Qt reads these options when the database is opened; set afterwards they would have no
    // effect.
    db.setConnectOptions(
        QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1%2")
            .arg(BusyTimeoutMs)
            .arg(mode == Mode::Read ? QStringLiteral(";QSQLITE_OPEN_READONLY") : QString()));
    if (!db.open())
        return fail(db.lastError(), error);
    QSqlQuery query(db);
    if (mode == Mode::Read) {
        // SQLite puts off reading the file until the first statement, so one that is not a
        // database is found out here rather than by db.open().
        if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
            return fail(query.lastError(), error);
        if (query.value(0).toInt() > SchemaVersion) {
            *error = recordtexts::historyCannotOpen(
                path, recordtexts::historyTooNew(query.value(0).toInt(), SchemaVersion));
            return false;
        }
        return true;
    }
    // Readers never wait for a writer, and writers queue behind each other
    // for the busy timeout instead of failing at once. The mode stays with
    // the file.
    // The switch takes the whole file for an instant, and SQLite refuses it
    // at once, without the busy timeout, when another run is making or
    // switching the same new file: it is asked again until one of them has
    // switched it, or for as long as a busy file is waited for.
    const QDeadlineTimer switching(BusyTimeoutMs);
    // Stands before BEGIN because SQLite cannot switch to WAL inside a transaction.
    for (;;) {
        // Asking first spares a file already in WAL the switch and the lock it takes.
        if (!query.exec(QStringLiteral("PRAGMA journal_mode")) || !query.next())
            return fail(query.lastError(), error);
        if (query.value(0).toString() == QLatin1String("wal"))
            break;
        // The row just read keeps its statement active, and an active read would stand in the way
        // of the switch.
        query.finish();
        // A file system that cannot share the log keeps the mode it had,
        // without an error: the history works without it.
        if (query.exec(QStringLiteral("PRAGMA journal_mode = WAL")))
            break;
        // Only a busy file is worth another try; any other error would come back the same.
        if (!isBusy(query.lastError()) || switching.hasExpired())
            return fail(query.lastError(), error);
        QThread::msleep(5);
    }
    query.finish();
    // Taking the writer's lock proves, before the run, that the run can be
    // kept: a read-only file or folder fails here, not at the end.
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return fail(query.lastError(), error);
    // The error is taken from the failed query before this runs, and ROLLBACK goes through a query
    // of its own, so the text reports the first failure and not the rollback's outcome.
    const auto rollBack = [&](const QSqlError &why) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return fail(why, error);
    };
    // Read under the writer's lock: when two programs open a new file together, the second waits
    // at BEGIN, then finds the version already set and skips the tables.
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return rollBack(query.lastError());
    const int version = query.value(0).toInt();
    query.finish();
    if (version > SchemaVersion) {
        // Not an SQL error, so rollBack() has no reason to word; the lock still has to be given
        // back.
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        *error = recordtexts::historyCannotOpen(path,
                                                recordtexts::historyTooNew(version, SchemaVersion));
        return false;
    }
    // Tables and version are committed together. If a statement fails, the rollback leaves the
    // file at version 0 without tables, and the next open starts afresh.
    if (version == 0) {
        for (const char *statement : Schema) {
            if (!query.exec(QString::fromUtf8(statement)))
                return rollBack(query.lastError());
        }
        if (!query.exec(QStringLiteral("PRAGMA user_version = %1").arg(SchemaVersion)))
            return rollBack(query.lastError());
    }
    // Also needed when nothing was created, to release the writer's lock.
    if (!query.exec(QStringLiteral("COMMIT")))
        return rollBack(query.lastError());
    return true;
}

bool History::store(RunRecord &record, QString *error)
{
    QSqlDatabase db = database();
    QSqlQuery query(db);
    // The lock is taken before the runs are counted: with a plain BEGIN, two programs could count
    // the same runs and give the same attempt number twice.
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return fail(query.lastError(), error, true);
    const auto rollBack = [&](const QSqlError &why) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return fail(why, error, true);
    };
    // Written into the caller's record, even if storing then fails. A run without a serial has
    // nothing to be counted against and stays at 1.
    record.attempt = 1;
    if (!record.serial.isEmpty()) {
        query.prepare(QStringLiteral("SELECT count(*) FROM runs WHERE serial = ?"));
        query.addBindValue(record.serial);
        if (!query.exec() || !query.next())
            return rollBack(query.lastError());
        // Counts runs of any verdict and station: two earlier ones make this the third attempt.
        record.attempt = query.value(0).toInt() + 1;
    }
    // The closing 0 marks the run as unsent, which is how pending() finds it.
    query.prepare(QStringLiteral("INSERT INTO runs (%1, sent) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)")
                      .arg(RunColumns));
    for (const QVariant &value : runRow(record))
        query.addBindValue(value);
    // The run goes in before its steps, which refer to it. A run_id already stored breaks the
    // primary key and ends in the rollback.
    if (!query.exec())
        return rollBack(query.lastError());
    // Prepared once and run for each step; Qt starts binding from the first placeholder again
    // after each exec().
    query.prepare(QStringLiteral("INSERT INTO steps (run_id, number, name, verdict, elapsed_ms, "
                                 "failures) VALUES (?, ?, ?, ?, ?, ?)"));
    for (const StepRecord &step : record.steps) {
        for (const QVariant &value : stepRow(record, step))
            query.addBindValue(value);
        // One failed step takes back the run as well, so a run is never kept with part of its
        // steps.
        if (!query.exec())
            return rollBack(query.lastError());
    }
    query.finish();
    if (!query.exec(QStringLiteral("COMMIT")))
        return rollBack(query.lastError());
    return true;
}

// An empty serial or station means no filter on it. The runs come without their steps. Finding
// none gives an empty list; nullopt is for errors.
std::optional<QList<RunRecord>> History::lastRuns(const QString &serial, int count, QString *error,
                                                  const QString &station)
{
    QStringList conditions;
    if (!serial.isEmpty())
        conditions << QStringLiteral("serial=?");
    if (!station.isEmpty())
        conditions << QStringLiteral("station=?");
    QSqlQuery query(database());
    query.setForwardOnly(true);
    // Sorted by rowid, so by the order of storing and not by started_at: a station's clock set
    // wrong does not move its runs.
    query.prepare(QStringLiteral("SELECT %1 FROM runs %2 ORDER BY rowid DESC LIMIT ?")
                      .arg(RunColumns, conditions.isEmpty()
                                           ? QString()
                                           : QStringLiteral("WHERE ") +
                                                 conditions.join(QStringLiteral(" AND "))));
    // The values must be bound in the order the conditions were added above: serial, station, then
    // the limit.
    if (!serial.isEmpty())
        query.addBindValue(serial);
    if (!station.isEmpty())
        query.addBindValue(station);
    // SQLite takes a negative limit as no limit.
    query.addBindValue(count);
    if (!query.exec()) {
        fail(query.lastError(), error);
        return std::nullopt;
    }
    QList<RunRecord> runs;
    while (query.next())
        runs << readRun(query);
    return runs;
}

std::optional<History::Yield> History::firstPassYield(QString *error, const QString &station,
                                                      const QDateTime &since)
{
    // Each piece starts with AND because it is appended to a WHERE that already has its fixed
    // conditions.
    QString conditions;
    if (!station.isEmpty())
        conditions += QStringLiteral(" AND station=?");
    // Every time is kept in one shape with its offset: the text sorts as the
    // time does within a day of one offset.
    if (since.isValid())
        conditions += QStringLiteral(" AND started_at>=?");
    QSqlQuery query(database());
    // The CASE has no ELSE, so other verdicts give NULL, which count() skips: three first attempts
    // with two passed give 3 and 2. Runs without a serial are left out, as each of them is stored
    // as attempt 1. With no match the query still returns a row, 0 and 0.
    query.prepare(QStringLiteral("SELECT count(*), count(CASE WHEN verdict = 'passed' THEN 1 END) "
                                 "FROM runs WHERE attempt = 1 AND serial <> ''%1")
                      .arg(conditions));
    if (!station.isEmpty())
        query.addBindValue(station);
    if (since.isValid())
        query.addBindValue(isoTime(since));
    if (!query.exec() || !query.next()) {
        fail(query.lastError(), error);
        return std::nullopt;
    }
    return Yield{query.value(0).toInt(), query.value(1).toInt()};
}

std::optional<QList<RunRecord>> History::pending(int count, QString *error)
{
    QSqlDatabase db = database();
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // Oldest first, in the order of storing. Reading does not change the flag: the same runs come
    // back until markSent() is called for them.
    query.prepare(QStringLiteral("SELECT %1 FROM runs WHERE sent = 0 ORDER BY rowid LIMIT ?")
                      .arg(RunColumns));
    query.addBindValue(count);
    if (!query.exec()) {
        fail(query.lastError(), error);
        return std::nullopt;
    }
    QList<RunRecord> runs;
    while (query.next())
        runs << readRun(query);
    // Ends the read of the runs before the steps are queried on the same connection.
    query.finish();
    QSqlQuery steps(db);
    steps.setForwardOnly(true);
    steps.prepare(QStringLiteral("SELECT number, name, verdict, elapsed_ms, failures FROM steps "
                                 "WHERE run_id = ? ORDER BY number"));
    for (RunRecord &run : runs) {
        steps.addBindValue(runIdText(run.runId));
        // An error at any run gives up the whole list, so no run is handed out with its steps
        // missing.
        if (!steps.exec()) {
            fail(steps.lastError(), error);
            return std::nullopt;
        }
        while (steps.next()) {
            StepRecord step;
            step.number = steps.value(0).toInt();
            step.name = steps.value(1).toString();
            step.verdict = verdictFromName(steps.value(2).toString()).value_or(Verdict::Error);
            step.elapsedMs = steps.value(3).toLongLong();
            const QString failures = steps.value(4).toString();
            // Splitting an empty text would give a list with one empty failure, instead of none.
            if (!failures.isEmpty())
                step.failures = failures.split(u'\n');
            run.steps << step;
        }
    }
    return runs;
}

std::optional<int> History::pendingCount(QString *error)
{
    QSqlQuery query(database());
    // A count always yields a row, so nothing pending is 0 and not nullopt.
    if (!query.exec(QStringLiteral("SELECT count(*) FROM runs WHERE sent = 0")) || !query.next()) {
        fail(query.lastError(), error);
        return std::nullopt;
    }
    return query.value(0).toInt();
}

bool History::markSent(const QUuid &runId, QString *error)
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("UPDATE runs SET sent = 1 WHERE run_id = ?"));
    query.addBindValue(runIdText(runId));
    // Succeeds as well when no run has this id or it was already marked, so marking twice does no
    // harm.
    if (!query.exec())
        return fail(query.lastError(), error, true);
    return true;
}

} // namespace orvix9::records
