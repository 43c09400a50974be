#include "support/bytes.h"
#include "support/pseudoterminal.h"
#include "support/ser2netserver.h"
#include "support/simulatorprocess.h"
#include "support/testrun.h"

#include "support/scratchmount.h"

#include "protocol/frame.h"
#include "records/history.h"

#include <QCryptographicHash>
#include <QDir>

#include <QFile>
#include <QHostInfo>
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
    // Held, it hears the frames and answers none until released: a device
    // slow to power up, for as long as the test needs.
    void hold() { m_held = true; }
    void release()
    {
        m_held = false;
        if (!m_unanswered.isEmpty())
            m_line.write(m_unanswered);
        m_unanswered.clear();
    }

private:
    void readFrames()
    {
        m_pending += m_line.readAvailable();
        while (m_pending.size() >= frame::Size) {
            const QByteArray received = m_pending.left(frame::Size);
            m_pending.remove(0, frame::Size);
            m_frames << received;
            if (!frame::isOutput(static_cast<std::uint8_t>(received[0])))
                continue;
            const QByteArray status = bytes({0x01, static_cast<std::uint8_t>(received[1]), 0x69});
            if (m_held)
                m_unanswered = status;
            else
                m_line.write(status);
        }
    }

    PseudoTerminal m_line;
    QTimer m_poll;
    QByteArray m_pending;
    QList<QByteArray> m_frames;
    bool m_held = false;
    QByteArray m_unanswered;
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
    void stoppedServerIsALostDevice_data();
    void stoppedServerIsALostDevice();
    void cannotRunSaysWhyBeforeSendingAnything_data();
    void cannotRunSaysWhyBeforeSendingAnything();
    void threeRunsOfTwoUnitsAreKeptWithTheirAttempts();
    void runsAtOnceOnOneStationAreAllKeptAndCounted();
    void aDiskThatFillsDuringTheRunStillGivesTheVerdict();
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
    // The station's own history in the test's folder, never in the home of
    // whoever runs the suite; and no line's database but the tests' own.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("data"))));
    qunsetenv("ORVIX9_RESULTS_DB");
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
    // The device server in front of the simulator: none, or ser2net in one
    // of its modes.
    QTest::addColumn<QString>("server");

    QTest::newRow("a sound device passes")
        << QStringList{} << 0 << QStringList{"Résultat\u00A0: RÉUSSITE"} << 0 << QString();
    QTest::newRow("a sound device passes behind ser2net, raw TCP")
        << QStringList{} << 0 << QStringList{"Résultat\u00A0: RÉUSSITE"} << 0
        << QStringLiteral("tcp");
    QTest::newRow("a sound device passes behind ser2net, RFC 2217")
        << QStringList{} << 0 << QStringList{"Résultat\u00A0: RÉUSSITE"} << 0
        << QStringLiteral("rfc2217");
    QTest::newRow("a stuck input fails behind ser2net, RFC 2217")
        << QStringList{"--stuck-input", "3"} << 1
        << QStringList{"entrée 3\u00A0: attendue active, lue inactive", "Résultat\u00A0: ÉCHEC"} << 5
        << QStringLiteral("rfc2217");
    // Output 3 alone, all on, 0x55, 0xcc and 0x0f light input 3.
    QTest::newRow("a stuck input fails, naming it")
        << QStringList{"--stuck-input", "3"} << 1
        << QStringList{"entrée 3\u00A0: attendue active, lue inactive", "Résultat\u00A0: ÉCHEC"} << 5
        << QString();
    // Outputs 2 and 5 alone, and the four patterns with only one of them.
    QTest::newRow("crossed wires fail, naming both inputs")
        << QStringList{"--swap-inputs", "2,5"} << 1
        << QStringList{"entrée 2\u00A0: attendue active, lue inactive",
                       "entrée 5\u00A0: attendue inactive, lue active",
                       "entrée 2\u00A0: attendue inactive, lue active",
                       "entrée 5\u00A0: attendue active, lue inactive"}
        << 6 << QString();
}

