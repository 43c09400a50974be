// orvix9-sim playing a frame monitor capture back as the device: a capture of
// a device the test plays by hand, replayed into the panel's line, gives the
// same rows; files that are no capture are refused, the line named.

#include "line/capturefile.h"
#include "line/session.h"
#include "line/trafficcsv.h"
#include "protocol/framereassembler.h"
#include "support/bytes.h"
#include "support/pseudoterminal.h"
#include "support/recordingpanel.h"
#include "support/simulatorprocess.h"
#include "wording/trafficwording.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace orvix9;

namespace {

// The panel's line and its record on a device: the one the capture is made
// with, and the one it is played back into.
struct PanelLine
{
    Declarations declarations;
    RecordingPanel panel;
    Session session{declarations, panel};

    bool open(const QString &path)
    {
        declarations.PortNumber = 1;
        return session.open(path, 1) == SerialPort::OpenResult::Opened;
    }
    const TrafficRecorder &recorder() { return session.recorder(); }
    // What came from the device, as the monitor's file has it but for the
    // times: "reçue;01 05 69;état unité 0 : entrées 1, 3".
    QStringList receivedRows()
    {
        QStringList rows;
        for (std::uint64_t n = recorder().first(); n < recorder().end(); ++n) {
            const TrafficEntry &entry = recorder().at(n);
            if (entry.kind == TrafficEntry::Kind::Received ||
                entry.kind == TrafficEntry::Kind::Dropped)
                rows << QStringList{wording::direction(entry), wording::bytes(entry),
                                    wording::meaning(entry, {})}
                            .join(u';');
        }
        return rows;
    }
    // When each of them came, in milliseconds since the port opened.
    QList<std::int64_t> receivedTimes()
    {
        QList<std::int64_t> times;
        for (std::uint64_t n = recorder().first(); n < recorder().end(); ++n) {
            const TrafficEntry &entry = recorder().at(n);
            if (entry.kind == TrafficEntry::Kind::Received ||
                entry.kind == TrafficEntry::Kind::Dropped)
                times << entry.time;
        }
        return times;
    }
    // The record as the monitor saves it.
    QByteArray csv()
    {
        QByteArray file = csv::header();
        for (std::uint64_t n = recorder().first(); n < recorder().end(); ++n)
            file += csv::row(recorder(), n);
        return file;
    }
};

QByteArray frameBytes(const frame::Bytes &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), frame::Size);
}

struct Capture
{
    // As the monitor saves it.
    QByteArray file;
    // As the panel that made it received it (PanelLine::receivedRows()).
    QStringList rows;
};

// A capture of a device that says a bit of everything: statuses, a request
// the panel answers, a unit the panel does not show, a byte slipped in that
// the framing drops to realign, and a frame cut short by a quiet line. The
// pauses between its writes are the capture's timing.
Capture captureOfAScriptedDevice(QString *failure)
{
    PseudoTerminal device;
    PanelLine panel;
    if (!device.isValid() || !panel.open(device.path())) {
        *failure = QStringLiteral("no line to capture on");
        return {};
    }
    const QByteArray status = frameBytes(frame::statusFrame(frame::unitAddressFor(0), 0x05));
    const QByteArray other = frameBytes(frame::statusFrame(frame::unitAddressFor(1), 0x02));
    const QByteArray request = frameBytes(frame::requestFrame(frame::unitAddressFor(0)));
    QByteArray slipped = bytes({0x42});
    for (int i = 0; i < 8; ++i)
        slipped += frameBytes(frame::statusFrame(frame::unitAddressFor(0), std::uint8_t(i)));
    const QList<QPair<QByteArray, int>> script{
        {status, 30}, {request, 20}, {status + other, 45}, {slipped, 10}, {status, 0}};
    for (const auto &[written, pauseMs] : script) {
        if (!device.write(written)) {
            *failure = QStringLiteral("the device could not write");
            return {};
        }
        QTest::qWait(pauseMs);
    }
    // Cut short: the panel drops it once the line has been quiet long enough.
    const long long dropped = panel.recorder().counters().droppedBytes;
    device.write(status.left(2));
    if (!QTest::qWaitFor([&] { return panel.recorder().counters().droppedBytes >= dropped + 2; },
                         20000)) {
        *failure = QStringLiteral("the frame cut short was never dropped");
        return {};
    }
    device.write(other + status);
    // Every byte written is in a frame or dropped.
    qsizetype written = 0;
    for (const auto &step : script)
        written += step.first.size();
    written += 2 + other.size() + status.size();
    const auto accounted = [&] {
        const TrafficRecorder::Counters &counters = panel.recorder().counters();
        return counters.received * frame::Size + counters.droppedBytes;
    };
    if (!QTest::qWaitFor([&] { return accounted() == written; }, 20000)) {
        *failure = QStringLiteral("%1 bytes of %2 received: %3")
                       .arg(accounted())
                       .arg(written)
                       .arg(panel.receivedRows().join(u'\n'));
        return {};
    }
    return {panel.csv(), panel.receivedRows()};
}

