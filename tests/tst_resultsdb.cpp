#include "support/postgresserver.h"
#include "support/simulatorprocess.h"
#include "support/testrun.h"

#include "records/history.h"
#include "records/resultsdb.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace orvix9;

namespace {

const QByteArray Sequence = R"({"name": "Sortie 1", "steps": [
    {"name": "Sortie 1", "set": {"outputs": [1], "none": true}},
    {"name": "Entrée 1", "expect": {"inputs": [1]}}]})";

std::optional<records::RunRecord> readRecord(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return records::fromJson(file.readAll());
}

} // namespace

class ResultsDbTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void addressesAreReadOrRefused_data();
    void addressesAreReadOrRefused();
    void runsArriveOnceWithTheirSteps();
    void aServerThatIsDownGetsTheRunsWhenItComesBack();
    void aSendCutHalfWayIsMadeAgain_data();
    void aSendCutHalfWayIsMadeAgain();
    void twoStationsAtOnce();
    void passwordsComeOnlyFromPgpassOrTheEnvironment_data();
    void passwordsComeOnlyFromPgpassOrTheEnvironment();

private:
    void needServer();
    // A database of its own for the test, the tables not made yet; its
    // address for orvix9-test.
    QString newDatabase();
    QProcessEnvironment environment(bool password = true) const;
    // A run of the short sequence against a simulator that passes and is
    // sent; its record.
    std::optional<records::RunRecord> runOnce(const QString &url, const QString &serial,
                                              const QString &history);
    // One statement on the test's own connection to the current database,
    // the first column of its first row.
    QVariant central(const QString &statement);

    QTemporaryDir m_dir;
    PostgresServer m_server;
    bool m_up = false;
    QString m_database;
    int m_files = 0;
};

void ResultsDbTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Readable by the server's user, for the socket's folder is that user's.
    QFile sequence(m_dir.filePath(QStringLiteral("sequence.json")));
    QVERIFY(sequence.open(QIODevice::WriteOnly));
    sequence.write(Sequence);
    m_up = m_server.start();
}

void ResultsDbTest::cleanup()
{
    if (!m_database.isEmpty() && QSqlDatabase::contains(m_database)) {
        QSqlDatabase::database(m_database, false).close();
        QSqlDatabase::removeDatabase(m_database);
    }
    m_database.clear();
}

void ResultsDbTest::needServer()
{
    if (!m_up)
        QSKIP(qPrintable(QStringLiteral("no PostgreSQL here: ") + m_server.problem()));
}

QString ResultsDbTest::newDatabase()
{
    static int count = 0;
    const QString name = QStringLiteral("production%1").arg(++count);
    if (!m_server.createDatabase(name))
        return {};
    m_database = name;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setHostName(m_server.socketFolder());
    db.setUserName(PostgresServer::user());
    db.setPassword(PostgresServer::password());
    db.setDatabaseName(name);
    return m_server.url(name);
}

QVariant ResultsDbTest::central(const QString &statement)
{
    QSqlDatabase db = QSqlDatabase::database(m_database);
    QSqlQuery query(db);
    if (!query.exec(statement)) {
        qWarning() << statement << query.lastError().text();
        return {};
    }
    return query.next() ? query.value(0) : QVariant(true);
}

QProcessEnvironment ResultsDbTest::environment(bool password) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
    environment.remove(QStringLiteral("ORVIX9_RESULTS_DB"));
    environment.remove(QStringLiteral("PGPASSFILE"));
    // No ~/.pgpass but the test's own.
    environment.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
    if (password)
        environment.insert(QStringLiteral("PGPASSWORD"), PostgresServer::password());
    else
        environment.remove(QStringLiteral("PGPASSWORD"));
    return environment;
}

std::optional<records::RunRecord> ResultsDbTest::runOnce(const QString &url, const QString &serial,
                                                         const QString &history)
{
    SimulatorProcess simulator({"--no-stdin"});
    if (!simulator.start())
        return std::nullopt;
    const QString record = m_dir.filePath(QStringLiteral("record%1.json").arg(++m_files));
    TestRun run({"--port", simulator.path(), "--results-db", url, "--history", history, "--serial",
                 serial, "--record", record, m_dir.filePath(QStringLiteral("sequence.json"))},
                environment());
    // A warning is a run that did not go.
    if (!run.waitForEnd() || run.exitCode() != 0 || !run.errors().isEmpty()) {
        qWarning() << run.output() << run.errors();
        return std::nullopt;
    }
    return readRecord(record);
}

