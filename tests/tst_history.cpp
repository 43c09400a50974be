/*
 * Puts the run history through its public calls and looks at the SQLite file behind it over a
 * second connection. Runs are built by a local helper and stored, which fills in their attempt
 * number; a separate History object then reads them back, so that the file and not memory gives
 * the answer. The other cases open paths that cannot hold a history, run out of disk space while
 * storing, and let threads race to create one file. Each case makes its own files, so none needs
 * another to have run before it. Cases that need a mounted file system skip when it cannot be had.
 */
#include "support/scratchmount.h"

#include "records/history.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/stat.h>

using namespace orvix9;
using namespace orvix9::records;

namespace {

// Step 1 passes whatever the verdict; step 2 carries the verdict and, unless it is Passed, two
// lines of failure. Two runs made here differ in runId but share the same startedAt, so a test of
// their order cannot be satisfied by sorting on that time. The attempt is left for store() to fill
// in.
RunRecord run(const QString &serial, Verdict verdict)
{
    RunRecord record;
    record.runId = QUuid::createUuid();
    record.serial = serial;
    record.station = QStringLiteral("poste-1");
    record.sequenceName = QStringLiteral("Boucle");
    record.sequenceSha256 = sha256Hex("{}");
    record.programVersion = QStringLiteral("1.0.0");
    record.port = QStringLiteral("COM 1");
    // An offset fixed at 3600 seconds east of UTC, not the machine's own zone, keeps the stored
    // times the same wherever the test runs.
    record.startedAt = QDateTime(QDate(2026, 12, 17), QTime(9, 0), QTimeZone(3600));
    record.endedAt = record.startedAt.addSecs(2);
    record.verdict = verdict;
    record.exitCode = verdict == Verdict::Passed ? 0 : 1;
    record.steps = {{1, QStringLiteral("Sortie 1"), Verdict::Passed, 3, {}},
                    {2, QStringLiteral("Entrée 1"), verdict, 1000,
                     verdict == Verdict::Passed
                         ? QStringList{}
                         : QStringList{QStringLiteral("entrées différentes\u00A0:"),
                                       QStringLiteral("entrée 1\u00A0: attendue active, lue "
                                                      "inactive")}}};
    return record;
}

// The file as anyone else sees it: one statement on a connection of the
// test's own, the first column of its answer.
QVariant sql(const QString &path, const QString &statement)
{
    // Stays an invalid QVariant when the file cannot be opened or the statement fails.
    QVariant answer;
    {
        // Lives in a block of its own: the connection and its query must both be gone before
        // removeDatabase(), or Qt warns that the connection is still in use.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(statement) && query.next())
                answer = query.value(0);
            else if (query.isActive())
                answer = true;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return answer;
}

// The table's name goes into the text because SQL cannot bind it as a value. A failed query
// converts to 0, so callers should expect a count above 0 if failure is to show.
int rows(const QString &path, const QString &table)
{
    return sql(path, QStringLiteral("SELECT count(*) FROM %1").arg(table)).toInt();
}

} // namespace

class HistoryTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void runsAreKeptWholeAndCountedPerSerial();
    void anUnusableHistoryIsRefusedNamingTheFile_data();
    void anUnusableHistoryIsRefusedNamingTheFile();
    void aFullDiskLosesNoRunAndSaysSo();
    void runsStartedTogetherAllOpenANewHistory();

private:
    QTemporaryDir m_dir;
};

void HistoryTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Skipping here, in initTestCase(), skips every test of the class.
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        QSKIP("Qt's SQLite driver is not installed (libqt6sql6-sqlite)");
}

