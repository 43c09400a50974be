/*
 * Runs the station window against simulated devices on pseudo-terminals and checks what the
 * operator, a screen reader and the run history each get. A test starts its devices, hands their
 * paths to open() with a JSON sequence, then types a serial and Return into a lane. The lanes run
 * from the event loop, so a test waits with QTRY macros until isRunning() drops, and only then
 * reads verdicts, labels and the history. The window, the run keeper, the history and the
 * temporary folder are shared through members, built afresh for a test and torn down in a fixed
 * order.
 */
#include "records/history.h"
#include "station/historypanel.h"
#include "station/lane.h"
#include "station/stationwindow.h"
#include "support/pseudoterminal.h"
#include "support/simulatorprocess.h"
#include "testrun/recording.h"
#include "testrun/sequence.h"
#include "testrun/target.h"
#include "wording/porttexts.h"
#include "wording/stationtexts.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

using namespace orvix9;
using stationtexts::Verdict;

Q_DECLARE_METATYPE(stationtexts::Verdict)

namespace {

// Milliseconds, as the QTRY macros take them. The wait ends as soon as its condition holds, so a
// generous bound costs time only in a run that fails. It must stay below the 120000 ms that
// Waiting allows its second step, or a step timing out could pass for a lost device.
constexpr int Patience = 30000;

// Outputs 2, 3 and 5 in turn, each read back on its input: enough for a stuck
// input and for two crossed wires to show.
const QByteArray Walk = R"({
    "name": "Marche 2-3-5",
    "timeout": 400,
    "steps": [
        { "name": "sortie 2", "set": { "outputs": [2] } },
        { "name": "entrée 2 seule", "expect": { "inputs": [2] } },
        { "name": "sortie 3", "set": { "outputs": [3] } },
        { "name": "entrée 3 seule", "expect": { "inputs": [3] } },
        { "name": "sortie 5", "set": { "outputs": [5] } },
        { "name": "entrée 5 seule", "expect": { "inputs": [5] } },
        { "name": "tout éteint", "set": { "outputs": [] } },
        { "name": "aucune entrée", "expect": { "inputs": [] } }
    ]
})";

// A unit that keeps its lane busy until it answers: a device that never
// does holds the run at the second step.
const QByteArray Waiting = R"({
    "name": "Attente",
    "steps": [
        { "name": "sortie 1", "set": { "outputs": [1] } },
        { "name": "entrée 1", "expect": { "inputs": [1], "timeout": 120000 } }
    ]
})";

// What a screen reader finds under `node`, depth first.
void collect(QAccessibleInterface *node, QList<QAccessibleInterface *> *found)
{
    // The node passed in is not listed itself. A child goes in before its own children, so a group
    // is always found ahead of what it holds.
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface *child = node->child(i);
        // An interface may give null for a child it cannot describe; it is skipped with whatever
        // lies below it.
        if (!child)
            continue;
        *found << child;
        collect(child, found);
    }
}

// The three labels are found by object name, at any depth in the lane. The callers use the pointer
// without a check, so renaming one of these objects in the lane crashes the tests instead of
// failing them.
QLabel *verdictOf(station::Lane *lane) { return lane->findChild<QLabel *>(QStringLiteral("verdict")); }
QLabel *detailsOf(station::Lane *lane) { return lane->findChild<QLabel *>(QStringLiteral("details")); }
QLabel *stateOf(station::Lane *lane) { return lane->findChild<QLabel *>(QStringLiteral("state")); }

// The frames the simulator received, "rx ..." lines.
QStringList received(SimulatorProcess &sim)
{
    // A fresh copy at each call. Inside a QTRY macro the call is repeated, which is how lines that
    // come later are seen. The anchor keeps out lines that merely contain "rx ".
    return sim.lines().filter(QRegularExpression(QStringLiteral("^rx ")));
}

} // namespace