void ResultsDbTest::addressesAreReadOrRefused_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("keywords");
    QTest::addColumn<QString>("refusal");

    QTest::newRow("host, user and database")
        << "postgresql://ligne@db.example/production"
        << QStringList{"host='db.example'", "dbname='production'", "user='ligne'",
                       "connect_timeout='10'", "application_name='orvix9-test'"}
        << "";
    QTest::newRow("a socket folder, percent-encoded")
        << "postgresql://ligne@/production?host=/run/ligne%20pg"
        << QStringList{"host='/run/ligne pg'", "dbname='production'"} << "";
    QTest::newRow("a port and SSL options")
        << "postgres://db.example:5433/prod?sslmode=verify-full&sslrootcert=/etc/ssl/ligne.pem"
        << QStringList{"port='5433'", "sslmode='verify-full'", "sslrootcert='/etc/ssl/ligne.pem'"}
        << "";
    QTest::newRow("IPv6") << "postgresql://[::1]:5432/p" << QStringList{"host='::1'", "port='5432'"}
                          << "";
    QTest::newRow("a quote in a name")
        << "postgresql://o%27brien@db/p" << QStringList{"user='o\\'brien'"} << "";
    QTest::newRow("a password after the user") << "postgresql://ligne:s3cret@db.example/production"
                                               << QStringList{} << "contient un mot de passe";
    QTest::newRow("an empty password after the user")
        << "postgresql://ligne:@db.example/production" << QStringList{}
        << "contient un mot de passe";
    QTest::newRow("a password among the parameters")
        << "postgresql://db.example/production?sslmode=require&password=s3cret" << QStringList{}
        << "contient un mot de passe";
    QTest::newRow("another kind of database") << "mysql://db.example/production" << QStringList{}
                                              << "elle doit commencer par postgresql://";
    QTest::newRow("a parameter libpq does not have")
        << "postgresql://db.example/p?ssl-mode=require" << QStringList{}
        << "paramètre «\u00A0ssl-mode\u00A0» non pris en charge";
}

void ResultsDbTest::addressesAreReadOrRefused()
{
    QFETCH(QString, url);
    QFETCH(QStringList, keywords);
    QFETCH(QString, refusal);

    QString error;
    const std::optional<records::ResultsDbAddress> address =
        records::parseResultsDbUrl(url, &error);
    if (!refusal.isEmpty()) {
        QVERIFY(!address);
        QVERIFY2(error.contains(refusal), qPrintable(error));
        QVERIFY(!error.contains(QStringLiteral("s3cret")));
        return;
    }
    QVERIFY2(address, qPrintable(error));
    for (const QString &keyword : keywords)
        QVERIFY2(address->keywords.contains(keyword), qPrintable(address->keywords.join(u' ')));
}