// "tx 01 05 69 (replay line 12: due 30 ms, sent 31 ms)"
struct Sent
{
    int line = 0;
    qint64 due = 0;
    qint64 sent = 0;
};

QList<Sent> replayed(const QStringList &output)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^tx .* \(replay line (\d+): due (\d+) ms, sent (\d+) ms\)$)"));
    QList<Sent> sent;
    for (const QString &line : output) {
        const QRegularExpressionMatch match = pattern.match(line);
        if (match.hasMatch())
            sent.append({match.captured(1).toInt(), match.captured(2).toLongLong(),
                         match.captured(3).toLongLong()});
    }
    return sent;
}

} // namespace

class TestReplay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void aReplayGivesTheSameRows_data();
    void aReplayGivesTheSameRows();
    void aFileThatIsNoCaptureIsRefused_data();
    void aFileThatIsNoCaptureIsRefused();

private:
    QTemporaryDir m_dir;
    Capture m_capture;
    QList<CapturedBytes> m_captured;
};

void TestReplay::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QString failure;
    m_capture = captureOfAScriptedDevice(&failure);
    QVERIFY2(!m_capture.file.isEmpty(), qPrintable(failure));
    // Both ways of dropping bytes are in it.
    const QString rows = m_capture.rows.join(u'\n');
    QVERIFY2(rows.contains(QStringLiteral("réalignement")), qPrintable(rows));
    QVERIFY2(rows.contains(QStringLiteral("la ligne s'est tue")), qPrintable(rows));
    QString error;
    QVERIFY2(readCapture(m_capture.file, &m_captured, &error), qPrintable(error));
    QCOMPARE(m_captured.size(), m_capture.rows.size());
}

void TestReplay::aReplayGivesTheSameRows_data()
{
    QTest::addColumn<QString>("speed");
    QTest::addColumn<bool>("readStdin");
    // The file as another version of the monitor may write it: "more", a
    // column more at the end; "no date", without the date and time.
    QTest::addColumn<QString>("layout");

    QTest::newRow("as captured, in the background") << "1" << false << "";
    QTest::newRow("as captured, commands read") << "1" << true << "";
    QTest::newRow("twice as fast, a column more") << "2" << false << "more";
    QTest::newRow("as captured, no date column") << "1" << false << "no date";
    QTest::newRow("as fast as the line takes it") << "0" << true << "";
}

