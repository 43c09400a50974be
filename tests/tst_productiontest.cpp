#include "support/bytes.h"
#include "support/pseudoterminal.h"
#include "support/simulatorprocess.h"

#include "protocol/frame.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QXmlStreamReader>

#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace orvix9;

namespace {

// orvix9-test as a technician runs it: its own process, its console output
// kept for the test to read.
class TestRun
{
public:
    // `blocked`: a signal that the program inherits blocked, as a mask handed
    // down by whatever started it.
    explicit TestRun(const QStringList &arguments, int blocked = 0)
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        if (blocked != 0) {
            m_process.setChildProcessModifier([blocked] {
                sigset_t set;
                sigemptyset(&set);
                sigaddset(&set, blocked);
                ::sigprocmask(SIG_BLOCK, &set, nullptr);
            });
        }
        m_process.start(QStringLiteral(ORVIX9_TEST_EXECUTABLE), arguments);
    }
    ~TestRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QString output()
    {
        m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_output;
    }
    QString errors()
    {
        m_errors += QString::fromUtf8(m_process.readAllStandardError());
        return m_errors;
    }
    // Turns the event loop meanwhile, so that a device in this process keeps
    // answering.
    bool waitForEnd()
    {
        return QTest::qWaitFor([this] { return m_process.state() == QProcess::NotRunning; }, 60000);
    }
    bool waitForStarted() { return m_process.waitForStarted(30000); }
    bool ended() const { return m_process.state() == QProcess::NotRunning; }
    int exitCode() const
    {
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    void signal(int number) { ::kill(static_cast<pid_t>(m_process.processId()), number); }

private:
    QProcess m_process;
    QString m_output;
    QString m_errors;
};

// Unit 0 on a pseudo-terminal with its outputs wired to its inputs, as the
// simulator's loopback is, but in this process, so that the test sees every
// frame the program sent it.
class LoopbackDevice
{
public:
    LoopbackDevice()
    {
        // A closed slave makes the master report a hang-up that no read
        // clears; polling is simpler than a notifier that would fire without
        // end.
        QObject::connect(&m_poll, &QTimer::timeout, [this] { readFrames(); });
        m_poll.start(2);
    }

    PseudoTerminal &line() { return m_line; }
    QList<QByteArray> frames() const { return m_frames; }

private:
    void readFrames()
    {
        m_pending += m_line.readAvailable();
        while (m_pending.size() >= frame::Size) {
            const QByteArray received = m_pending.left(frame::Size);
            m_pending.remove(0, frame::Size);
            m_frames << received;
            if (frame::isOutput(static_cast<std::uint8_t>(received[0])))
                m_line.write(bytes({0x01, static_cast<std::uint8_t>(received[1]), 0x69}));
        }
    }

    PseudoTerminal m_line;
    QTimer m_poll;
    QByteArray m_pending;
    QList<QByteArray> m_frames;
};

QString examplePath() { return QStringLiteral(ORVIX9_SOURCE_DIR "/examples/loopback.json"); }

} // namespace

class ProductionTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void loopbackExampleJudgesTheSimulator_data();
    void loopbackExampleJudgesTheSimulator();
    void silentDeviceFailsOnTimeout();
    void requestsAreAnsweredWithTheCurrentOutputs();
    void outputsEndInTheFinalState_data();
    void outputsEndInTheFinalState();
    void theFinalStateGetsThroughABackedUpLine_data();
    void theFinalStateGetsThroughABackedUpLine();
    void lostDeviceCannotRunAndOutputsAreNotLeftOn_data();
    void lostDeviceCannotRunAndOutputsAreNotLeftOn();
    void cannotRunSaysWhyBeforeSendingAnything_data();
    void cannotRunSaysWhyBeforeSendingAnything();
    void aStopBeforeTheRunSendsNothing_data();
    void aStopBeforeTheRunSendsNothing();
    void reportsOntoOneFileAreRefusedBeforeTheRun_data();
    void reportsOntoOneFileAreRefusedBeforeTheRun();