// Qt Test calls init() and cleanup() around every data row, not just every function: two rows of
// one test share neither history nor window, and a serial used in one is a first attempt again in
// the next.
class TestStation : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void faultsInWords_data();
    void faultsInWords();
    void passInOneLaneFailInTheOther_data();
    void passInOneLaneFailInTheOther();
    void returnStartsAndARetestShowsItsAttempt();
    void refused_data();
    void refused();
    void aLostDeviceIsTheStationsErrorAndSparesTheOtherLane();
    void stoppingSwitchesTheOutputsOff_data();
    void stoppingSwitchesTheOutputsOff();
    void fourLanesFitTheScreen();
    void oneDeviceTwiceIsRefused();
    void withoutPortTheLanesAreThePortsOffered();

private:
    // A window over these devices, on the sequence given, its runs kept in
    // the default history under the test's folder.
    station::StationWindow *open(const QByteArray &sequence, const QList<test::Target> &targets);
    // Opens the history anew and drops the one opened before, so the reference holds only until
    // the next call or cleanup().
    records::History &history();
    static void startLane(station::Lane *lane, const QString &serial);

    // Declared in the order of dependence, the folder first: members are destroyed in reverse, so
    // even without cleanup() the history and the window would go before the folder.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<test::RunKeeper> m_keeper;
    std::unique_ptr<station::StationWindow> m_window;
    std::unique_ptr<records::History> m_history;
    QString m_error;
};

void TestStation::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Has to be set before open() and history(), which both go to the default history file: this
    // is what keeps the runs of a test out of the user's own data. The "data" folder does not
    // exist yet at this point.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir->filePath(QStringLiteral("data"))));
}

void TestStation::cleanup()
{
    // The window goes first, as it was built on the keeper. The folder goes last, since its
    // destructor deletes the files that the history and the keeper work on. A test that fails
    // halfway comes through here too, with some of these perhaps still null, which reset()
    // accepts.
    m_window.reset();
    m_history.reset();
    m_keeper.reset();
    m_dir.reset();
}

// Gives null when the sequence does not parse, the keeper cannot be prepared or the window never
// becomes active. It cannot use QVERIFY, which returns without a value, so each caller checks the
// pointer. The window stays owned by m_window: callers must not delete it.
station::StationWindow *TestStation::open(const QByteArray &sequence,
                                          const QList<test::Target> &targets)
{
    station::StationRun run;
    run.sequenceFile = sequence;
    test::SequenceError error;
    std::optional<test::Sequence> parsed = test::parseSequence(sequence, &error);
    if (!parsed)
        return nullptr;
    run.sequence = *parsed;
    run.sequenceName = parsed->name;
    run.operatorName = QStringLiteral("Claire");
    run.station = QStringLiteral("poste-7");
    m_keeper = std::make_unique<test::RunKeeper>();
    QString why;
    // The same default file as orvix9-test's.
    if (!m_keeper->prepare(QString(), QString(), &why))
        return nullptr;
    m_window = std::make_unique<station::StationWindow>(run, targets, *m_keeper);
    m_window->show();
    m_window->activateWindow();
    // Focus and key presses only work as an operator would see them in the active window;
    // QApplication::focusWidget(), compared in several tests, is null while no window of the
    // program is active.
    if (!QTest::qWaitForWindowActive(m_window.get()))
        return nullptr;
    return m_window.get();
}

records::History &TestStation::history()
{
    m_history = std::make_unique<records::History>();
    QString error;
    // Read mode, because the window and its keeper are still alive when the tests look at the
    // runs.
    const bool opened = m_history->open(records::History::defaultPath(), &error,
                                        records::History::Mode::Read);
    // Only a warning, as QVERIFY cannot be used in a function that returns a value. The tests
    // check the result of lastRuns() themselves.
    if (!opened)
        qWarning("%s", qPrintable(error));
    return *m_history;
}

