// What the station's history costs: keeping one run of the loopback
// example's size (36 steps) in a history that already holds 100,000, and
// orvix9-test --history-show for one unit, start-up included.

#include "records/history.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace orvix9::records;

namespace {

// fill() spreads these over 20,000 units, so each unit ends with 100,000 / 20,000 = 5 attempts;
// changing the count changes the attempts per unit.
constexpr int Runs = 100'000;

// The serial is padded to six digits, so unit 7 gives SN-000007, the same form fill() writes. A
// run built here for a unit below 20,000 therefore joins one that already has attempts in the
// history.
RunRecord loopbackRun(int unit)
{
    RunRecord run;
    run.runId = QUuid::createUuid();
    run.serial = QStringLiteral("SN-%1").arg(unit, 6, 10, QLatin1Char('0'));
    run.station = QStringLiteral("poste-1");
    run.sequenceName = QStringLiteral("Boucle");
    run.sequenceSha256 = sha256Hex("{}");
    run.programVersion = QStringLiteral("1.0.0");
    run.port = QStringLiteral("COM 1");
    run.startedAt = QDateTime::currentDateTime();
    run.endedAt = run.startedAt.addMSecs(63);
    run.verdict = Verdict::Passed;
    run.exitCode = 0;
    for (int i = 1; i <= 36; ++i)
        run.steps << StepRecord{i, QStringLiteral("Étape %1").arg(i), Verdict::Passed, 1, {}};
    return run;
}

// Takes its values by copy, so sorting leaves the caller's order alone. The middle index is exact
// for odd counts: 21 values give index 10, 11 give index 5. The vector must not be empty.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// 100,000 runs of 20,000 units, in one transaction: the way they got there
// does not matter to what is measured.
bool fill(const QString &path)
{
    bool filled = false;
    {
        // The inner block destroys the query and this handle before removeDatabase(), which Qt
        // requires: a connection removed while still in use draws a warning and leaves its queries
        // unusable.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(path);
        if (!db.open())
            return false;
        QSqlQuery query(db);
        // Without a transaction SQLite would commit each of the 100,000 inserts by itself, which
        // is far slower.
        db.transaction();
        // No columns are named, so the values must follow the table's own column order, and the
        // seven binds below must follow the order of the placeholders.
        query.prepare(QStringLiteral(
            "INSERT INTO runs VALUES (?, ?, '', 'poste-1', 'Boucle', '', '1.0.0', 'COM 1', ?, ?, "
            "?, ?, ?, 1)"));
        for (int i = 0; i < Runs; ++i) {
            // For example, i = 45,007 gives unit 5,007 and attempt 3.
            const int unit = i % 20'000;
            const int attempt = i / 20'000 + 1;
            // One second apart and all in the past: the first run is 100,000 s old, the last 1 s.
            const QString time = isoTime(QDateTime::currentDateTime().addSecs(i - Runs));
            query.addBindValue(runIdText(QUuid::createUuid()));
            query.addBindValue(QStringLiteral("SN-%1").arg(unit, 6, 10, QLatin1Char('0')));
            query.addBindValue(time);
            query.addBindValue(time);
            // Every tenth unit fails its first attempt and passes the later ones: 2,000 failed
            // runs in all.
            const bool passed = (unit % 10) != 0 || attempt > 1;
            query.addBindValue(passed ? QStringLiteral("passed") : QStringLiteral("failed"));
            query.addBindValue(passed ? 0 : 1);
            query.addBindValue(attempt);
            if (!query.exec())
                return false;
        }
        filled = db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    return filled;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("historique.sqlite"));
    QString error;
    {
        History history;
        // open() has to come first: fill() creates no table and inserts straight into runs.
        if (!history.open(path, &error) || !fill(path)) {
            std::fprintf(stderr, "orvix9_bench_history: %s\n", qPrintable(error));
            return 1;
        }
    }

    // Opening and keeping, as a run does them (the opening before the run,
    // the keeping after it): what recording adds to a run.
    std::vector<double> keeping;
    // A new History each time, so that every sample pays for the opening too.
    for (int i = 0; i < 21; ++i) {
        QElapsedTimer clock;
        clock.start();
        History history;
        RunRecord run = loopbackRun(i);
        if (!history.open(path, &error) || !history.store(run, &error)) {
            std::fprintf(stderr, "orvix9_bench_history: %s\n", qPrintable(error));
            return 1;
        }
        keeping.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }

    std::vector<double> showing;
    for (int i = 0; i < 11; ++i) {
        QElapsedTimer clock;
        // Started before the process is, so that launching and exiting both count.
        clock.start();
        QProcess show;
        show.start(QStringLiteral(ORVIX9_TEST_EXECUTABLE),
                   {"--history", path, "--history-show",
                    QStringLiteral("SN-%1").arg(i * 7, 6, 10, QLatin1Char('0'))});
        // waitForFinished() is also false when the program could not start, so the exit code is
        // read only once it has ended.
        if (!show.waitForFinished(60000) || show.exitCode() != 0) {
            std::fprintf(stderr, "orvix9_bench_history: --history-show failed\n");
            return 1;
        }
        showing.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    std::printf("history of %d runs\n", Runs);
    std::printf("  open and keep one run of 36 steps: median %.1f ms (21 runs)\n", median(keeping));
    std::printf("  orvix9-test --history-show SERIAL, whole process: median %.1f ms (11 runs)\n",
                median(showing));
    return 0;
}
