#include "testrun/runner.h"
#include "support/bytes.h"
#include "support/pseudoterminal.h"

#include "protocol/trafficrecorder.h"

#include <QTest>
#include <QTimer>

using namespace orvix9;
using namespace orvix9::test;

// orvix9-test's steps in this process, the device on a pseudo-terminal, and
// the runner's clock in the test's hands: its timers may wake when they
// like, a step is judged by what the clock says.

namespace {

constexpr int AskedMs = 300;

struct Rig
{
    explicit Rig(int holdMs)
    {
        Step expect;
        expect.kind = Step::Kind::Expect;
        expect.name = QStringLiteral("Entrée 1");
        expect.mask = 0x01;
        expect.timeoutMs = AskedMs;
        expect.holdMs = holdMs;
        sequence.steps = {expect};
    }

    PseudoTerminal device;
    Sequence sequence;
    std::int64_t now = 0;
    TrafficRecorder frames{[this] { return now; }};
    std::unique_ptr<Runner> runner;

    bool start()
    {
        runner = std::make_unique<Runner>(sequence, [this] { return now; });
        runner->setListener(&frames);
        if (runner->open(device.path()) != SerialPort::OpenResult::Opened)
            return false;
        runner->start();
        return true;
    }
    const StepResult &result() const { return runner->results().first(); }
};

// Turns the event loop until a precise timer of `ms`, started now, has
// fired: a timer of the runner's started before it with no longer a time
// has fired by then.
bool timerHasFired(int ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    bool fired = false;
    QObject::connect(&timer, &QTimer::timeout, [&fired] { fired = true; });
    timer.start(ms);
    return QTest::qWaitFor([&fired] { return fired; }, 60000);
}

} // namespace

class TestRunner : public QObject
{
    Q_OBJECT

private slots:
    void aStepIsNeverJudgedBeforeItsTime_data();
    void aStepIsNeverJudgedBeforeItsTime();
    void measuredTimesAreNeverShortOfTheAskedOnes_data();
    void measuredTimesAreNeverShortOfTheAskedOnes();
};

void TestRunner::aStepIsNeverJudgedBeforeItsTime_data()
{
    QTest::addColumn<int>("holdMs");
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<int>("clockAt");
    QTest::addColumn<QByteArray>("then");
    QTest::addColumn<bool>("passes");
    QTest::addColumn<QString>("says");

    // The runner's timer wakes while the clock says 220 of 300.
    QTest::newRow("a status 80 ms before the timeout")
        << 0 << QByteArray() << AskedMs - 80 << bytes({0x01, 0x01, 0x69}) << true << QString();
    QTest::newRow("an input dropped 10 ms before the hold's end")
        << AskedMs << bytes({0x01, 0x01, 0x69}) << AskedMs - 10 << bytes({0x01, 0x00, 0x69})
        << false << "les entrées ont changé après 290 ms des 300 ms de maintien demandés";
    // Judged late, the time said is the one measured.
    QTest::newRow("no status by the timeout")
        << 0 << QByteArray() << AskedMs + 37 << QByteArray() << false
        << "aucune trame d'état reçue de l'appareil en 337 ms";
}

void TestRunner::aStepIsNeverJudgedBeforeItsTime()
{
    QFETCH(int, holdMs);
    QFETCH(QByteArray, first);
    QFETCH(int, clockAt);
    QFETCH(QByteArray, then);
    QFETCH(bool, passes);
    QFETCH(QString, says);

    Rig rig(holdMs);
    QVERIFY(rig.device.isValid());
    QVERIFY(rig.start());
    if (!first.isEmpty()) {
        QVERIFY(rig.device.write(first));
        QTRY_COMPARE(rig.frames.counters().received, 1);
    }
    rig.now += clockAt;
    QVERIFY(timerHasFired(holdMs > 0 ? holdMs : AskedMs));
    if (!then.isEmpty())
        QVERIFY(rig.device.write(then));

    QTRY_VERIFY(rig.result().outcome != StepResult::Outcome::NotRun);
    QCOMPARE(rig.result().outcome,
             passes ? StepResult::Outcome::Passed : StepResult::Outcome::Failed);
    QCOMPARE(rig.result().elapsedMs, clockAt);
    if (!says.isEmpty())
        QVERIFY2(rig.result().failures.value(0).contains(says),
                 qPrintable(rig.result().failures.join(u'\n')));
}

void TestRunner::measuredTimesAreNeverShortOfTheAskedOnes_data()
{
    QTest::addColumn<int>("holdMs");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<bool>("passes");

    QTest::newRow("a hold") << AskedMs << bytes({0x01, 0x01, 0x69}) << true;
    QTest::newRow("a timeout") << 0 << QByteArray() << false;
}

void TestRunner::measuredTimesAreNeverShortOfTheAskedOnes()
{
    QFETCH(int, holdMs);
    QFETCH(QByteArray, status);
    QFETCH(bool, passes);

    // The machine's own monotonic clock: a slow machine only makes the
    // times longer.
    Rig rig(holdMs);
    QVERIFY(rig.device.isValid());
    rig.runner = std::make_unique<Runner>(rig.sequence);
    QCOMPARE(rig.runner->open(rig.device.path()), SerialPort::OpenResult::Opened);
    rig.runner->start();
    if (!status.isEmpty())
        QVERIFY(rig.device.write(status));

    QTRY_VERIFY_WITH_TIMEOUT(rig.result().outcome != StepResult::Outcome::NotRun, 30000);
    QCOMPARE(rig.result().outcome,
             passes ? StepResult::Outcome::Passed : StepResult::Outcome::Failed);
    QVERIFY(rig.result().elapsedMs >= (holdMs > 0 ? holdMs : AskedMs));
    if (!passes)
        QVERIFY2(rig.result().failures.value(0).contains(
                     QStringLiteral(" %1 ms").arg(rig.result().elapsedMs)),
                 qPrintable(rig.result().failures.join(u'\n')));
}

QTEST_GUILESS_MAIN(TestRunner)
#include "tst_runner.moc"