void TestStation::startLane(station::Lane *lane, const QString &serial)
{
    // Types into the field without clearing it, so it counts on the lane having emptied it after
    // the previous run. The key events are delivered before the calls return, which lets a caller
    // check isRunning() on the very next line.
    QLineEdit *field = lane->serialField();
    field->setFocus();
    QTest::keyClicks(field, serial);
    QTest::keyClick(field, Qt::Key_Return);
}

void TestStation::faultsInWords_data()
{
    using M = stationtexts::Mismatch;
    // Each pair is the inputs expected and the inputs read, as masks where bit n-1 stands for
    // input n.
    QTest::addColumn<QList<M>>("mismatches");
    QTest::addColumn<QStringList>("words");
    QTest::newRow("nothing wrong") << QList<M>{} << QStringList{};
    // 0x04 is bit 2, so input 3 was expected and nothing read. In the second pair 0xff against
    // 0xfb lacks the same bit: two mismatches, but input 3 is named once.
    QTest::newRow("one input stuck off")
        << QList<M>{{0x04, 0x00}, {0xff, 0xfb}} << QStringList{QStringLiteral("entrée 3 jamais active")};
    QTest::newRow("two stuck off")
        << QList<M>{{0x04, 0x00}, {0x20, 0x00}}
        << QStringList{QStringLiteral("entrées 3 et 6 jamais actives")};
    // Input 2 expected and 5 read, then 5 expected and 2 read: both directions together make a
    // crossing. The third pair agrees with it: 0x55 is inputs 1, 3, 5 and 7, 0x47 is 1, 2, 3 and
    // 7, so 5 is missing and 2 is there in its place.
    QTest::newRow("crossed wires")
        << QList<M>{{0x02, 0x10}, {0x10, 0x02}, {0x55, 0x47}}
        << QStringList{QStringLiteral("entrées 2 et 5 croisées")};
    // Input 5 lit for 2 once proves no crossing: 5's own step read right.
    QTest::newRow("one way only")
        << QList<M>{{0x02, 0x10}} << QStringList{QStringLiteral("entrée 2 jamais active"),
                                                 QStringLiteral("entrée 5 active à tort")};
    // The order of the words is checked as well: crossings, then inputs never active, then inputs
    // wrongly active. 0x80 is input 8, and 0x41 is bits 0 and 6, inputs 1 and 7. Inputs 2 and 5,
    // explained by the crossing, are not named again.
    QTest::newRow("crossed and stuck")
        << QList<M>{{0x02, 0x10}, {0x10, 0x02}, {0x80, 0x00}, {0x00, 0x41}}
        << QStringList{QStringLiteral("entrées 2 et 5 croisées"),
                       QStringLiteral("entrée 8 jamais active"),
                       QStringLiteral("entrées 1 et 7 actives à tort")};
}

void TestStation::faultsInWords()
{
    QFETCH(QList<stationtexts::Mismatch>, mismatches);
    QFETCH(QStringList, words);
    QCOMPARE(stationtexts::faultsInWords(mismatches), words);
}

void TestStation::passInOneLaneFailInTheOther_data()
{
    // The fault is given as options to the second simulator; the first one runs without any.
    QTest::addColumn<QStringList>("fault");
    QTest::addColumn<QString>("inWords");
    QTest::newRow("input stuck") << QStringList{QStringLiteral("--stuck-input"), QStringLiteral("3")}
                                 << QStringLiteral("entrée 3 jamais active");
    // Walk lights output 2 and, later, output 5, so both directions of the crossing are exercised.
    // With one of them alone the words would be those of the "one way only" row above.
    QTest::newRow("wires crossed")
        << QStringList{QStringLiteral("--swap-inputs"), QStringLiteral("2,5")}
        << QStringLiteral("entrées 2 et 5 croisées");
}