void ProductionTest::loopbackExampleJudgesTheSimulator()
{
    QFETCH(QStringList, simulatorArguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, saysLines);
    QFETCH(int, failedSteps);
    QFETCH(QString, server);

    if (!server.isEmpty() && Ser2netServer::executable().isEmpty())
        QSKIP("ser2net is not installed (scripts/deps.sh installs it)");
    SimulatorProcess simulator(simulatorArguments << QStringLiteral("--no-stdin"));
    QVERIFY(simulator.start());
    QString port = simulator.path();
    std::unique_ptr<Ser2netServer> ser2net;
    if (!server.isEmpty()) {
        ser2net = std::make_unique<Ser2netServer>(
            simulator.path(), server == QLatin1String("tcp") ? Ser2netServer::Mode::Raw
                                                             : Ser2netServer::Mode::Rfc2217);
        QVERIFY2(ser2net->start(), qPrintable(ser2net->error()));
        port = ser2net->address();
    }
    const QString junit = m_dir.filePath(QStringLiteral("junit.xml"));
    const QString csv = m_dir.filePath(QStringLiteral("frames.csv"));
    TestRun run({"--port", port, "--junit", junit, "--csv", csv, examplePath()});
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
                            "Date et heure;Temps (ms);Sens;Octets;Signification;"
                            "Date et heure (tableur)\r\n"));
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
    const QString junit = m_dir.filePath(QStringLiteral("lost.xml"));
    const QString record = m_dir.filePath(QStringLiteral("lost.json"));
    QFile::remove(junit);
    QFile::remove(record);
    TestRun run({"--port", link, "--junit", junit, "--record", record, writeSequence(R"({"steps": [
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
    // The test system failed, not the unit: an error, which a line does not
    // count against the product.
    QFile xml(junit);
    QVERIFY(xml.open(QIODevice::ReadOnly));
    const QByteArray report = xml.readAll();
    QVERIFY2(report.contains("<error message=\"liaison avec l&apos;appareil perdue") ||
                 report.contains("<error message=\"liaison avec l'appareil perdue"),
             report.constData());
    QVERIFY(!report.contains("<failure"));
    QFile json(record);
    QVERIFY(json.open(QIODevice::ReadOnly));
    const std::optional<records::RunRecord> kept = records::fromJson(json.readAll());
    QVERIFY(kept);
    QCOMPARE(kept->verdict, records::Verdict::Error);
    QCOMPARE(kept->exitCode, 2);
    QCOMPARE(kept->steps.value(2).verdict, records::Verdict::Error);
    if (comesBack)
        QTRY_COMPARE(replacement->frames(), QList<QByteArray>{bytes({0x02, 0x00, 0x69})});
}

void ProductionTest::stoppedServerIsALostDevice_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("raw TCP") << int(Ser2netServer::Mode::Raw);
    QTest::newRow("RFC 2217") << int(Ser2netServer::Mode::Rfc2217);
}

void ProductionTest::stoppedServerIsALostDevice()
{
    QFETCH(int, mode);

    if (Ser2netServer::executable().isEmpty())
        QSKIP("ser2net is not installed (scripts/deps.sh installs it)");
    LoopbackDevice device;
    Ser2netServer server(device.line().path(), Ser2netServer::Mode(mode));
    QVERIFY2(server.start(), qPrintable(server.error()));
    TestRun run({"--port", server.address(), writeSequence(R"({"steps": [
        {"name": "Sorties 1 à 3", "set": {"outputs": [1, 2, 3]}},
        {"name": "Entrées 1 à 3", "expect": {"inputs": [1, 2, 3]}},
        {"name": "Attendre", "wait": 600000}]})")});
    QTRY_VERIFY_WITH_TIMEOUT(run.output().contains(QStringLiteral("réussie  Entrées 1 à 3")),
                             30000);

    server.stop();
    QVERIFY(run.waitForEnd());
    QCOMPARE(run.exitCode(), 2);
    QVERIFY2(run.output().contains(QStringLiteral("liaison avec l'appareil perdue (la connexion au "
                                                  "serveur est perdue")),
             qPrintable(run.output()));
    // Nobody listens any more: the outputs could not be put back.
    QVERIFY2(run.output().contains(QStringLiteral("sorties non remises à l'état final")),
             qPrintable(run.output()));
    QVERIFY(run.output().contains(QStringLiteral("ÉCHOUÉE  Attendre")));
}

void ProductionTest::cannotRunSaysWhyBeforeSendingAnything_data()
{
    QTest::addColumn<QByteArray>("sequence");
    QTest::addColumn<QString>("port");
    // Where the sequence is read from: empty for a file with the text above,
    // "fifo" for a named pipe, or a path.
    QTest::addColumn<QString>("sequenceAt");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("says");

    const QByteArray good = R"({"steps": [{"name": "a", "set": {"outputs": [1]}}]})";
    QTest::newRow("a malformed file")
        << QByteArray("{\"steps\": [\n  {\"name\": \"a\", \"set\": {\"outputs\": [0]}}]}")
        << "device" << "" << QStringList{}
        << "ligne 2, colonne 37\u00A0: étape 1 («\u00A0a\u00A0»)\u00A0: dans «\u00A0outputs\u00A0»";
    QTest::newRow("a COM number with nothing behind it")
        << good << "COM3" << "" << QStringList{}
        << "Port absent\u00A0: rien n'est branché à cet endroit";
    QTest::newRow("a file that is no serial port") << good << "file" << "" << QStringList{}
                                                   << "Ce n'est pas un port série";
    // Read, they would hang for a writer, or eat memory without end.
    QTest::newRow("a sequence that is not there")
        << good << "device" << "/nonexistent-orvix9/absent.json" << QStringList{} << "\u00A0: fichier absent";
    QTest::newRow("a sequence that is a named pipe")
        << good << "device" << "fifo" << QStringList{} << "n'est pas un fichier ordinaire";
    QTest::newRow("a sequence that is a device")
        << good << "device" << "/dev/zero" << QStringList{} << "n'est pas un fichier ordinaire";
    // The misspelt field at its start would be found only once the whole of
    // it had been read and indexed.
    QTest::newRow("a sequence four times too large, refused by its size")
        << QByteArray(R"({"steps": [{"name": "a", "wiat": 1}, )") + QByteArray(4 << 20, ' ')
        << "device" << "" << QStringList{} << "fichier trop grand pour une séquence";
    QTest::newRow("a field given twice")
        << QByteArray("{\"steps\": [{\"name\": \"a\",\n \"set\": {\"outputs\": [1]}, \"set\": "
                      "{\"outputs\": []}}]}")
        << "device" << "" << QStringList{}
        << "ligne 2, colonne 27\u00A0: champ en double «\u00A0set\u00A0»";
    QTest::newRow("no such option")
        << good << "device" << "" << QStringList{"--speed"} << "option inconnue «\u00A0--speed\u00A0»";
    QTest::newRow("a value to an option that takes none")
        << good << "device" << "" << QStringList{"--require-serial=oui"}
        << "l'option «\u00A0--require-serial\u00A0» ne prend pas de valeur\u202F; voir orvix9-test "
           "--help";
    QTest::newRow("a serial too long")
        << good << "device" << "" << QStringList{"--serial", QString(65, u'7')}
        << "numéro de série (--serial) refusé\u00A0: il a 65 caractères, 64 au plus";
    QTest::newRow("an operator with a control character")
        << good << "device" << "" << QStringList{"--operator", "Jean\u001b[2J"}
        << "nom de l'opérateur (--operator) refusé\u00A0: il contient un caractère de contrôle "
           "(U+001B)";
    QTest::newRow("an empty station") << good << "device" << "" << QStringList{"--station", ""}
                                      << "nom du poste (--station) refusé\u00A0: il est vide";
    QTest::newRow("a line station without the serial")
        << good << "device" << "" << QStringList{"--require-serial", "--operator", "Ana"}
        << "ce poste exige un numéro de série (--require-serial)";
    QTest::newRow("a history that is not one")
        << good << "device" << "" << QStringList{"--history", "sequence"}
        << "\u00A0: ce n'est pas un historique (pas une base SQLite)";
    QTest::newRow("a results database with a password in its address")
        << good << "device" << ""
        << QStringList{"--results-db", "postgresql://ligne:s3cret@db.example/production"}
        << "l'adresse de la base de résultats contient un mot de passe\u202F: mettez-le dans "
           "~/.pgpass ou dans la variable PGPASSWORD";
    QTest::newRow("a network address without its port")
        << good << "rfc2217://serveur" << "" << QStringList{}
        << "Adresse réseau invalide\u00A0: il manque le port";
    QTest::newRow("a server name nobody has")
        << good << "rfc2217://orvix9-absent.invalid:2000" << "" << QStringList{}
        << "Nom de serveur inconnu";
}

void ProductionTest::cannotRunSaysWhyBeforeSendingAnything()
{
    QFETCH(QByteArray, sequence);
    QFETCH(QString, port);
    QFETCH(QString, sequenceAt);
    QFETCH(QStringList, options);
    QFETCH(QString, says);

    // A resolver that cannot be reached says nothing about a name.
    if (port.contains(QLatin1String(".invalid")) &&
        QHostInfo::fromName(QStringLiteral("orvix9-absent.invalid")).error() !=
            QHostInfo::HostNotFound)
        QSKIP("the system's resolver does not answer here");
    LoopbackDevice device;
    QStringList arguments;
    if (port == QLatin1String("device"))
        arguments << "--port" << device.line().path();
    else if (port == QLatin1String("file"))
        arguments << "--port" << writeSequence("not a device");
    else
        arguments << "--port" << port;
    QString sequencePath = sequenceAt;
    if (sequenceAt.isEmpty()) {
        sequencePath = writeSequence(sequence);
    } else if (sequenceAt == QLatin1String("fifo")) {
        sequencePath = m_dir.filePath(QStringLiteral("sequence%1.fifo").arg(++m_files));
        QCOMPARE(::mkfifo(QFile::encodeName(sequencePath).constData(), 0600), 0);
    }
    options.replaceInStrings(QStringLiteral("sequence"), sequencePath);
    const QString history = m_dir.filePath(QStringLiteral("refused.sqlite"));
    TestRun run(arguments << "--history" << history << options << sequencePath);
    QVERIFY(run.waitForEnd());
    QCOMPARE(run.exitCode(), 2);
    QVERIFY2(run.errors().contains(says), qPrintable(run.errors()));
    QVERIFY(!run.errors().contains(QStringLiteral("s3cret")));
    QVERIFY(run.output().isEmpty());
    QVERIFY(device.frames().isEmpty());
    // Nothing tested, nothing kept.
    if (QFile::exists(history)) {
        records::History kept;
        QString error;
        QVERIFY(kept.open(history, &error, records::History::Mode::Read));
        QCOMPARE(kept.lastRuns({}, 10, &error)->size(), 0);
    }
}

namespace {

std::optional<records::RunRecord> readRecord(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return records::fromJson(file.readAll());
}

} // namespace

void ProductionTest::threeRunsOfTwoUnitsAreKeptWithTheirAttempts()
{
    struct Run
    {
        QString serial;
        QStringList simulator;
        int exitCode;
    };
    // A unit that passes, one that fails, and the same one passing once
    // repaired.
    const QList<Run> runs{{"SN-0001", {}, 0}, {"SN-0002", {"--stuck-input", "3"}, 1},
                          {"SN-0002", {}, 0}};
    QFile example(examplePath());
    QVERIFY(example.open(QIODevice::ReadOnly));
    const QString exampleHash = QString::fromLatin1(
        QCryptographicHash::hash(example.readAll(), QCryptographicHash::Sha256).toHex());
    const QString history = m_dir.filePath(QStringLiteral("three.sqlite"));
    QList<records::RunRecord> written;
    for (const Run &r : runs) {
        SimulatorProcess simulator(r.simulator + QStringList{"--no-stdin"});
        QVERIFY(simulator.start());
        const QString json = m_dir.filePath(QStringLiteral("run%1.json").arg(written.size()));
        const QString junit = m_dir.filePath(QStringLiteral("run%1.xml").arg(written.size()));
        TestRun run({"--port", simulator.path(), "--history", history, "--serial", r.serial,
                     "--operator", "Élodie Martin", "--station", "poste-3", "--record", json,
                     "--junit", junit, examplePath()});
        QVERIFY(run.waitForEnd());
        QCOMPARE(run.exitCode(), r.exitCode);
        QVERIFY2(run.errors().isEmpty(), qPrintable(run.errors()));

        const std::optional<records::RunRecord> record = readRecord(json);
        QVERIFY(record);
        QCOMPARE(record->serial, r.serial);
        QCOMPARE(record->operatorName, "Élodie Martin");
        QCOMPARE(record->station, "poste-3");
        QCOMPARE(record->sequenceSha256, exampleHash);
        QCOMPARE(record->port, simulator.path());
        QCOMPARE(record->exitCode, r.exitCode);
        QCOMPARE(record->steps.size(), 36);
        QVERIFY(record->startedAt.isValid() && record->startedAt <= record->endedAt);
        QFile xml(junit);
        QVERIFY(xml.open(QIODevice::ReadOnly));
        const QByteArray report = xml.readAll();
        QVERIFY(report.contains(QStringLiteral("<property name=\"attempt\" value=\"%1\"/>")
                                    .arg(record->attempt)
                                    .toUtf8()));
        QVERIFY(report.contains(
            QStringLiteral("<property name=\"serial\" value=\"%1\"/>").arg(r.serial).toUtf8()));
        written << *record;
    }
    QCOMPARE(written[0].attempt, 1);
    QCOMPARE(written[1].attempt, 1);
    QCOMPARE(written[2].attempt, 2);
    QCOMPARE(written[1].verdict, records::Verdict::Failed);

    // The history holds the same three runs, every step with them.
    records::History kept;
    QString error;
    QVERIFY2(kept.open(history, &error, records::History::Mode::Read), qPrintable(error));
    const auto stored = kept.pending(10, &error);
    QVERIFY2(stored, qPrintable(error));
    QCOMPARE(stored->size(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(records::toJson(stored->at(i)), records::toJson(written[i]));

    TestRun show({"--history", history, "--history-show", "SN-0002"});
    QVERIFY(show.waitForEnd());
    QCOMPARE(show.exitCode(), 0);
    const QStringList lines = show.output().split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4);
    QVERIFY2(lines[1].contains(QStringLiteral("SN-0002  essai 2  RÉUSSITE  poste poste-3")),
             qPrintable(show.output()));
    QVERIFY2(lines[2].contains(QStringLiteral("SN-0002  essai 1  ÉCHEC")), qPrintable(show.output()));
    QCOMPARE(lines[3], QStringLiteral("Rendement au premier passage du poste\u00A0: 50,0\u00A0% (1 "
                                      "unités sur 2 réussies du premier coup)"));
}

void ProductionTest::runsAtOnceOnOneStationAreAllKeptAndCounted()
{
    // A new file: the first runs also make it, side by side.
    const QString history = m_dir.filePath(QStringLiteral("together.sqlite"));
    const QByteArray sequence = R"({"steps": [
        {"name": "Sortie 1", "set": {"outputs": [1], "none": true}},
        {"name": "Entrée 1", "expect": {"inputs": [1]}}]})";
    constexpr int Count = 4;
    std::vector<std::unique_ptr<LoopbackDevice>> devices;
    std::vector<std::unique_ptr<TestRun>> runs;
    for (int i = 0; i < Count; ++i) {
        devices.push_back(std::make_unique<LoopbackDevice>());
        devices.back()->hold();
        runs.push_back(std::make_unique<TestRun>(QStringList{
            "--port", devices.back()->line().path(), "--history", history, "--serial", "SN-9",
            "--record", m_dir.filePath(QStringLiteral("together%1.json").arg(i)),
            writeSequence(sequence)}));
    }
    // Every run under way, its history opened, before any ends.
    for (const auto &device : devices)
        QTRY_VERIFY_WITH_TIMEOUT(!device->frames().isEmpty(), 60000);
    for (const auto &device : devices)
        device->release();
    QList<int> attempts;
    for (int i = 0; i < Count; ++i) {
        QVERIFY(runs[i]->waitForEnd());
        QCOMPARE(runs[i]->exitCode(), 0);
        const auto record = readRecord(m_dir.filePath(QStringLiteral("together%1.json").arg(i)));
        QVERIFY(record);
        attempts << record->attempt;
    }
    std::sort(attempts.begin(), attempts.end());
    QCOMPARE(attempts, (QList<int>{1, 2, 3, 4}));
    records::History kept;
    QString error;
    QVERIFY2(kept.open(history, &error, records::History::Mode::Read), qPrintable(error));
    QCOMPARE(kept.lastRuns(QStringLiteral("SN-9"), 10, &error)->size(), Count);
}