private:
    QString writeSequence(const QByteArray &json);

    QTemporaryDir m_dir;
    int m_files = 0;
};

void ProductionTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // COM 1, the default port, and every other number lead nowhere: the
    // machine's own serial ports take no part.
    pointPortsAt({});
}

QString ProductionTest::writeSequence(const QByteArray &json)
{
    const QString path = m_dir.filePath(QStringLiteral("sequence%1.json").arg(++m_files));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size())
        return {};
    return path;
}

void ProductionTest::loopbackExampleJudgesTheSimulator_data()
{
    QTest::addColumn<QStringList>("simulatorArguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("saysLines");
    QTest::addColumn<int>("failedSteps");

    QTest::newRow("a sound device passes")
        << QStringList{} << 0 << QStringList{"Résultat\u00A0: RÉUSSITE"} << 0;
    // Output 3 alone, all on, 0x55, 0xcc and 0x0f light input 3.
    QTest::newRow("a stuck input fails, naming it")
        << QStringList{"--stuck-input", "3"} << 1
        << QStringList{"entrée 3\u00A0: attendue active, lue inactive", "Résultat\u00A0: ÉCHEC"} << 5;
    // Outputs 2 and 5 alone, and the four patterns with only one of them.
    QTest::newRow("crossed wires fail, naming both inputs")
        << QStringList{"--swap-inputs", "2,5"} << 1
        << QStringList{"entrée 2\u00A0: attendue active, lue inactive",
                       "entrée 5\u00A0: attendue inactive, lue active",
                       "entrée 2\u00A0: attendue inactive, lue active",
                       "entrée 5\u00A0: attendue active, lue inactive"}
        << 6;
}

void ProductionTest::loopbackExampleJudgesTheSimulator()
{
    QFETCH(QStringList, simulatorArguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, saysLines);
    QFETCH(int, failedSteps);

    SimulatorProcess simulator(simulatorArguments << QStringLiteral("--no-stdin"));
    QVERIFY(simulator.start());
    const QString junit = m_dir.filePath(QStringLiteral("junit.xml"));
    const QString csv = m_dir.filePath(QStringLiteral("frames.csv"));
    TestRun run({"--port", simulator.path(), "--junit", junit, "--csv", csv, examplePath()});
    QVERIFY(run.waitForEnd());
    QCOMPARE(run.exitCode(), exitCode);
    const QStringList lines = run.output().split(u'\n');
    for (const QString &expected : saysLines) {
        QVERIFY2(std::any_of(lines.begin(), lines.end(),
                             [&](const QString &line) { return line.trimmed() == expected; }),
                 qPrintable(expected + QStringLiteral(" not in:\n") + run.output()));
    }

    // One test case per step, the failures among them with their message.
    QFile file(junit);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    int cases = 0;
    int failures = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("testcase"))
            ++cases;
        if (xml.name() == QLatin1String("failure")) {
            ++failures;
            QVERIFY(xml.attributes().value(QLatin1String("message")).contains(u"entrée"));
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(cases, 36);
    QCOMPARE(failures, failedSteps);

    // Every frame, in the monitor's dialect: the all-on frame went out.
    QFile frames(csv);
    QVERIFY(frames.open(QIODevice::ReadOnly));
    const QByteArray text = frames.readAll();
    QVERIFY(text.startsWith("\xEF\xBB\xBF"
                            "Date et heure;Temps (ms);Sens;Octets;Signification\r\n"));
    QVERIFY(text.contains(QStringLiteral(";envoyée;02 ff 69;sorties unité 0\u00A0: ").toUtf8()));
}

void ProductionTest::silentDeviceFailsOnTimeout()
{
    SimulatorProcess simulator({"--no-loopback", "--no-stdin"});
    QVERIFY(simulator.start());
    const QString sequence = writeSequence(R"({"timeout": 50, "steps": [
        {"name": "Sortie 1", "set": {"outputs": [1]}},
        {"name": "Entrée 1", "expect": {"inputs": [1]}}]})");
    TestRun run({"--port", simulator.path(), sequence});
    QVERIFY(run.waitForEnd());
    QCOMPARE(run.exitCode(), 1);
    QVERIFY2(run.output().contains(QStringLiteral("ÉCHOUÉE  Entrée 1")), qPrintable(run.output()));
    // The time said is the one measured, never short of the one asked.
    const QRegularExpressionMatch said =
        QRegularExpression(QStringLiteral("aucune trame d'état reçue de l'appareil en (\\d+) ms"))
            .match(run.output());
    QVERIFY2(said.hasMatch(), qPrintable(run.output()));
    QVERIFY2(said.captured(1).toInt() >= 50, qPrintable(run.output()));
}