// Two units at once, read back as a screen reader reads them.
void TestStation::passInOneLaneFailInTheOther()
{
    QFETCH(QStringList, fault);
    QFETCH(QString, inWords);
    SimulatorProcess sound;
    SimulatorProcess faulty(fault);
    QVERIFY(sound.start());
    QVERIFY(faulty.start());
    station::StationWindow *window =
        open(Walk, {{QStringLiteral("banc A"), sound.path()}, {QStringLiteral("banc B"), faulty.path()}});
    QVERIFY(window);
    station::Lane *good = window->lanes()[0];
    station::Lane *bad = window->lanes()[1];

    startLane(good, QStringLiteral("SN-GOOD-1"));
    startLane(bad, QStringLiteral("SN-BAD-1"));
    // Nothing has run between the two Returns: both units are under test.
    QVERIFY(good->isRunning());
    QVERIFY(bad->isRunning());
    // One wait for both lanes: the macro runs the event loop that they share, so they advance side
    // by side.
    QTRY_VERIFY_WITH_TIMEOUT(!good->isRunning() && !bad->isRunning(), Patience);
    QCOMPARE(good->verdict(), Verdict::Passed);
    QCOMPARE(bad->verdict(), Verdict::Failed);
    QVERIFY2(detailsOf(bad)->text().contains(inWords), qPrintable(detailsOf(bad)->text()));
    QCOMPARE(verdictOf(good)->text(), QStringLiteral("\u2714 RÉUSSITE"));
    QCOMPARE(verdictOf(bad)->text(), QStringLiteral("\u2718 ÉCHEC"));

    // As AT-SPI shows it: a frame holding one named group per lane, each
    // with its serial field and its verdict by name.
    QAccessibleInterface *frame = QAccessible::queryAccessibleInterface(window);
    QVERIFY(frame);
    QCOMPARE(frame->role(), QAccessible::Window);
    QList<QAccessibleInterface *> all;
    collect(frame, &all);
    QList<QAccessibleInterface *> groups;
    // The tree holds other nodes than the lanes, so a lane is told by its role and by a name that
    // starts with "Voie ".
    for (QAccessibleInterface *node : all) {
        if (node->role() == QAccessible::Grouping &&
            node->text(QAccessible::Name).startsWith(QStringLiteral("Voie ")))
            groups << node;
    }
    QCOMPARE(groups.size(), 2);
    // Indexed like the groups below, so this relies on the lanes coming in the order of the
    // targets: banc A passes, banc B fails.
    const QStringList expected{QStringLiteral("RÉUSSITE"), QStringLiteral("ÉCHEC")};
    for (int i = 0; i < 2; ++i) {
        QVERIFY(groups[i]->text(QAccessible::Name).contains(i == 0 ? QStringLiteral("banc A")
                                                                   : QStringLiteral("banc B")));
        QList<QAccessibleInterface *> inside;
        collect(groups[i], &inside);
        int fields = 0;
        QString verdict;
        // The verdict is sought by the start of its accessible name, where the word comes first:
        // the mark that precedes it on the label, compared above, must not be part of what is read
        // out. An empty string after the loop means that no such node was found.
        for (QAccessibleInterface *node : inside) {
            if (node->role() == QAccessible::EditableText &&
                node->text(QAccessible::Name) == QStringLiteral("Numéro de série"))
                ++fields;
            if (node->role() == QAccessible::StaticText &&
                node->text(QAccessible::Name).startsWith(expected[i]))
                verdict = node->text(QAccessible::Name);
        }
        QCOMPARE(fields, 1);
        QVERIFY2(!verdict.isEmpty(), qPrintable(expected[i]));
        if (i == 1)
            QVERIFY2(verdict.contains(inWords), qPrintable(verdict));
    }

    // Both runs kept, as orvix9-test keeps them.
    const auto runs = history().lastRuns(QString(), 10, &m_error);
    QVERIFY(runs);
    QCOMPARE(runs->size(), 2);
    // Keyed by serial, because two runs side by side may end, and so be kept, in either order.
    QMap<QString, records::Verdict> verdicts;
    for (const records::RunRecord &run : *runs) {
        verdicts[run.serial] = run.verdict;
        QCOMPARE(run.station, QStringLiteral("poste-7"));
        QCOMPARE(run.operatorName, QStringLiteral("Claire"));
        QCOMPARE(run.attempt, 1);
    }
    QCOMPARE(verdicts.value(QStringLiteral("SN-GOOD-1")), records::Verdict::Passed);
    QCOMPARE(verdicts.value(QStringLiteral("SN-BAD-1")), records::Verdict::Failed);
}

