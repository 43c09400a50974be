#include "line/line.h"
#include "line/session.h"
#include "protocol/framereassembler.h"
#include "support/bytes.h"
#include "support/pseudoterminal.h"
#include "support/recordingpanel.h"

#include <QSignalSpy>
#include <QTest>

#include <atomic>

using namespace orvix9;

// The line once a port is chosen, without a window: the device on a
// pseudo-terminal, a recording panel, and a clock the test moves.

namespace {

constexpr int Gap = int(FrameReassembler::ResyncGap.count());

// A panel on which lighting an input stops the program, as a click on the
// close box between two frames would. Used on the line's reader thread.
class StoppingPanel : public RecordingPanel
{
public:
    void SetInput(int unit, int k, bool active) override
    {
        RecordingPanel::SetInput(unit, k, active);
        if (stops)
            stopped = true;
    }

    bool stops = false;
    std::atomic<bool> stopped{false};
};

struct Rig
{
    PseudoTerminal device;
    Declarations declarations;
    RecordingPanel panel;
    // Read on the line's reader thread.
    std::atomic<std::int64_t> now{0};
    Session session{declarations, panel, [this] { return now.load(); }};

    // COM 1 chosen and opened, as the port window leaves it.
    bool open()
    {
        declarations.PortNumber = 1;
        return session.open(device.path(), 1) == SerialPort::OpenResult::Opened;
    }
    const TrafficRecorder::Counters &counters() { return session.recorder().counters(); }
    // The port's life as the record tells it: "opened lost".
    QString portEvents()
    {
        const TrafficRecorder &recorder = session.recorder();
        QStringList events;
        for (std::uint64_t n = recorder.first(); n < recorder.end(); ++n) {
            switch (recorder.at(n).kind) {
            case TrafficEntry::Kind::PortOpened:
                events << QStringLiteral("opened");
                break;
            case TrafficEntry::Kind::PortClosed:
                events << QStringLiteral("closed");
                break;
            case TrafficEntry::Kind::PortLost:
                events << QStringLiteral("lost");
                break;
            default:
                break;
            }
        }
        return events.join(QLatin1Char(' '));
    }
};

} // namespace

class TestSession : public QObject
{
    Q_OBJECT

private slots:
    void aFragmentWaitsUntilTheLineHasBeenQuiet_data();
    void aFragmentWaitsUntilTheLineHasBeenQuiet();
    void aStopDropsTheRestOfWhatCame_data();
    void aStopDropsTheRestOfWhatCame();
    void theRecordFollowsThePortToItsEnd_data();
    void theRecordFollowsThePortToItsEnd();
    void aReconnectionPutsTheBoxesBackOnTheDevice();
    void aStreamIsAnsweredAndRecordedWhole_data();
    void aStreamIsAnsweredAndRecordedWhole();
    void whatAStreamLeftReachesThePanelUnasked_data();
    void whatAStreamLeftReachesThePanelUnasked();
};

void TestSession::aFragmentWaitsUntilTheLineHasBeenQuiet_data()
{
    QTest::addColumn<int>("quietMs");
    QTest::addColumn<QByteArray>("next");
    QTest::addColumn<int>("dropped");
    QTest::addColumn<QByteArray>("inputs");

    // The rest of the frame comes as the gap ends: the frame is whole.
    QTest::newRow("rest within the gap") << Gap << bytes({0x69}) << 0 << QByteArray("bRbbbbbb");
    // The line fell quiet first: the fragment goes, and the next frame
    // stands on its own.
    QTest::newRow("next frame after a quiet line")
        << Gap + 1 << bytes({0x01, 0x04, 0x69}) << 2 << QByteArray("bbRbbbbb");
}

void TestSession::aFragmentWaitsUntilTheLineHasBeenQuiet()
{
    QFETCH(int, quietMs);
    QFETCH(QByteArray, next);
    QFETCH(int, dropped);
    QFETCH(QByteArray, inputs);

    Rig line;
    QVERIFY(line.device.isValid());
    QVERIFY(line.open());
    // A status and two bytes of the next in one write, so that both are
    // read before the clock moves on.
    QVERIFY(line.device.write(bytes({0x01, 0x01, 0x69, 0x01, 0x02})));
    QTRY_COMPARE(line.counters().received, 1);
    line.now += quietMs;
    // Nothing more comes: the session looks at the line by itself.
    if (dropped > 0)
        QTRY_COMPARE(line.counters().droppedBytes, dropped);

    QVERIFY(line.device.write(next));
    QTRY_COMPARE(line.counters().received, 2);
    // The frame is recorded before it is shown, and the two reach the panel's
    // thread as they come.
    QTRY_COMPARE(line.panel.inputColours(), inputs);
    QCOMPARE(line.counters().droppedBytes, dropped);
}