void ResultsDbTest::runsArriveOnceWithTheirSteps()
{
    needServer();
    const QString url = newDatabase();
    QVERIFY2(!url.isEmpty(), qPrintable(m_server.problem()));
    const QString history = m_dir.filePath(QStringLiteral("arrive.sqlite"));
    const auto first = runOnce(url, QStringLiteral("SN-1"), history);
    const auto second = runOnce(url, QStringLiteral("SN-1"), history);
    QVERIFY(first && second);

    QCOMPARE(central("SELECT count(*) FROM runs").toInt(), 2);
    QCOMPARE(central("SELECT count(*) FROM steps").toInt(), 4);
    QSqlQuery row(QSqlDatabase::database(m_database));
    QVERIFY(row.exec(
        QStringLiteral(
            "SELECT serial, station, attempt, verdict, exit_code, sequence_name, sequence_sha256, "
            "started_at, program_version FROM runs WHERE run_id = '%1'")
            .arg(records::runIdText(second->runId))));
    QVERIFY(row.next());
    QCOMPARE(row.value(0).toString(), "SN-1");
    QCOMPARE(row.value(1).toString(), second->station);
    QCOMPARE(row.value(2).toInt(), 2);
    QCOMPARE(row.value(3).toString(), "passed");
    QCOMPARE(row.value(4).toInt(), 0);
    QCOMPARE(row.value(5).toString(), "Sortie 1");
    QCOMPARE(row.value(6).toString(), second->sequenceSha256);
    QCOMPARE(row.value(7).toDateTime(), second->startedAt);
    QCOMPARE(row.value(8).toString(), second->programVersion);
    QCOMPARE(
        central(QStringLiteral("SELECT string_agg(name || ':' || verdict, ',' ORDER BY number) "
                               "FROM steps WHERE run_id = '%1'")
                    .arg(records::runIdText(second->runId)))
            .toString(),
        QStringLiteral("Sortie 1:passed,Entrée 1:passed"));

    // Nothing left to send, and sending again sends nothing twice.
    TestRun again({"--results-db", url, "--history", history, "--send-pending"}, environment());
    QVERIFY(again.waitForEnd());
    QCOMPARE(again.exitCode(), 0);
    QCOMPARE(again.output().trimmed(), QStringLiteral("Aucun passage en attente d'envoi"));
    QCOMPARE(central("SELECT count(*) FROM runs").toInt(), 2);
}

void ResultsDbTest::aServerThatIsDownGetsTheRunsWhenItComesBack()
{
    needServer();
    const QString url = newDatabase();
    QVERIFY(!url.isEmpty());
    const QString history = m_dir.filePath(QStringLiteral("outage.sqlite"));
    QList<QUuid> ids;
    const auto before = runOnce(url, QStringLiteral("SN-7"), history);
    QVERIFY(before);
    ids << before->runId;

    QVERIFY(m_server.stop());
    {
        SimulatorProcess simulator({"--no-stdin"});
        QVERIFY(simulator.start());
        const QString record = m_dir.filePath(QStringLiteral("outage.json"));
        TestRun run({"--port", simulator.path(), "--results-db", url, "--history", history,
                     "--serial", "SN-7", "--record", record,
                     m_dir.filePath(QStringLiteral("sequence.json"))},
                    environment());
        QVERIFY(run.waitForEnd());
        // The unit passed, whatever became of the server.
        QCOMPARE(run.exitCode(), 0);
        QVERIFY(run.output().contains(QStringLiteral("Résultat\u00A0: RÉUSSITE")));
        const QStringList warnings = run.errors().split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().startsWith(
                     QStringLiteral("orvix9-test\u00A0: base de résultats injoignable (")),
                 qPrintable(run.errors()));
        QVERIFY2(warnings.first().endsWith(
                     QStringLiteral("\u202F; passage gardé sur ce poste, envoyé au prochain "
                                    "passage ou par orvix9-test --send-pending")),
                 qPrintable(run.errors()));
        const auto kept = readRecord(record);
        QVERIFY(kept);
        ids << kept->runId;
    }
    QVERIFY2(m_server.start(), qPrintable(m_server.problem()));
    QCOMPARE(central("SELECT count(*) FROM runs").toInt(), 1);

    TestRun send({"--results-db", url, "--history", history, "--send-pending"}, environment());
    QVERIFY(send.waitForEnd());
    QCOMPARE(send.exitCode(), 0);
    QCOMPARE(send.output().trimmed(),
             QStringLiteral("1 passage(s) envoyé(s) à la base de résultats"));
    const auto after = runOnce(url, QStringLiteral("SN-7"), history);
    QVERIFY(after);
    ids << after->runId;

    // Three runs, each once, in the order of their attempts.
    QCOMPARE(central("SELECT count(*) FROM runs").toInt(), 3);
    QCOMPARE(central("SELECT count(*) FROM steps").toInt(), 6);
    QCOMPARE(central("SELECT string_agg(run_id::text || '/' || attempt, ',' ORDER BY attempt) "
                     "FROM runs")
                 .toString(),
             QStringLiteral("%1/1,%2/2,%3/3")
                 .arg(records::runIdText(ids[0]), records::runIdText(ids[1]),
                      records::runIdText(ids[2])));
}