void TestStation::returnStartsAndARetestShowsItsAttempt()
{
    // The stuck input makes both runs fail in the same way, so the attempt number is what sets the
    // second apart from the first.
    SimulatorProcess sim(QStringList{QStringLiteral("--stuck-input"), QStringLiteral("5")});
    QVERIFY(sim.start());
    station::StationWindow *window = open(Walk, {{QStringLiteral("banc"), sim.path()}});
    QVERIFY(window);
    station::Lane *lane = window->lanes()[0];
    QListWidget *runs = window->history()->runs();
    QLabel *yield = window->history()->yield();
    // Units tested today, then those that passed at their first attempt: 0 and 0 before any run, 1
    // and 0 after both.
    QCOMPARE(yield->text(), stationtexts::dayYield(0, 0));

    for (int attempt = 1; attempt <= 2; ++attempt) {
        startLane(lane, QStringLiteral("SN-42"));
        QVERIFY(lane->isRunning());
        QVERIFY(lane->serialField()->isReadOnly());
        QTRY_VERIFY_WITH_TIMEOUT(!lane->isRunning(), Patience);
        QCOMPARE(lane->verdict(), Verdict::Failed);
        // Ready for the next unit at once.
        QVERIFY(lane->serialField()->text().isEmpty());
        QVERIFY(!lane->serialField()->isReadOnly());
        QCOMPARE(QApplication::focusWidget(), lane->serialField());
        // The newest run is at the top of the list, so item 0 is the attempt just finished and,
        // after the loop, item 1 is the first attempt.
        QCOMPARE(runs->item(0)->text().contains(stationtexts::attemptWord(attempt)), true);
    }
    QVERIFY2(detailsOf(lane)->text().startsWith(stationtexts::attemptWord(2)),
             qPrintable(detailsOf(lane)->text()));
    QCOMPARE(runs->count(), 2);
    QVERIFY(runs->item(0)->text().contains(QStringLiteral("SN-42")));
    QVERIFY(runs->item(1)->text().contains(stationtexts::attemptWord(1)));
    // One unit today, failed the first time; its retest does not count.
    QCOMPARE(yield->text(), stationtexts::dayYield(1, 0));
}

void TestStation::refused_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<bool>("devicePresent");
    QTest::addColumn<QString>("because");
    QTest::newRow("no serial") << QString() << true << stationtexts::serialMissing();
    // The expected words come from the same rule that names the problem, for the same serial, so
    // rewording the message does not touch this row.
    QTest::newRow("too long") << QString(65, u'7') << true
                              << records::identityProblem(recordtexts::Identity::Serial,
                                                          QString(65, u'7'));
    QTest::newRow("control character")
        << QStringLiteral("SN\t12") << true
        << records::identityProblem(recordtexts::Identity::Serial, QStringLiteral("SN\t12"));
    QTest::newRow("device absent") << QStringLiteral("SN-1") << false
                                   << QStringLiteral("Impossible d'ouvrir");
}

