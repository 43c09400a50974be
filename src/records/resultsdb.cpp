/*
 * Copies test runs from a station's local history to a shared PostgreSQL database through Qt's
 * QPSQL driver. The address is first turned into libpq keywords, which the connection object keeps
 * until it connects. Connecting has to come before sending, since it opens the session, limits it
 * and creates the tables if need be. The send loop takes pending runs in batches and marks each
 * one in the history only after the server has committed it.
 */
#include "resultsdb.h"

#include "history.h"
#include "wording/recordtexts.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QVariant>

namespace orvix9::records {

namespace {

// Executed in this order by connect: runs has to exist before steps can refer to it. IF NOT EXISTS
// lets the list run when only one table is missing. The run_id key is what ON CONFLICT in send
// relies on, and received_at is filled by the server.
const char *const CentralSchema[] = {
    R"(CREATE TABLE IF NOT EXISTS runs (
        run_id uuid PRIMARY KEY,
        serial text NOT NULL,
        operator text NOT NULL,
        station text NOT NULL,
        sequence_name text NOT NULL,
        sequence_sha256 text NOT NULL,
        program_version text NOT NULL,
        port text NOT NULL,
        started_at timestamptz NOT NULL,
        ended_at timestamptz NOT NULL,
        verdict text NOT NULL,
        exit_code integer NOT NULL,
        attempt integer NOT NULL,
        received_at timestamptz NOT NULL DEFAULT now()))",
    R"(CREATE TABLE IF NOT EXISTS steps (
        run_id uuid NOT NULL REFERENCES runs (run_id),
        number integer NOT NULL,
        name text NOT NULL,
        verdict text NOT NULL,
        elapsed_ms bigint NOT NULL,
        failures text NOT NULL,
        PRIMARY KEY (run_id, number)))",
    "CREATE INDEX IF NOT EXISTS runs_by_serial ON runs (serial, started_at)",
    "CREATE INDEX IF NOT EXISTS runs_by_station ON runs (station, started_at)",
};

// Any number of ours, the same in every station, so that two stations that
// find the tables missing at the same moment create them one after the other.
constexpr int SchemaLock = 0x6f397265;

// A value as libpq's connection string wants it.
QString quoted(const QString &value)
{
    // Backslashes are doubled before the quotes are escaped; the other way round, the backslash
    // put before a quote would be doubled too. For example a'b\c becomes 'a\'b\\c'.
    QString text = value;
    text.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + text + u'\'';
}

QString decoded(const QString &text) { return QUrl::fromPercentEncoding(text.toUtf8()); }

// The first line of what libpq or the server said, without the hints that
// follow it.
QString firstLine(const QSqlError &error)
{
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    return text.section(u'\n', 0, 0).trimmed();
}

} // namespace