void TestReplay::aReplayGivesTheSameRows()
{
    QFETCH(QString, speed);
    QFETCH(bool, readStdin);
    QFETCH(QString, layout);

    QByteArray contents = m_capture.file;
    if (!layout.isEmpty()) {
        QList<QByteArray> lines = contents.split('\n');
        for (QByteArray &line : lines) {
            if (!line.endsWith('\r'))
                continue;
            if (layout == QLatin1String("more"))
                line.insert(line.size() - 1, ";\"jeudi; 17\"");
            else
                line.remove(0, line.indexOf(';') + 1);
        }
        contents = lines.join('\n');
    }
    const QString path = m_dir.filePath(QStringLiteral("capture-%1.csv").arg(QTest::currentDataTag()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(contents), contents.size());
    file.close();

    QStringList arguments{QStringLiteral("--replay"), path, QStringLiteral("--speed"), speed};
    if (!readStdin)
        arguments << QStringLiteral("--no-stdin");
    SimulatorProcess sim(arguments);
    QVERIFY(sim.start());
    PanelLine replay;
    QVERIFY(replay.open(sim.path()));
    QTRY_VERIFY_WITH_TIMEOUT(sim.hasLine(QStringLiteral("# replay done")), 30000);

    QTRY_COMPARE_WITH_TIMEOUT(replay.receivedRows().size(), m_capture.rows.size(), 20000);
    QCOMPARE(replay.receivedRows(), m_capture.rows);

    // Every row went, in the file's order, never before its time: the
    // capture's own, in its milliseconds, at the speed asked.
    const QList<Sent> sent = replayed(sim.lines());
    QCOMPARE(sent.size(), m_captured.size());
    const double factor = speed.toDouble();
    for (qsizetype i = 0; i < sent.size(); ++i) {
        const CapturedBytes &row = m_captured.at(i);
        QCOMPARE(sent[i].line, row.line);
        const qint64 captured =
            row.quietAfter ? row.time - FrameReassembler::ResyncGap.count() - 1 : row.time;
        const qint64 due = factor > 0 ? qint64(std::llround(double(captured) / factor)) : 0;
        // Never before the row before it.
        QCOMPARE(sent[i].due, qMax(due, i > 0 ? sent[i - 1].due : 0));
        QVERIFY2(sent[i].sent >= sent[i].due,
                 qPrintable(QStringLiteral("line %1 sent at %2 ms, due at %3 ms")
                                .arg(row.line)
                                .arg(sent[i].sent)
                                .arg(sent[i].due)));
    }
    // As the panel saw them: the replay starts once the line is open, so no
    // row comes earlier after the opening than it did in the capture, to the
    // capture's millisecond.
    if (factor == 1) {
        const QList<std::int64_t> times = replay.receivedTimes();
        for (qsizetype i = 0; i < times.size(); ++i)
            QVERIFY2(times[i] >= m_captured.at(i).time - 1,
                     qPrintable(QStringLiteral("row %1 came at %2 ms, captured at %3 ms")
                                    .arg(i)
                                    .arg(times[i])
                                    .arg(m_captured.at(i).time)));
    }
}

void TestReplay::aFileThatIsNoCaptureIsRefused_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("reason");

    const QByteArray header = "\xEF\xBB\xBF" "Date et heure;Temps (ms);Sens;Octets;Signification\r\n";
    const QByteArray opened =
        "2026-12-16T14:03:07.000+01:00;0;;;port COM 1 ouvert : /dev/ttyUSB0, 9600 bauds 8N1\r\n";
    const QByteArray status = "2026-12-16T14:03:07.030+01:00;30;reçue;01 05 69;état\r\n";

    QTest::newRow("an empty file") << QByteArray() << "ligne 1\u00A0: fichier vide";
    QTest::newRow("orvix9-test's report")
        << QByteArray("Étape;Résultat;Durée (ms)\r\nsorties;réussie;12\r\n")
        << "ligne 1\u00A0: ce n'est pas une capture du moniteur de trames (il manque les "
           "colonnes «\u00A0Temps (ms)\u00A0», «\u00A0Sens\u00A0», «\u00A0Octets\u00A0», "
           "«\u00A0Signification\u00A0»)";
    QTest::newRow("a column gone")
        << QByteArray("Temps (ms);Octets;Signification;Date et heure\r\n")
        << "ligne 1\u00A0: ce n'est pas une capture du moniteur de trames (il manque la colonne "
           "«\u00A0Sens\u00A0»)";
    QTest::newRow("a time that is no number")
        << header + opened + "2026-12-16T14:03:07.030+01:00;30 ms;reçue;01 05 69;état\r\n"
        << "ligne 3\u00A0: temps «\u00A030 ms\u00A0» illisible";
    QTest::newRow("a time that goes back")
        << header + opened + status + "2026-12-16T14:03:07.020+01:00;20;reçue;01 05 69;état\r\n"
        << "ligne 4\u00A0: le temps recule (20\u00A0ms après 30\u00A0ms)";
    QTest::newRow("a direction of no monitor")
        << header + opened + "2026-12-16T14:03:07.030+01:00;30;RX;01 05 69;état\r\n"
        << "ligne 3\u00A0: sens «\u00A0RX\u00A0» inconnu";
    QTest::newRow("a frame of two bytes")
        << header + opened + status + "2026-12-16T14:03:07.040+01:00;40;reçue;01 05;état\r\n"
        << "ligne 4\u00A0: octets «\u00A001 05\u00A0» illisibles (trois octets";
    QTest::newRow("bytes that are no hexadecimal")
        << header + opened + "2026-12-16T14:03:07.030+01:00;30;reçue;01 G5 69;état\r\n"
        << "ligne 3\u00A0: octets «\u00A001 G5 69\u00A0» illisibles";
    QTest::newRow("four bytes dropped in one row")
        << header + opened + "2026-12-16T14:03:07.030+01:00;30;;01 02 03 04;4 octets perdus\r\n"
        << "ligne 3\u00A0: octets «\u00A001 02 03 04\u00A0» illisibles (un à trois octets";
    QTest::newRow("too few fields")
        << header + opened + status + "2026-12-16T14:03:07.040+01:00;40;reçue\r\n"
        << "ligne 4\u00A0: 3\u00A0champs au lieu de 5";
    // The meaning of a loss may hold line breaks: the line named is the one
    // the row starts on.
    QTest::newRow("a quote never closed")
        << header + opened + status +
               "2026-12-16T14:03:07.050+01:00;50;;;\"port COM 1 perdu : \r\nla liaison\r\n"
        << "ligne 4\u00A0: guillemet ouvert et jamais fermé";
    QTest::newRow("a row of nothing")
        << header + opened + "2026-12-16T14:03:07.030+01:00;30;;;une remarque\r\n"
        << "ligne 3\u00A0: ligne sans sens ni octets";
}

void TestReplay::aFileThatIsNoCaptureIsRefused()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, reason);

    QList<CapturedBytes> received;
    QString error;
    QVERIFY(!readCapture(contents, &received, &error));
    QVERIFY2(error.startsWith(reason), qPrintable(error));
    QVERIFY(received.isEmpty());

    // The simulator says so, the file named, and never makes a terminal.
    const QString path = m_dir.filePath(QStringLiteral("refused.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
    file.close();
    QProcess sim;
    sim.start(SimulatorProcess::executable(),
              {QStringLiteral("--replay"), path, QStringLiteral("--no-stdin")});
    QVERIFY(sim.waitForFinished(20000));
    QCOMPARE(sim.exitCode(), 2);
    QCOMPARE(sim.readAllStandardOutput(), QByteArray());
    const QString said = QString::fromLocal8Bit(sim.readAllStandardError());
    QVERIFY2(said.startsWith(QStringLiteral("orvix9-sim\u00A0: impossible de rejouer «\u00A0%1\u00A0», %2")
                                 .arg(path, reason)),
             qPrintable(said));
}

QTEST_GUILESS_MAIN(TestReplay)
#include "tst_replay.moc"