void TestStation::refused()
{
    QFETCH(QString, serial);
    QFETCH(bool, devicePresent);
    QFETCH(QString, because);
    SimulatorProcess sim;
    QVERIFY(sim.start());
    // The folder was made for this row alone, so nothing can exist under that name. The simulator
    // runs in this case as well, which lets the checks at the end be the same for every row.
    const QString path = devicePresent ? sim.path() : m_dir->filePath(QStringLiteral("ttyABSENT"));
    station::StationWindow *window = open(Walk, {{QStringLiteral("banc"), path}});
    QVERIFY(window);
    station::Lane *lane = window->lanes()[0];
    QLineEdit *field = lane->serialField();
    field->setFocus();
    // A tab typed into a field is not a character: put there as a scanner's
    // garbled read would.
    field->setText(serial);
    QTest::keyClick(field, Qt::Key_Return);
    QVERIFY(!lane->isRunning());
    QVERIFY2(stateOf(lane)->text().startsWith(because), qPrintable(stateOf(lane)->text()));
    // No verdict at all, as opposed to a failure or an error: a refused start is not a run.
    QVERIFY(!lane->verdict());
    QCOMPARE(QApplication::focusWidget(), field);
    // Nothing reached the device, nothing was kept.
    QTest::qWait(50);
    QVERIFY(received(sim).isEmpty());
    // Read from the file rather than from the window, so a run kept without being shown would be
    // caught too.
    const auto runs = history().lastRuns(QString(), 10, &m_error);
    QVERIFY(runs);
    QVERIFY(runs->isEmpty());
}

void TestStation::aLostDeviceIsTheStationsErrorAndSparesTheOtherLane()
{
    SimulatorProcess staying;
    // A device that never answers, played here: its terminal's number stays
    // taken once it has gone, so that the lane's tries to reach it again
    // never find another test's terminal under the same name.
    PseudoTerminal going;
    QVERIFY(staying.start());
    QVERIFY(going.isValid());
    station::StationWindow *window =
        open(Waiting, {{QStringLiteral("banc A"), staying.path()}, {QStringLiteral("banc B"), going.path()}});
    QVERIFY(window);
    station::Lane *finishing = window->lanes()[0];
    station::Lane *losing = window->lanes()[1];
    startLane(losing, QStringLiteral("SN-LOST"));
    QVERIFY2(losing->isRunning(), qPrintable(stateOf(losing)->text()));
    // The three bytes are the frame that switches output 1 on. Once they are read, the run has
    // really begun and has only the answer to wait for, so closing the terminal hits a unit under
    // test and not a lane still starting.
    QCOMPARE(going.read(3).size(), 3);
    // Started before the other device is lost, so that both lanes are under test at that moment.
    // This simulator loops output 1 back to input 1, which is what the second step expects.
    startLane(finishing, QStringLiteral("SN-FINE"));
    going.closeMaster();
    // The step itself would wait 120 seconds and Patience is 30, so the run can only end in time
    // because the loss was noticed.
    QTRY_VERIFY_WITH_TIMEOUT(!losing->isRunning(), Patience);
    QTRY_VERIFY_WITH_TIMEOUT(!finishing->isRunning(), Patience);
    QCOMPARE(finishing->verdict(), Verdict::Passed);
    // The unit is not to blame: the station's error, with the port's reason.
    QCOMPARE(losing->verdict(), Verdict::Error);
    QVERIFY(!verdictOf(losing)->text().contains(QStringLiteral("ÉCHEC")));
    QVERIFY2(detailsOf(losing)->text().contains(QStringLiteral("perdue")),
             qPrintable(detailsOf(losing)->text()));
    QVERIFY(detailsOf(losing)->text().contains(stationtexts::restartWhenBack()));

    const auto runs = history().lastRuns(QString(), 10, &m_error);
    QVERIFY(runs);
    QCOMPARE(runs->size(), 2);
    // Told apart by serial, not by position: which of the two runs ends first is not fixed.
    for (const records::RunRecord &run : *runs) {
        QCOMPARE(run.verdict, run.serial == QStringLiteral("SN-LOST") ? records::Verdict::Error
                                                                       : records::Verdict::Passed);
    }
    // The lane takes the next unit; with the device still gone, it says so.
    startLane(losing, QStringLiteral("SN-LOST"));
    // Refused as in the "device absent" row: the lane does not start, and the reason goes to its
    // state label.
    QVERIFY(!losing->isRunning());
    QVERIFY2(stateOf(losing)->text().startsWith(QStringLiteral("Impossible d'ouvrir")),
             qPrintable(stateOf(losing)->text()));
}