void ProductionTest::requestsAreAnsweredWithTheCurrentOutputs()
{
    LoopbackDevice device;
    TestRun run({"--port", device.line().path(), writeSequence(R"({"steps": [
        {"name": "Sorties 2 et 6", "set": {"outputs": [2, 6], "none": true}},
        {"name": "Entrées 2 et 6", "expect": {"inputs": [2, 6]}},
        {"name": "Attendre", "wait": 600000}]})")});
    QTRY_VERIFY_WITH_TIMEOUT(run.output().contains(QStringLiteral("réussie  Entrées 2 et 6")),
                             30000);
    // From unit 0, and from unit 3, which the panel does not answer either.
    QVERIFY(device.line().write(bytes({0x40, 0x00, 0x69, 0x00, 0x00, 0x69})));
    QTRY_COMPARE(device.frames().size(), 2);
    QCOMPARE(device.frames().last(), bytes({0x0a, 0x22, 0x69}));
    run.signal(SIGTERM);
    QVERIFY(run.waitForEnd());
}

void ProductionTest::outputsEndInTheFinalState_data()
{
    QTest::addColumn<QByteArray>("sequence");
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("lastFrame");

    const QByteArray held = R"({"steps": [
        {"name": "Sorties 1 à 3", "set": {"outputs": [1, 2, 3]}},
        {"name": "Entrées 1 à 3", "expect": {"inputs": [1, 2, 3]}},
        {"name": "Attendre", "wait": 600000}]})";
    QTest::newRow("passed") << QByteArray(R"({"steps": [
        {"name": "Sortie 4", "set": {"outputs": [4], "none": true}},
        {"name": "Entrée 4", "expect": {"inputs": [4]}}]})")
                            << 0 << 0 << bytes({0x02, 0x00, 0x69});
    QTest::newRow("failed") << QByteArray(R"({"steps": [
        {"name": "Sortie 4", "set": {"outputs": [4]}},
        {"name": "Entrée 5", "expect": {"inputs": [5], "timeout": 20}}]})")
                            << 0 << 1 << bytes({0x02, 0x00, 0x69});
    QTest::newRow("Ctrl+C") << held << int(SIGINT) << 2 << bytes({0x02, 0x00, 0x69});
    QTest::newRow("SIGTERM") << held << int(SIGTERM) << 2 << bytes({0x02, 0x00, 0x69});
    // Ctrl+\: no core dump with the outputs left on.
    QTest::newRow("SIGQUIT") << held << int(SIGQUIT) << 2 << bytes({0x02, 0x00, 0x69});
    QTest::newRow("SIGTERM, the file naming a final state")
        << QByteArray(held).replace("{\"steps\"", "{\"final\": {\"mask\": 128, \"none\": true}, "
                                                  "\"steps\"")
        << int(SIGTERM) << 2 << bytes({0x0a, 0x80, 0x69});
}

void ProductionTest::outputsEndInTheFinalState()
{
    QFETCH(QByteArray, sequence);
    QFETCH(int, signal);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, lastFrame);

    LoopbackDevice device;
    TestRun run({"--port", device.line().path(), writeSequence(sequence)});
    if (signal != 0) {
        QTRY_VERIFY_WITH_TIMEOUT(run.output().contains(QStringLiteral("réussie  Entrées 1 à 3")),
                                 30000);
        run.signal(signal);
    }
    QVERIFY(run.waitForEnd());
    QCOMPARE(run.exitCode(), exitCode);
    QTRY_VERIFY(!device.line().slaveIsOpen());
    QTRY_VERIFY(!device.frames().isEmpty() && device.frames().last() == lastFrame);
    if (signal != 0)
        QVERIFY(run.output().contains(QStringLiteral("Test interrompu\u00A0: arrêté par un signal")));
}