void HistoryTest::runsAreKeptWholeAndCountedPerSerial()
{
    // In a folder that does not exist yet, as on a new station.
    const QString path = m_dir.filePath(QStringLiteral("new/station/historique.sqlite"));
    // Chosen for the counts checked below: SN-2 comes back after a failure, and two runs have no
    // serial.
    QList<RunRecord> stored{run("SN-1", Verdict::Passed), run("SN-2", Verdict::Failed),
                            run("SN-2", Verdict::Passed), run("", Verdict::Passed),
                            run("SN-3", Verdict::Error),  run("", Verdict::Failed)};
    {
        // This History is destroyed at the end of the block, before the file is opened again for
        // reading.
        History history;
        QString error;
        QVERIFY2(history.open(path, &error), qPrintable(error));
        for (RunRecord &record : stored)
            QVERIFY2(history.store(record, &error), qPrintable(error));
    }
    QList<int> attempts;
    for (const RunRecord &record : stored)
        attempts << record.attempt;
    // Only the second run of SN-2 gets 2. The two runs without a serial both get 1: an empty
    // serial is not counted as one unit coming back.
    QCOMPARE(attempts, (QList<int>{1, 1, 2, 1, 1, 1}));

    // Read again by another connection, as the next run or --history-show
    // reads it.
    History history;
    QString error;
    QVERIFY2(history.open(path, &error, History::Mode::Read), qPrintable(error));
    const auto sn2 = history.lastRuns(QStringLiteral("SN-2"), 10, &error);
    QVERIFY2(sn2, qPrintable(error));
    QCOMPARE(sn2->size(), 2);
    // The newest comes first: stored[2] is the second run of SN-2, and stored[1], its failure,
    // follows.
    QCOMPARE(sn2->at(0).runId, stored[2].runId);
    QCOMPARE(sn2->at(0).attempt, 2);
    QCOMPARE(sn2->at(1).verdict, Verdict::Failed);
    QCOMPARE(sn2->at(1).startedAt, stored[1].startedAt);
    // An empty serial asks for runs of any unit: of the six stored, the limit lets four through.
    // Taken as a serial to match, it would find only two.
    QCOMPARE(history.lastRuns({}, 4, &error)->size(), 4);
    // SN-1 passed at once, SN-2 and SN-3 did not; runs without a serial are
    // no unit anyone can follow.
    const auto yield = history.firstPassYield(&error);
    QVERIFY(yield);
    QCOMPARE(yield->units, 3);
    QCOMPARE(yield->firstPass, 1);

    const auto pending = history.pending(100, &error);
    QVERIFY2(pending, qPrintable(error));
    QCOMPARE(pending->size(), stored.size());
    // Pending runs come in the order they were stored, the reverse of lastRuns(). Comparing
    // through toJson() covers the fields it writes.
    for (int i = 0; i < stored.size(); ++i) {
        QCOMPARE(toJson(pending->at(i)), toJson(stored[i]));
    }
}

void HistoryTest::anUnusableHistoryIsRefusedNamingTheFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");

    QTest::newRow("not a database") << "text"
                                    << "ce n'est pas un historique (pas une base SQLite)";
    QTest::newRow("a folder in its place") << "folder"
                                           << "ce n'est pas un fichier ordinaire";
    QTest::newRow("from a newer program") << "newer"
                                          << "historique d'une version plus récente";
    QTest::newRow("in a read-only folder") << "read-only"
                                           << "impossible d'ouvrir ou de créer";
}