void TestSession::aStopDropsTheRestOfWhatCame_data()
{
    QTest::addColumn<bool>("stops");
    QTest::addColumn<int>("received");
    QTest::addColumn<QByteArray>("answer");

    QTest::newRow("running") << false << 2 << bytes({0x02, 0x00, 0x69});
    // Neither the rest of the block nor a later read is handled.
    QTest::newRow("stopped by the status") << true << 1 << QByteArray();
}

void TestSession::aStopDropsTheRestOfWhatCame()
{
    QFETCH(bool, stops);
    QFETCH(int, received);
    QFETCH(QByteArray, answer);

    // The line as the session reads it, on a thread of its own, told of the
    // stop as the session tells it: through its Listening function.
    PseudoTerminal device;
    LastFrame lastFrame;
    StoppingPanel panel;
    panel.stops = stops;
    TrafficRecorder recorder{steadyClock};
    Line line(lastFrame, panel, [&panel] { return !panel.stopped; });
    line.setReading(Line::Reading::OffThread);
    line.setListener(&recorder);
    QCOMPARE(line.open(device.path()), SerialPort::OpenResult::Opened);
    // A status, then a request for unit 0's outputs, in one read.
    QVERIFY(device.write(bytes({0x01, 0x01, 0x69, 0x00, 0x00, 0x69})));
    if (!answer.isEmpty())
        QCOMPARE(device.read(int(answer.size())), answer);
    if (stops)
        QTRY_VERIFY(panel.stopped.load());
    line.close();
    // The reader has stopped: what it recorded is all there is.
    QCOMPARE(recorder.counters().received, received);
    QCOMPARE(device.readAvailable(), QByteArray());
}

void TestSession::theRecordFollowsThePortToItsEnd_data()
{
    QTest::addColumn<bool>("deviceGoes");
    QTest::addColumn<bool>("stopFirst");
    QTest::addColumn<QString>("events");

    QTest::newRow("closed by the program, twice") << false << false << "opened closed";
    // The port closed itself before telling: closing it at exit adds
    // nothing.
    QTest::newRow("device gone, then the program ends") << true << false << "opened lost";
    // The loss came after the stop: the program is ending and says nothing
    // more about the line.
    QTest::newRow("device gone as the program stops") << true << true << "opened";
}

void TestSession::theRecordFollowsThePortToItsEnd()
{
    QFETCH(bool, deviceGoes);
    QFETCH(bool, stopFirst);
    QFETCH(QString, events);

    Rig line;
    QSignalSpy lost(&line.session, &Session::lost);
    QVERIFY(lost.isValid());
    QSignalSpy portLost(&line.session.port(), &SerialPort::lost);
    QVERIFY(portLost.isValid());
    QVERIFY(line.open());
    QVERIFY(line.session.isOpen());
    line.declarations.StopRequested = stopFirst;

    if (deviceGoes) {
        line.device.closeMaster();
        // The session hears of it before this spy does.
        QVERIFY(portLost.wait());
        QVERIFY(!line.session.isOpen());
    }
    line.session.close();
    line.session.close();

    QCOMPARE(line.portEvents(), events);
    const bool told = deviceGoes && !stopFirst;
    QCOMPARE(lost.size(), told ? 1 : 0);
    if (told) {
        // The message says what the record says.
        const TrafficRecorder &recorder = line.session.recorder();
        QCOMPARE(lost[0][0].toString().toStdString(), recorder.note(recorder.end() - 1));
        QVERIFY(!lost[0][0].toString().isEmpty());
    }
}

void TestSession::aReconnectionPutsTheBoxesBackOnTheDevice()
{
    Rig line;
    QSignalSpy lost(&line.session, &Session::lost);
    QVERIFY(lost.isValid());
    // "None" and "Player 2" ticked before the port opens.
    line.panel.checked[0] = true;
    line.panel.checked[2] = true;
    const QByteArray boxes = bytes({0x0a, 0x02, 0x69});
    QVERIFY(line.open());
    // The first open sends nothing: the answer to a request is the first
    // frame the device reads.
    QVERIFY(line.device.write(bytes({0x00, 0x00, 0x69})));
    QCOMPARE(line.device.read(3), boxes);

    line.device.closeMaster();
    QVERIFY(lost.wait());
    PseudoTerminal again;
    QVERIFY(again.isValid());
    QCOMPARE(line.session.open(again.path(), 1), SerialPort::OpenResult::Opened);
    // Once, with the boxes as they are: "Player 2" unticked now makes the
    // answer to a request tell a second frame from the first.
    line.panel.checked[2] = false;
    line.session.boxesChanged(0);
    QVERIFY(again.write(bytes({0x00, 0x00, 0x69})));
    QCOMPARE(again.read(6), boxes + bytes({0x0a, 0x00, 0x69}));
}