void ProductionTest::theFinalStateGetsThroughABackedUpLine_data()
{
    QTest::addColumn<bool>("deviceReads");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");

    QTest::newRow("a device that reads late") << true << 0 << "Résultat\u00A0: RÉUSSITE";
    QTest::newRow("a device that no longer reads")
        << false << 2 << "sorties non remises à l'état final\u00A0: la ligne ne prend plus rien";
}

void ProductionTest::theFinalStateGetsThroughABackedUpLine()
{
    QFETCH(bool, deviceReads);
    QFETCH(int, exitCode);
    QFETCH(QString, says);

    PseudoTerminal device;
    QVERIFY(device.isValid());
    TestRun run({"--port", device.path(), writeSequence(R"({"steps": [
        {"name": "Sorties 1 à 3", "set": {"outputs": [1, 2, 3]}},
        {"name": "Entrées 1 à 3", "expect": {"inputs": [1, 2, 3], "timeout": 60000}}]})")});
    QCOMPARE(device.read(3, 30000), bytes({0x02, 0x07, 0x69}));
    // Requests answered faster than the device reads them: far more answers
    // than a terminal holds back up behind the line, and the final frame
    // comes after them.
    constexpr int Requests = 20000;
    QByteArray requests;
    for (int i = 0; i < Requests; ++i)
        requests += bytes({0x00, 0x00, 0x69});
    QVERIFY(device.write(requests + bytes({0x01, 0x07, 0x69})));
    QTRY_VERIFY_WITH_TIMEOUT(run.output().contains(QStringLiteral("réussie  Entrées 1 à 3")),
                             30000);

    QByteArray received;
    if (deviceReads) {
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // What is read after the program has gone is all there is.
                const bool ended = run.ended() && !device.slaveIsOpen();
                const QByteArray more = device.readAvailable();
                received += more;
                return ended && more.isEmpty();
            }(),
            60000);
    }
    QVERIFY(run.waitForEnd());
    QCOMPARE(run.exitCode(), exitCode);
    QVERIFY2(run.output().contains(says), qPrintable(run.output()));
    if (deviceReads) {
        // Every answer, then the final state: nothing thrown away at the close.
        QCOMPARE(received.size(), 3 * (Requests + 1));
        QCOMPARE(received.right(3), bytes({0x02, 0x00, 0x69}));
    }
}

void ProductionTest::lostDeviceCannotRunAndOutputsAreNotLeftOn_data()
{
    QTest::addColumn<bool>("comesBack");
    QTest::addColumn<QString>("says");

    QTest::newRow("an adapter that resets") << true << "liaison avec l'appareil perdue";
    QTest::newRow("pulled out for good") << false << "sorties non remises à l'état final";
}