void TestStation::stoppingSwitchesTheOutputsOff_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Escape") << QStringLiteral("escape");
    QTest::newRow("Arrêter") << QStringLiteral("button");
    QTest::newRow("closing the window") << QStringLiteral("close");
}

void TestStation::stoppingSwitchesTheOutputsOff()
{
    QFETCH(QString, how);
    // Without loopback nothing ever answers output 1, so the run stays at its second step until
    // the test stops it. The second simulator is there to show that stopping one lane sends
    // nothing to the other.
    SimulatorProcess sim(QStringList{QStringLiteral("--no-loopback")});
    SimulatorProcess idle;
    QVERIFY(sim.start());
    QVERIFY(idle.start());
    station::StationWindow *window =
        open(Waiting, {{QStringLiteral("banc"), sim.path()}, {QStringLiteral("libre"), idle.path()}});
    QVERIFY(window);
    station::Lane *lane = window->lanes()[0];
    startLane(lane, QStringLiteral("SN-STOP"));
    // Stopping before the output is on would prove nothing about switching it off, so the test
    // first waits for the simulator to report it lit.
    QTRY_VERIFY_WITH_TIMEOUT(received(sim).join(u'\n').contains(QStringLiteral("outputs=1")),
                             Patience);
    if (how == QLatin1String("escape")) {
        QTest::keyClick(lane->serialField(), Qt::Key_Escape);
    } else if (how == QLatin1String("button")) {
        lane->findChild<QPushButton *>(QStringLiteral("stop"))->click();
    } else {
        window->close();
        // Asked first: the unit is still under test.
        QVERIFY(window->isVisible());
        QVERIFY(lane->isRunning());
        // Found after close() has returned, so the question must not block in a loop of its own:
        // the test would never get here to answer it.
        auto *question = window->findChild<QMessageBox *>(QStringLiteral("closeQuestion"));
        QVERIFY(question);
        QPushButton *stop = nullptr;
        // The button is chosen by its text, as the order in which a message box lists its buttons
        // depends on the platform. If none matches, stop stays null and the check below ends the
        // test.
        for (QAbstractButton *button : question->buttons()) {
            if (button->text() == stationtexts::stopAndClose())
                stop = qobject_cast<QPushButton *>(button);
        }
        QVERIFY(stop);
        stop->click();
        // The window is hidden, not deleted: m_window still owns it, and the lane is read again
        // below.
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), Patience);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!lane->isRunning(), Patience);
    QCOMPARE(lane->verdict(), Verdict::Interrupted);
    QCOMPARE(verdictOf(lane)->text(), QStringLiteral("\u25A0 INTERROMPU"));
    // The simulator says what it received in its own time.
    QTRY_VERIFY_WITH_TIMEOUT(received(sim).last().contains(QStringLiteral("outputs=-")), Patience);
    // The other lane was never touched.
    QVERIFY(received(idle).isEmpty());
    QVERIFY(!window->lanes()[1]->verdict());
    const auto runs = history().lastRuns(QString(), 10, &m_error);
    QVERIFY(runs);
    QCOMPARE(runs->size(), 1);
    // The lane says interrupted, while the history keeps the same run as an error.
    QCOMPARE(runs->first().verdict, records::Verdict::Error);
}