// Each row prepares one kind of bad path, tries to open it, and expects a message made of a common
// opening that names the path and a reason of its own.
void HistoryTest::anUnusableHistoryIsRefusedNamingTheFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);

    QTemporaryDir dir(m_dir.filePath(QStringLiteral("XXXXXX")));
    QString path = dir.filePath(QStringLiteral("historique.sqlite"));
    // Declared after dir, so destroyed before it: the mount object goes first, then the folder
    // that holds its mount point is deleted.
    ScratchMount mount;
    if (kind == QLatin1String("text")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file must have content: SQLite takes an empty one for a new database and would not
        // refuse it.
        file.write(QByteArray("Séquence du poste 3, ne pas effacer\n").repeated(200));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == QLatin1String("newer")) {
        {
            // Let the program make a valid history first, so that the version number is the only
            // thing wrong with it.
            History history;
            QString error;
            QVERIFY(history.open(path, &error));
        }
        sql(path, QStringLiteral("PRAGMA user_version = 2"));
        // sql() reports failure only through its answer, ignored just above; reading the version
        // back proves that it was changed.
        QCOMPARE(sql(path, QStringLiteral("PRAGMA user_version")).toInt(), 2);
    } else if (::geteuid() == 0) {
        // Root writes in any folder whatever its mode; a read-only file
        // system stops it.
        const QString folder = dir.filePath(QStringLiteral("ro"));
        if (!mount.mount(folder, 256, true))
            QSKIP(qPrintable(mount.problem()));
        path = folder + QStringLiteral("/historique.sqlite");
    } else {
        // Without write permission the folder can still be entered, but no file can be created in
        // it.
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    }

    History history;
    QString error;
    const bool opened = history.open(path, &error);
    // Comes before the checks because a failing QVERIFY returns at once, and the temporary folder
    // cannot be emptied without write permission.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!opened);
    QVERIFY2(
        error.startsWith(
            QStringLiteral("impossible d'ouvrir l'historique «\u00A0%1\u00A0»\u00A0: ").arg(path)),
        qPrintable(error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QVERIFY(!error.contains(QStringLiteral("inconnue")));
}

void HistoryTest::aFullDiskLosesNoRunAndSaysSo()
{
    const QString folder = m_dir.filePath(QStringLiteral("full"));
    ScratchMount mount;
    if (!mount.mount(folder, 512))
        QSKIP(qPrintable(mount.problem()));
    const QString path = folder + QStringLiteral("/historique.sqlite");
    History history;
    QString error;
    QVERIFY2(history.open(path, &error), qPrintable(error));
    // Stored while there is room, so that the tables exist and the later failure can only concern
    // the second run.
    RunRecord first = run("SN-1", Verdict::Passed);
    QVERIFY2(history.store(first, &error), qPrintable(error));

    QVERIFY(fillUp(folder));
    // Many steps, long failures: more than any page left over.
    RunRecord big = run("SN-1", Verdict::Failed);
    // Adds 398 steps to the two from run(), each with 200 characters of failure text: 79,600
    // characters in all.
    for (int i = 3; i <= 400; ++i)
        big.steps << StepRecord{
            i, QStringLiteral("Étape %1").arg(i), Verdict::Failed, 1000, {QString(200, u'é')}};
    QVERIFY(!history.store(big, &error));
    QVERIFY2(error.startsWith(
                 QStringLiteral("passage non enregistré dans l'historique «\u00A0%1\u00A0»\u00A0: ")
                     .arg(path)),
             qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral("disque plein")), qPrintable(error));
    // The attempt is set even though nothing was stored: this would have been the second run of
    // SN-1.
    QCOMPARE(big.attempt, 2);

    // Never half a run: the file holds the first, whole, and nothing of the
    // second.
    QVERIFY(QFile::remove(folder + QStringLiteral("/filler")));
    // One run and its two steps; any of the 400 steps of the failed run would raise the second
    // count.
    QCOMPARE(rows(path, QStringLiteral("runs")), 1);
    QCOMPARE(rows(path, QStringLiteral("steps")), 2);
    // And takes the next one once there is room again.
    QVERIFY2(history.store(big, &error), qPrintable(error));
    // Still 2 and not 3: the failed store left nothing behind to be counted, and the same record
    // can be given again.
    QCOMPARE(big.attempt, 2);
}

// Runs that start at the same moment on a station whose history does not
// exist yet all make it, or find it made: none is refused as busy. Each
// file is opened by several threads at once, as many times as it takes a
// race to show; the threads meet before they open.
void HistoryTest::runsStartedTogetherAllOpenANewHistory()
{
    constexpr int Files = 60;
    constexpr int Together = 6;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList refusals;
    std::mutex refused;
    for (int f = 0; f < Files; ++f) {
        const QString path = dir.filePath(QStringLiteral("poste%1.sqlite").arg(f));
        // A latch opens once and cannot be reset, so each file gets a new one. It outlives its
        // threads because they are joined before the loop goes round.
        std::latch ready(Together);
        std::vector<std::thread> runs;
        for (int t = 0; t < Together; ++t) {
            // Each thread builds its own History, as Qt wants a database connection used only in
            // the thread that made it. It is built before the latch, leaving open() alone to race.
            runs.emplace_back([&] {
                History history;
                QString error;
                ready.arrive_and_wait();
                if (!history.open(path, &error)) {
                    // The list is shared by the threads of a file, and QStringList does not
                    // protect itself against simultaneous appends.
                    const std::lock_guard lock(refused);
                    refusals << error;
                }
            });
        }
        for (std::thread &run : runs)
            run.join();
    }
    // Checked here rather than in the threads, where a failing QVERIFY2 would only leave the
    // lambda.
    QVERIFY2(refusals.isEmpty(), qPrintable(refusals.join(u'\n')));
}

QTEST_GUILESS_MAIN(HistoryTest)
#include "tst_history.moc"