void ProductionTest::lostDeviceCannotRunAndOutputsAreNotLeftOn()
{
    QFETCH(bool, comesBack);
    QFETCH(QString, says);

    // The port is opened through a link, as /dev/serial/by-id names an adapter:
    // the device behind it can change.
    const QString link = m_dir.filePath(QStringLiteral("adapter"));
    QFile::remove(link);
    auto device = std::make_unique<LoopbackDevice>();
    QVERIFY(QFile::link(device->line().path(), link));
    TestRun run({"--port", link, writeSequence(R"({"steps": [
        {"name": "Sorties 1 à 3", "set": {"outputs": [1, 2, 3]}},
        {"name": "Entrées 1 à 3", "expect": {"inputs": [1, 2, 3]}},
        {"name": "Attendre", "wait": 600000}]})")});
    QTRY_VERIFY_WITH_TIMEOUT(run.output().contains(QStringLiteral("réussie  Entrées 1 à 3")),
                             30000);

    std::unique_ptr<LoopbackDevice> replacement;
    if (comesBack) {
        // Behind the link before the old one goes, so that the program finds
        // it however late it looks.
        replacement = std::make_unique<LoopbackDevice>();
        const QString next = link + QStringLiteral(".next");
        QVERIFY(QFile::link(replacement->line().path(), next));
        QVERIFY(::rename(QFile::encodeName(next).constData(),
                         QFile::encodeName(link).constData()) == 0);
    } else {
        // Its link goes with it, as /dev/serial/by-id forgets an adapter
        // pulled out; the terminal's own number may soon be another's.
        QVERIFY(QFile::remove(link));
    }
    device.reset();

    QVERIFY(run.waitForEnd());
    QCOMPARE(run.exitCode(), 2);
    QVERIFY2(run.output().contains(says), qPrintable(run.output()));
    QVERIFY(run.output().contains(QStringLiteral("ÉCHOUÉE  Attendre")));
    if (comesBack)
        QTRY_COMPARE(replacement->frames(), QList<QByteArray>{bytes({0x02, 0x00, 0x69})});
}

void ProductionTest::cannotRunSaysWhyBeforeSendingAnything_data()
{
    QTest::addColumn<QByteArray>("sequence");
    QTest::addColumn<QString>("port");
    // Where the sequence is read from: empty for a file with the text above,
    // "fifo" for a named pipe, or a path.
    QTest::addColumn<QString>("sequenceAt");
    QTest::addColumn<QString>("says");

    const QByteArray good = R"({"steps": [{"name": "a", "set": {"outputs": [1]}}]})";
    QTest::newRow("a malformed file")
        << QByteArray("{\"steps\": [\n  {\"name\": \"a\", \"set\": {\"outputs\": [0]}}]}")
        << "device" << ""
        << "ligne 2, colonne 37\u00A0: étape 1 («\u00A0a\u00A0»)\u00A0: dans «\u00A0outputs\u00A0»";
    QTest::newRow("a COM number with nothing behind it")
        << good << "COM3" << ""
        << "Port absent\u00A0: rien n'est branché à cet endroit";
    QTest::newRow("a file that is no serial port") << good << "file" << ""
                                                   << "Ce n'est pas un port série";
    QTest::newRow("no such option") << good << "--speed" << ""
                                    << "option inconnue «\u00A0--speed\u00A0»";
    // Read, they would hang for a writer, or eat memory without end.
    QTest::newRow("a sequence that is a named pipe")
        << good << "device" << "fifo" << "n'est pas un fichier ordinaire";
    QTest::newRow("a sequence that is a device")
        << good << "device" << "/dev/zero" << "n'est pas un fichier ordinaire";
    // The misspelt field at its start would be found only once the whole of
    // it had been read and indexed.
    QTest::newRow("a sequence four times too large, refused by its size")
        << QByteArray(R"({"steps": [{"name": "a", "wiat": 1}, )") + QByteArray(4 << 20, ' ')
        << "device" << "" << "fichier trop grand pour une séquence";
    QTest::newRow("a field given twice")
        << QByteArray("{\"steps\": [{\"name\": \"a\",\n \"set\": {\"outputs\": [1]}, \"set\": "
                      "{\"outputs\": []}}]}")
        << "device" << "" << "ligne 2, colonne 27\u00A0: champ en double «\u00A0set\u00A0»";
}