std::optional<ResultsDbAddress> parseResultsDbUrl(const QString &url, QString *error)
{
    static const QRegularExpression scheme(QStringLiteral("^postgres(ql)?://"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch schemeMatch = scheme.match(url);
    if (!schemeMatch.hasMatch()) {
        *error = recordtexts::resultsDbBadAddress(recordtexts::resultsDbNotSqlUrl());
        return std::nullopt;
    }
    QString rest = url.mid(schemeMatch.capturedLength());
    QString queryText;
    // The query is cut off first, so that a slash or an @ inside a parameter is not taken for part
    // of the address.
    if (const qsizetype q = rest.indexOf(u'?'); q >= 0) {
        queryText = rest.mid(q + 1);
        rest.truncate(q);
    }
    QString authority = rest;
    QString database;
    if (const qsizetype slash = rest.indexOf(u'/'); slash >= 0) {
        authority = rest.left(slash);
        database = decoded(rest.mid(slash + 1));
    }
    QString user;
    // The last @ ends the user part. The colon is looked for before decoding: ana:@db1 is refused
    // although its password is empty, while ana%3Ab@db1 is the user ana:b.
    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0) {
        const QString userInfo = authority.left(at);
        authority = authority.mid(at + 1);
        if (userInfo.contains(u':')) {
            *error = recordtexts::resultsDbPassword();
            return std::nullopt;
        }
        user = decoded(userInfo);
    }
    // host[:port], several separated by commas, IPv6 addresses in brackets.
    QStringList hosts;
    // Filled in step with hosts, one entry for each comma-separated part even when it has no port,
    // because libpq pairs the two lists by position.
    QStringList ports;
    if (!authority.isEmpty()) {
        for (const QString &hostPort : authority.split(u',')) {
            QString host = hostPort;
            QString port;
            const qsizetype bracket = hostPort.lastIndexOf(u']');
            const qsizetype colon = hostPort.lastIndexOf(u':');
            // A colon counts as the port separator only after the closing bracket. In [::1]:5433
            // the bracket is at 4 and the last colon at 5, so the port is 5433; in [::1] the last
            // colon is at 2 and belongs to the address.
            if (colon > bracket) {
                host = hostPort.left(colon);
                port = hostPort.mid(colon + 1);
            }
            if (host.startsWith(u'[') && host.endsWith(u']'))
                host = host.mid(1, host.size() - 2);
            hosts << decoded(host);
            ports << port;
        }
    }
    // Empty items stay in the joined lists: db1,db2:5433 gives host db1,db2 and port ,5433, where
    // the empty item means libpq's default port. A list of empty items alone is left out.
    QList<std::pair<QString, QString>> keywords;
    if (std::any_of(hosts.begin(), hosts.end(), [](const QString &h) { return !h.isEmpty(); }))
        keywords.append({QStringLiteral("host"), hosts.join(u',')});
    if (std::any_of(ports.begin(), ports.end(), [](const QString &p) { return !p.isEmpty(); }))
        keywords.append({QStringLiteral("port"), ports.join(u',')});
    if (!database.isEmpty())
        keywords.append({QStringLiteral("dbname"), database});
    if (!user.isEmpty())
        keywords.append({QStringLiteral("user"), user});
    static const QRegularExpression keyword(QStringLiteral("^[a-z_]+$"));
    for (const QString &parameter : queryText.split(u'&', Qt::SkipEmptyParts)) {
        // Cut at the first equals sign only, so options=a=b has the value a=b. Both halves are
        // decoded before the checks, so an encoded spelling of a forbidden name is refused as
        // well.
        const QString name = decoded(parameter.section(u'=', 0, 0));
        const QString value = decoded(parameter.section(u'=', 1));
        if (name == QLatin1String("password")) {
            *error = recordtexts::resultsDbPassword();
            return std::nullopt;
        }
        if (!keyword.match(name).hasMatch()) {
            *error = recordtexts::resultsDbBadAddress(recordtexts::resultsDbBadParameter(name));
            return std::nullopt;
        }
        // The query's host and the others replace those of the address.
        keywords.removeIf([&](const auto &k) { return k.first == name; });
        keywords.append({name, value});
    }
    const auto has = [&](const char *name) {
        return std::any_of(keywords.begin(), keywords.end(),
                           [&](const auto &k) { return k.first == QLatin1String(name); });
    };
    // A server that does not answer holds the station for this long at most.
    if (!has("connect_timeout"))
        keywords.append({QStringLiteral("connect_timeout"), QStringLiteral("10")});
    if (!has("application_name"))
        keywords.append({QStringLiteral("application_name"), QStringLiteral("orvix9-test")});

    ResultsDbAddress address;
    // Runs over every keyword, so a host or database name holding a semicolon is refused too. The
    // message gets the keyword's name, not its value.
    for (const auto &[name, value] : keywords) {
        // Qt turns ";" into the separator of libpq's keywords.
        if (value.contains(u';')) {
            *error = recordtexts::resultsDbBadAddress(recordtexts::resultsDbBadParameter(name));
            return std::nullopt;
        }
        address.keywords << name + u'=' + quoted(value);
    }
    return address;
}

// Qt keeps connections in one table for the process, by name; the fresh UUID keeps two objects
// from replacing each other's.
ResultsDb::ResultsDb(ResultsDbAddress address)
    : m_address(std::move(address)),
      m_connection(QStringLiteral("results-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

ResultsDb::~ResultsDb()
{
    // The name is registered only once connect has got past the driver check. The handle from
    // database() is a temporary, gone before removeDatabase, which warns about handles still in
    // use.
    if (QSqlDatabase::contains(m_connection)) {
        database().close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

bool ResultsDb::driverAvailable()
{
    return QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"));
}

QSqlDatabase ResultsDb::database() const { return QSqlDatabase::database(m_connection, false); }

bool ResultsDb::connect(QString *error)
{
    if (!driverAvailable()) {
        *error = recordtexts::resultsDbNoDriver();
        return false;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connection);
    db.setConnectOptions(m_address.keywords.join(u';'));
    if (!db.open()) {
        *error = recordtexts::resultsDbUnreachable(firstLine(db.lastError()));
        return false;
    }
    // Both settings below belong to the session, so they also hold for the later sends. The
    // timeout is in milliseconds: 30000 is 30 seconds per statement.
    QSqlQuery query(db);
    // A server that takes the connection and then hangs does not hold the
    // station for ever either.
    // The server's notices ("already exists, skipping") would go to the
    // console, where the technician reads the verdict.
    if (!query.exec(QStringLiteral("SET statement_timeout = 30000")) ||
        !query.exec(QStringLiteral("SET client_min_messages = warning"))) {
        *error = recordtexts::resultsDbRefused(firstLine(query.lastError()));
        return false;
    }
    // Created only when missing: a line's user may have no right to create
    // tables in tables made for it.
    if (!query.exec(QStringLiteral(
            "SELECT to_regclass('runs') IS NOT NULL AND to_regclass('steps') IS NOT NULL")) ||
        !query.next()) {
        *error = recordtexts::resultsDbRefused(firstLine(query.lastError()));
        return false;
    }
    if (query.value(0).toBool())
        return true;
    query.finish();
    // Ends the transaction on any failure, which undoes the tables made so far and frees the
    // advisory lock.
    const auto refused = [&](const QSqlError &why) {
        *error = recordtexts::resultsDbRefused(firstLine(why));
        db.rollback();
        return false;
    };
    if (!db.transaction())
        return refused(db.lastError());
    if (!query.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(SchemaLock)))
        return refused(query.lastError());
    // Another station may have made them while this one waited.
    if (!query.exec(QStringLiteral(
            "SELECT to_regclass('runs') IS NOT NULL AND to_regclass('steps') IS NOT NULL")) ||
        !query.next())
        return refused(query.lastError());
    if (query.value(0).toBool())
        return db.commit() || refused(db.lastError());
    query.finish();
    for (const char *statement : CentralSchema) {
        if (!query.exec(QString::fromUtf8(statement)))
            return refused(query.lastError());
    }
    if (!db.commit())
        return refused(db.lastError());
    return true;
}

bool ResultsDb::send(const RunRecord &run, QString *error)
{
    QSqlDatabase db = database();
    const auto refused = [&](const QSqlError &why) {
        *error = recordtexts::resultsDbRefused(firstLine(why));
        db.rollback();
        return false;
    };
    if (!db.transaction())
        return refused(db.lastError());
    QSqlQuery query(db);
    query.prepare(QStringLiteral(
        "INSERT INTO runs (run_id, serial, operator, station, sequence_name, sequence_sha256, "
        "program_version, port, started_at, ended_at, verdict, exit_code, attempt) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (run_id) DO NOTHING"));
    for (const QVariant &value : runRow(run))
        query.addBindValue(value);
    if (!query.exec())
        return refused(query.lastError());
    // Already there: an earlier send reached the server and its answer did
    // not come back. Its steps went in the same transaction.
    if (query.numRowsAffected() == 1) {
        query.prepare(QStringLiteral("INSERT INTO steps (run_id, number, name, verdict, "
                                     "elapsed_ms, failures) VALUES (?, ?, ?, ?, ?, ?)"));
        // One prepared statement serves every step, with its 6 values bound afresh each time. Two
        // steps with the same number break the primary key, and the whole run is rolled back.
        for (const StepRecord &step : run.steps) {
            for (const QVariant &value : stepRow(run, step))
                query.addBindValue(value);
            if (!query.exec())
                return refused(query.lastError());
        }
    }
    query.finish();
    // If the commit succeeds but its answer is lost, this returns false and the run stays pending;
    // the next send then finds its run_id and adds nothing.
    if (!db.commit())
        return refused(db.lastError());
    return true;
}

SendOutcome sendPending(History &history, const ResultsDbAddress &address)
{
    SendOutcome outcome;
    ResultsDb server(address);
    // Counts with a string of its own, so that the reason already in outcome.error is kept.
    const auto left = [&] {
        QString ignored;
        outcome.left = history.pendingCount(&ignored).value_or(0);
        return outcome;
    };
    if (!server.connect(&outcome.error))
        return left();
    constexpr int Batch = 100;
    // Each round asks again from the oldest, with no offset, and relies on markSent taking runs
    // out of what pending returns. With 250 waiting, the rounds get 100, 100 and 50, and the short
    // one ends the loop.
    for (;;) {
        const std::optional<QList<RunRecord>> runs = history.pending(Batch, &outcome.error);
        if (!runs)
            return left();
        for (const RunRecord &run : *runs) {
            // The order matters: a run marked before its commit could be lost, while one committed
            // but not marked is merely sent again. The first failure stops the loop, so later runs
            // do not overtake it.
            if (!server.send(run, &outcome.error) || !history.markSent(run.runId, &outcome.error))
                return left();
            ++outcome.sent;
        }
        if (runs->size() < Batch)
            return left();
    }
}

} // namespace orvix9::records