void ResultsDbTest::aSendCutHalfWayIsMadeAgain_data()
{
    QTest::addColumn<bool>("serverHadIt");

    // Killed while the server held its steps back: the server drops the
    // half-sent run.
    QTest::newRow("cut before the server had it") << false;
    // Killed after the server took it and before the station marked it
    // sent: it goes again, and the server keeps the first.
    QTest::newRow("cut after the server had it") << true;
}

void ResultsDbTest::aSendCutHalfWayIsMadeAgain()
{
    QFETCH(bool, serverHadIt);
    needServer();
    const QString url = newDatabase();
    QVERIFY(!url.isEmpty());
    const QString history = m_dir.filePath(QStringLiteral("cut%1.sqlite").arg(serverHadIt));
    // The tables made by a first run.
    QVERIFY(runOnce(url, QStringLiteral("SN-0"), history));
    QUuid cut;
    if (serverHadIt) {
        const auto sent = runOnce(url, QStringLiteral("SN-3"), history);
        QVERIFY(sent);
        cut = sent->runId;
        // As if the station had stopped before it could mark the run sent.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("mark"));
        db.setDatabaseName(history);
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec(QStringLiteral("UPDATE runs SET sent = 0 WHERE run_id = '%1'")
                                       .arg(records::runIdText(cut))));
        db.close();
    } else {
        // The steps held back by a lock of the test's own, so that the run
        // goes in and its steps wait.
        QSqlDatabase lock =
            QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("lock"));
        lock.setHostName(m_server.socketFolder());
        lock.setUserName(PostgresServer::user());
        lock.setPassword(PostgresServer::password());
        lock.setDatabaseName(m_database);
        QVERIFY(lock.open());
        QVERIFY(lock.transaction());
        QVERIFY(QSqlQuery(lock).exec(QStringLiteral("LOCK TABLE steps IN ACCESS EXCLUSIVE MODE")));

        SimulatorProcess simulator({"--no-stdin"});
        QVERIFY(simulator.start());
        const QString record = m_dir.filePath(QStringLiteral("cut.json"));
        TestRun run({"--port", simulator.path(), "--results-db", url, "--history", history,
                     "--serial", "SN-3", "--record", record,
                     m_dir.filePath(QStringLiteral("sequence.json"))},
                    environment());
        QTRY_VERIFY_WITH_TIMEOUT(
            central("SELECT count(*) FROM pg_locks WHERE NOT granted").toInt() > 0, 60000);
        const auto waiting = readRecord(record);
        QVERIFY(waiting);
        cut = waiting->runId;
        run.signal(SIGKILL);
        QVERIFY(run.waitForEnd());
        QVERIFY(lock.commit());
        lock.close();
        // The server ends the dead station's session, and its half run with it.
        QTRY_COMPARE_WITH_TIMEOUT(
            central("SELECT count(*) FROM pg_stat_activity WHERE application_name = 'orvix9-test'")
                .toInt(),
            0, 60000);
        QCOMPARE(central(QStringLiteral("SELECT count(*) FROM runs WHERE run_id = '%1'")
                             .arg(records::runIdText(cut)))
                     .toInt(),
                 0);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("lock"));
    QSqlDatabase::removeDatabase(QStringLiteral("mark"));

    TestRun send({"--results-db", url, "--history", history, "--send-pending"}, environment());
    QVERIFY(send.waitForEnd());
    QCOMPARE(send.exitCode(), 0);
    QCOMPARE(send.output().trimmed(),
             QStringLiteral("1 passage(s) envoyé(s) à la base de résultats"));
    QCOMPARE(central(QStringLiteral("SELECT count(*) FROM runs WHERE run_id = '%1'")
                         .arg(records::runIdText(cut)))
                 .toInt(),
             1);
    QCOMPARE(central(QStringLiteral("SELECT count(*) FROM steps WHERE run_id = '%1'")
                         .arg(records::runIdText(cut)))
                 .toInt(),
             2);
    QCOMPARE(central("SELECT count(*) FROM runs").toInt(), 2);
}