void ProductionTest::cannotRunSaysWhyBeforeSendingAnything()
{
    QFETCH(QByteArray, sequence);
    QFETCH(QString, port);
    QFETCH(QString, sequenceAt);
    QFETCH(QString, says);

    LoopbackDevice device;
    QStringList arguments;
    if (port == QLatin1String("device"))
        arguments << "--port" << device.line().path();
    else if (port == QLatin1String("file"))
        arguments << "--port" << writeSequence("not a device");
    else if (port.startsWith(QLatin1String("--")))
        arguments << port;
    else
        arguments << "--port" << port;
    QString sequencePath = sequenceAt;
    if (sequenceAt.isEmpty()) {
        sequencePath = writeSequence(sequence);
    } else if (sequenceAt == QLatin1String("fifo")) {
        sequencePath = m_dir.filePath(QStringLiteral("sequence%1.fifo").arg(++m_files));
        QCOMPARE(::mkfifo(QFile::encodeName(sequencePath).constData(), 0600), 0);
    }
    TestRun run(arguments << sequencePath);
    QVERIFY(run.waitForEnd());
    QCOMPARE(run.exitCode(), 2);
    QVERIFY2(run.errors().contains(says), qPrintable(run.errors()));
    QVERIFY(run.output().isEmpty());
    QVERIFY(device.frames().isEmpty());
}

void ProductionTest::aStopBeforeTheRunSendsNothing_data()
{
    QTest::addColumn<int>("signal");

    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGQUIT") << int(SIGQUIT);
}

// A stop that comes while the file is still read ends the program as any
// stop does, with nothing sent: the signal is sent at once to a program that
// starts with it blocked, so that it waits for the program's first unblocking.
void ProductionTest::aStopBeforeTheRunSendsNothing()
{
    QFETCH(int, signal);

    LoopbackDevice device;
    TestRun run({"--port", device.line().path(),
                 writeSequence(R"({"steps": [{"name": "a", "set": {"outputs": [1]}}]})")},
                signal);
    QVERIFY(run.waitForStarted());
    run.signal(signal);
    QVERIFY(run.waitForEnd());
    QCOMPARE(run.exitCode(), 2);
    QVERIFY2(run.errors().contains(QStringLiteral("arrêté par un signal avant le début du test")),
             qPrintable(run.errors()));
    QVERIFY(run.output().isEmpty());
    QVERIFY(device.frames().isEmpty());
    QVERIFY(!device.line().slaveIsOpen());
}

void ProductionTest::reportsOntoOneFileAreRefusedBeforeTheRun_data()
{
    QTest::addColumn<QString>("how");

    QTest::newRow("the same name") << "same";
    QTest::newRow("a link to the other, not made yet") << "link";
    QTest::newRow("the other through a linked folder") << "folder";
    QTest::newRow("a hard link to the other") << "hard";
}

void ProductionTest::reportsOntoOneFileAreRefusedBeforeTheRun()
{
    QFETCH(QString, how);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString junit = dir.filePath(QStringLiteral("report"));
    QString csv = junit;
    if (how == QLatin1String("link")) {
        csv = dir.filePath(QStringLiteral("frames.csv"));
        QVERIFY(QFile::link(junit, csv));
    } else if (how == QLatin1String("folder")) {
        QVERIFY(QFile::link(dir.path(), dir.filePath(QStringLiteral("here"))));
        csv = dir.filePath(QStringLiteral("here/report"));
    } else if (how == QLatin1String("hard")) {
        QFile old(junit);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("kept") == 4);
        old.close();
        csv = dir.filePath(QStringLiteral("frames.csv"));
        QCOMPARE(::link(QFile::encodeName(junit).constData(), QFile::encodeName(csv).constData()),
                 0);
    }

    LoopbackDevice device;
    TestRun run({"--port", device.line().path(), "--junit", junit, "--csv", csv,
                 writeSequence(R"({"steps": [{"name": "a", "set": {"outputs": [1]}}]})")});
    QVERIFY(run.waitForEnd());
    QCOMPARE(run.exitCode(), 2);
    QVERIFY2(run.errors().contains(QStringLiteral("l'un écraserait l'autre")),
             qPrintable(run.errors()));
    QVERIFY(run.output().isEmpty());
    QVERIFY(device.frames().isEmpty());
    QFile report(junit);
    QCOMPARE(report.open(QIODevice::ReadOnly) ? report.readAll() : QByteArray("none"),
             how == QLatin1String("hard") ? QByteArray("kept") : QByteArray("none"));
}

QTEST_GUILESS_MAIN(ProductionTest)
#include "tst_productiontest.moc"