// Four lanes on a 1280 × 800 screen at 1×, the window's frame and title bar
// taken off: no scroll bar, and the longest verdict whole in its lane.
void TestStation::fourLanesFitTheScreen()
{
    // The devices do not exist and none is started: only the layout is measured, and the window
    // must come up without them. The labels are modelled on real port names, to take up a
    // realistic width.
    QList<test::Target> targets;
    for (int n = 1; n <= 4; ++n)
        targets << test::Target{QStringLiteral("COM %1 (/dev/ttyUSB%2)").arg(n).arg(n - 1),
                                m_dir->filePath(QStringLiteral("absent%1").arg(n))};
    station::StationWindow *window = open(Walk, targets);
    QVERIFY(window);
    window->resize(1280, 800 - 40);
    QTRY_COMPARE(window->size(), QSize(1280, 760));
    auto *area = window->findChild<QScrollArea *>(QStringLiteral("lanes"));
    QVERIFY(area);
    // Retried, because the layout may settle only after the resize has been handled. The scroll
    // bars are looked at once the content fits.
    QTRY_VERIFY(area->widget()->height() <= area->viewport()->height());
    QVERIFY(!area->verticalScrollBar()->isVisible());
    QVERIFY(!area->horizontalScrollBar()->isVisible());
    for (station::Lane *lane : window->lanes()) {
        QLabel *verdict = verdictOf(lane);
        const QFontMetrics metrics(verdict->font());
        // The height of a capital letter in pixels, so the verdict can be read from a distance
        // whatever font the platform supplies.
        QVERIFY2(metrics.capHeight() >= 48, qPrintable(QString::number(metrics.capHeight())));
        // No run takes place: each text is measured in the label's own font against the room
        // inside it, so all four verdicts are covered without having to bring them about.
        for (const Verdict v : {Verdict::Passed, Verdict::Failed, Verdict::Interrupted, Verdict::Error}) {
            const QString text = stationtexts::verdictText(v);
            QVERIFY2(metrics.horizontalAdvance(text) <= verdict->contentsRect().width(),
                     qPrintable(QStringLiteral("%1: %2 > %3")
                                    .arg(text)
                                    .arg(metrics.horizontalAdvance(text))
                                    .arg(verdict->contentsRect().width())));
        }
    }
}

void TestStation::oneDeviceTwiceIsRefused()
{
    SimulatorProcess sim;
    QVERIFY(sim.start());
    const QString link = m_dir->filePath(QStringLiteral("fixture"));
    // A link gives the same terminal a second path. Comparing the two strings would find nothing,
    // so lanesProblem() has to see where the link leads.
    QVERIFY(QFile::link(sim.path(), link));
    const QString problem = station::lanesProblem(
        {{QStringLiteral("A"), sim.path()}, {QStringLiteral("B"), link}});
    QCOMPARE(problem, stationtexts::sameDeviceTwice(QStringLiteral("A"), QStringLiteral("B")));
    // A path that does not exist is no problem here; it is refused later, when its lane is
    // started.
    QVERIFY(station::lanesProblem({{QStringLiteral("A"), sim.path()},
                                   {QStringLiteral("B"), m_dir->filePath(QStringLiteral("x"))}})
                .isEmpty());
}

// COM 2 and COM 5 open, COM 1 names a device that is not there, the rest
// nothing: two lanes, in the port window's order, named as it names them.
void TestStation::withoutPortTheLanesAreThePortsOffered()
{
    PseudoTerminal second;
    PseudoTerminal fifth;
    QVERIFY(second.isValid() && fifth.isValid());
    // The position in the list is the port number: the first entry is COM 1, the empty ones are
    // COM 3 and COM 4.
    pointPortsAt({m_dir->filePath(QStringLiteral("ttyGONE")), second.path(), QString(), QString(),
                  fifth.path()});
    const QList<test::Target> targets = test::offeredTargets();
    // Undone before the first comparison, as one that fails leaves the function at once and the
    // ports would stay pinned for whatever runs next.
    unpinPorts();
    QCOMPARE(targets.size(), 2);
    QCOMPARE(targets[0].path, second.path());
    // The label keeps the port's own number, 2 and 5, and not the lane's place in the window, 1
    // and 2.
    QCOMPARE(targets[0].label, porttexts::portLabel(2, second.path()));
    QCOMPARE(targets[1].path, fifth.path());
    QCOMPARE(targets[1].label, porttexts::portLabel(5, fifth.path()));
}

// Builds a QApplication, which the widgets need, before the tests run.
QTEST_MAIN(TestStation)
#include "tst_station.moc"