void TestSession::aStreamIsAnsweredAndRecordedWhole_data()
{
    QTest::addColumn<bool>("deviceReadsLate");

    QTest::newRow("device reads as the answers come") << false;
    // The answers fill the system's buffer and wait in the line's own until
    // the device reads again: none is lost, cut or sent twice.
    QTest::newRow("device reads only at the end") << true;
}

// Read on a thread of its own, the line hands the panel's thread what it
// found in batches: every frame is answered and recorded in order, and the
// panel, shown the same inputs thousands of times, is told only now and then.
void TestSession::aStreamIsAnsweredAndRecordedWhole()
{
    QFETCH(bool, deviceReadsLate);

    Rig line;
    line.panel.checked[3] = true;
    QVERIFY(line.open());
    constexpr int Rounds = 10'000;
    QByteArray stream;
    for (int i = 0; i < Rounds; ++i)
        stream += bytes({0x01, 0x05, 0x69, 0x00, 0x00, 0x69});
    const QByteArray answer = bytes({0x02, 0x04, 0x69});
    QByteArray answers;
    for (qsizetype at = 0; at < stream.size(); at += 4096) {
        QVERIFY(line.device.write(stream.mid(at, 4096)));
        if (!deviceReadsLate)
            answers += line.device.readAvailable();
    }
    while (answers.size() < Rounds * answer.size()) {
        const QByteArray more = line.device.read(int(Rounds * answer.size() - answers.size()));
        QVERIFY2(!more.isEmpty(), qPrintable(QString::number(answers.size())));
        answers += more;
    }
    QCOMPARE(answers, answer.repeated(Rounds));
    QCOMPARE(line.device.readAvailable(), QByteArray());

    QTRY_COMPARE(line.counters().sent, Rounds);
    QCOMPARE(line.counters().received, 2 * Rounds);
    QCOMPARE(line.counters().droppedBytes, 0);
    const TrafficRecorder &recorder = line.session.recorder();
    for (std::uint64_t n = recorder.first() + 1; n < recorder.end(); n += 3) {
        QCOMPARE(recorder.at(n).kind, TrafficEntry::Kind::Received);
        QCOMPARE(recorder.at(n + 1).kind, TrafficEntry::Kind::Received);
        QCOMPARE(recorder.at(n + 2).kind, TrafficEntry::Kind::Sent);
    }
    QCOMPARE(line.panel.inputColours(), QByteArray("RbRbbbbb"));
    // Eight calls a status would be 80,000; the panel's thread is woken a
    // few times a second at most while nothing changes.
    QVERIFY2(line.panel.setInputCalls < 8 * Rounds / 10, qPrintable(QString::number(line.panel.setInputCalls)));
}

void TestSession::whatAStreamLeftReachesThePanelUnasked_data()
{
    QTest::addColumn<bool>("changing");
    QTest::addColumn<bool>("watched");

    // Inputs that change on every status, faster than any look shows them.
    QTest::newRow("inputs changing, record watched") << true << true;
    QTest::newRow("inputs changing, record not watched") << true << false;
    // Nothing to show: the record alone, at its slower pace.
    QTest::newRow("inputs unchanged, record not watched") << false << false;
    QTest::newRow("inputs unchanged, record watched") << false << true;
}

// A stream over several periods of the handover, then silence: the last
// inputs and every frame reach the panel's thread without anyone asking for
// them, however the handover paced itself while the stream lasted.
void TestSession::whatAStreamLeftReachesThePanelUnasked()
{
    QFETCH(bool, changing);
    QFETCH(bool, watched);

    Rig line;
    QVERIFY(line.open());
    // Taken once: from here on the record is only read, never asked for.
    const TrafficRecorder &recorder = line.session.recorder();
    if (watched)
        recorder.watch();
    constexpr int Writes = 24;
    constexpr int PerWrite = 16;
    std::uint8_t mask = 0;
    for (int w = 0; w < Writes; ++w) {
        QByteArray statuses;
        for (int i = 0; i < PerWrite; ++i) {
            if (changing)
                ++mask;
            statuses += bytes({0x01, mask, 0x69});
        }
        QVERIFY(line.device.write(statuses));
        QTest::qWait(10);
    }
    QByteArray last;
    for (int k = 0; k < 8; ++k)
        last += (mask >> k) & 1 ? 'R' : 'b';
    QTRY_COMPARE(recorder.counters().received, Writes * PerWrite);
    QTRY_COMPARE(line.panel.inputColours(), last);
    if (watched)
        recorder.unwatch();
}

QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