void ResultsDbTest::twoStationsAtOnce()
{
    needServer();
    // The tables not made yet: both stations find them missing.
    const QString url = newDatabase();
    QVERIFY(!url.isEmpty());
    SimulatorProcess first({"--no-stdin"});
    SimulatorProcess second({"--no-stdin"});
    QVERIFY(first.start() && second.start());
    const QString sequence = m_dir.filePath(QStringLiteral("sequence.json"));
    TestRun a({"--port", first.path(), "--results-db", url, "--station", "poste-A", "--history",
               m_dir.filePath(QStringLiteral("a.sqlite")), "--serial", "SN-A", sequence},
              environment());
    TestRun b({"--port", second.path(), "--results-db", url, "--station", "poste-B", "--history",
               m_dir.filePath(QStringLiteral("b.sqlite")), "--serial", "SN-B", sequence},
              environment());
    QVERIFY(a.waitForEnd() && b.waitForEnd());
    QCOMPARE(a.exitCode(), 0);
    QCOMPARE(b.exitCode(), 0);
    QVERIFY2(a.errors().isEmpty(), qPrintable(a.errors()));
    QVERIFY2(b.errors().isEmpty(), qPrintable(b.errors()));
    QCOMPARE(central("SELECT string_agg(station || ':' || serial, ',' ORDER BY station) FROM runs")
                 .toString(),
             QStringLiteral("poste-A:SN-A,poste-B:SN-B"));
}

void ResultsDbTest::passwordsComeOnlyFromPgpassOrTheEnvironment_data()
{
    QTest::addColumn<bool>("environmentPassword");
    QTest::addColumn<bool>("pgpass");
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<QString>("warning");

    QTest::newRow("PGPASSWORD") << true << false << ""
                                << "";
    QTest::newRow("~/.pgpass") << false << true << ""
                               << "";
    QTest::newRow("neither") << false << false << ""
                             << "password";
    // libpq leaves SSL out on a Unix socket, the only way to this server:
    // what shows that the address's SSL options reach libpq is libpq
    // refusing one it does not know.
    QTest::newRow("SSL options go to libpq") << true << false << "&sslmode=bogus"
                                             << "invalid sslmode value";
}

void ResultsDbTest::passwordsComeOnlyFromPgpassOrTheEnvironment()
{
    QFETCH(bool, environmentPassword);
    QFETCH(bool, pgpass);
    QFETCH(QString, parameters);
    QFETCH(QString, warning);
    needServer();
    const QString url = newDatabase();
    QVERIFY(!url.isEmpty());

    const QString home = m_dir.filePath(QStringLiteral("home"));
    QDir(home).removeRecursively();
    QVERIFY(QDir().mkpath(home));
    if (pgpass) {
        QFile file(home + QStringLiteral("/.pgpass"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("*:*:*:%1:%2\n")
                       .arg(PostgresServer::user(), PostgresServer::password())
                       .toUtf8());
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    }
    SimulatorProcess simulator({"--no-stdin"});
    QVERIFY(simulator.start());
    TestRun run({"--port", simulator.path(), "--results-db", url + parameters, "--history",
                 m_dir.filePath(QStringLiteral("password.sqlite")),
                 m_dir.filePath(QStringLiteral("sequence.json"))},
                environment(environmentPassword));
    QVERIFY(run.waitForEnd());
    QDir(home).removeRecursively();
    QCOMPARE(run.exitCode(), 0);
    QVERIFY(!run.output().contains(PostgresServer::password()));
    QVERIFY(!run.errors().contains(PostgresServer::password()));
    if (warning.isEmpty()) {
        QVERIFY2(run.errors().isEmpty(), qPrintable(run.errors()));
        QCOMPARE(central("SELECT count(*) FROM runs").toInt(), 1);
    } else {
        QVERIFY2(run.errors().contains(QStringLiteral("passage gardé sur ce poste")),
                 qPrintable(run.errors()));
        QVERIFY2(run.errors().contains(warning), qPrintable(run.errors()));
    }
}

QTEST_GUILESS_MAIN(ResultsDbTest)
#include "tst_resultsdb.moc"