void ProductionTest::aDiskThatFillsDuringTheRunStillGivesTheVerdict()
{
    const QString folder = m_dir.filePath(QStringLiteral("full"));
    ScratchMount mount;
    if (!mount.mount(folder, 1024))
        QSKIP(qPrintable(mount.problem()));
    const QString history = folder + QStringLiteral("/historique.sqlite");
    LoopbackDevice device;
    device.hold();
    TestRun run({"--port", device.line().path(), "--history", history, "--serial", "SN-5",
                 writeSequence(R"({"steps": [
        {"name": "Sortie 1", "set": {"outputs": [1], "none": true}},
        {"name": "Entrée 1", "expect": {"inputs": [1]}}]})")});
    QTRY_VERIFY_WITH_TIMEOUT(!device.frames().isEmpty(), 30000);
    QVERIFY(fillUp(folder));
    device.release();
    QVERIFY(run.waitForEnd());
    QCOMPARE(run.exitCode(), 2);
    QVERIFY2(run.output().contains(QStringLiteral("Résultat\u00A0: RÉUSSITE")),
             qPrintable(run.output()));
    QVERIFY2(run.errors().contains(
                 QStringLiteral("passage non enregistré dans l'historique «\u00A0%1\u00A0»\u00A0: "
                                "disque plein")
                     .arg(history)),
             qPrintable(run.errors()));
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
    // The report written beside the JUnit one.
    QTest::addColumn<QString>("other");

    QTest::newRow("the same name") << "same" << "--csv";
    QTest::newRow("a link to the other, not made yet") << "link" << "--csv";
    QTest::newRow("the other through a linked folder") << "folder" << "--csv";
    QTest::newRow("a hard link to the other") << "hard" << "--csv";
    QTest::newRow("the record on the JUnit report") << "same" << "--record";
}

void ProductionTest::reportsOntoOneFileAreRefusedBeforeTheRun()
{
    QFETCH(QString, how);
    QFETCH(QString, other);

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
    TestRun run({"--port", device.line().path(), "--junit", junit, other, csv,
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
