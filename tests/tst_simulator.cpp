#include "support/bytes.h"
#include "support/lineend.h"
#include "support/simulatorprocess.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

// orvix9-sim seen from where the panel sits: the test opens the simulator's
// terminal as the panel would, and drives it through its standard input.

namespace {

QStringList received(SimulatorProcess &sim)
{
    QStringList rx;
    for (const QString &line : sim.lines()) {
        if (line.startsWith(QLatin1String("rx ")))
            rx << line;
    }
    return rx;
}

// The pseudo-terminal that a process holds, found from outside, for one whose
// standard output (where it says the path) is closed.
QString terminalOf(qint64 pid)
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &fd :
         fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (!QFile::symLinkTarget(fds.filePath(fd)).endsWith(QLatin1String("ptmx")))
            continue;
        QFile info(QStringLiteral("/proc/%1/fdinfo/%2").arg(pid).arg(fd));
        if (!info.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : info.readAll().split('\n')) {
            if (line.startsWith("tty-index:"))
                return QStringLiteral("/dev/pts/%1").arg(line.mid(10).trimmed().toInt());
        }
    }
    return {};
}

enum class Ending { EndOfInput, QuitCommand, Signal };

} // namespace

Q_DECLARE_METATYPE(Ending)

class TestSimulator : public QObject
{
    Q_OBJECT

private slots:
    void outputFramesComeBackAsInputs_data();
    void outputFramesComeBackAsInputs();
    void commandsPutBytesOnTheLine_data();
    void commandsPutBytesOnTheLine();
    void endsCleanly_data();
    void endsCleanly();
    void startsWithStandardDescriptorsClosed_data();
    void startsWithStandardDescriptorsClosed();
    void aFlagTakesNoValue_data();
    void aFlagTakesNoValue();
    void complaintsAreWholeLines();
    void commandsWaitingOnAPauseAreBounded();
};

void TestSimulator::outputFramesComeBackAsInputs_data()
{
    QTest::addColumn<QStringList>("arguments");
    // How the framing cuts a stream read in pieces, and when it drops a
    // fragment, is shown with a clock of the test's own in tst_receiver.
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("shown");

    const QString outputs135 = QStringLiteral("rx 02 15 69 output unit=0 none=off outputs=1,3,5");
    QTest::newRow("whole frame") << QStringList() << bytes({0x02, 0x15, 0x69})
                                 << bytes({0x01, 0x15, 0x69}) << QStringList{outputs135};
    QTest::newRow("None box") << QStringList() << bytes({0x0A, 0x81, 0x69})
                              << bytes({0x01, 0x81, 0x69})
                              << QStringList{QStringLiteral(
                                     "rx 0a 81 69 output unit=0 none=on outputs=1,8")};
    QTest::newRow("unit 1 is not answered")
        << QStringList() << bytes({0x12, 0x01, 0x69}) << QByteArray()
        << QStringList{QStringLiteral("rx 12 01 69 output unit=1 none=off outputs=1")};
    QTest::newRow("other frames are shown, not answered")
        << QStringList()
        << bytes({0x01, 0x03, 0x69, 0x00, 0x00, 0x69, 0x05, 0x00, 0x00, 0x32, 0x00, 0x00})
        << QByteArray()
        << QStringList{QStringLiteral("rx 01 03 69 status unit=0 inputs=1,2"),
                       QStringLiteral("rx 00 00 69 request unit=0"),
                       QStringLiteral("rx 05 00 00 unknown"),
                       QStringLiteral("rx 32 00 00 output unit=? none=off outputs=- trailer=bad")};
    QTest::newRow("loopback off") << QStringList{QStringLiteral("--no-loopback")}
                                  << bytes({0x02, 0x15, 0x69}) << QByteArray()
                                  << QStringList{outputs135};
}

void TestSimulator::outputFramesComeBackAsInputs()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, shown);

    SimulatorProcess sim(arguments);
    QVERIFY(sim.start());
    LineEnd panel = LineEnd::openTerminal(sim.path());
    QVERIFY(panel.isOpen());
    // Until the simulator has seen the line open, what is written waits and
    // is read in one piece: no split would be tried.
    QTRY_VERIFY(sim.hasLine(QStringLiteral("# line open")));

    QVERIFY(panel.write(written));
    QTRY_COMPARE(received(sim).size(), shown.size());
    QCOMPARE(received(sim), shown);
    // A status frame of our own ends the exchange: anything sent before it
    // was an answer.
    sim.send(QStringLiteral("status 00"));
    const QByteArray expected = answer + bytes({0x01, 0x00, 0x69});
    QCOMPARE(panel.read(int(expected.size())), expected);
}

void TestSimulator::commandsPutBytesOnTheLine_data()
{
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QByteArray>("sent");

    QTest::newRow("status") << QStringList{QStringLiteral("status 05")}
                            << bytes({0x01, 0x05, 0x69});
    QTest::newRow("status, 0x and capitals")
        << QStringList{QStringLiteral("STATUS 0xFF")} << bytes({0x01, 0xFF, 0x69});
    QTest::newRow("request") << QStringList{QStringLiteral("request")} << bytes({0x00, 0x00, 0x69});
    QTest::newRow("raw, spaced") << QStringList{QStringLiteral("raw 01 2 69")}
                                 << bytes({0x01, 0x02, 0x69});
    QTest::newRow("raw, run together")
        << QStringList{QStringLiteral("raw 0a0B0c0d")} << bytes({0x0A, 0x0B, 0x0C, 0x0D});
    QTest::newRow("a frame in pieces, with a pause")
        << QStringList{QStringLiteral("raw 01"), QStringLiteral("pause 30"),
                       QStringLiteral("raw 80 69")}
        << bytes({0x01, 0x80, 0x69});
    QTest::newRow("comments and blank lines")
        << QStringList{QStringLiteral("# inputs 2 and 3"), QString(),
                       QStringLiteral("  status 06   # here")}
        << bytes({0x01, 0x06, 0x69});
    // Nothing of it is kept: what looks like a command at its start is not run.
    QTest::newRow("an overlong line is skipped whole")
        << QStringList{QStringLiteral("status 03 #") + QString(100'000, u'x'),
                       QStringLiteral("status 01")}
        << bytes({0x01, 0x01, 0x69});
    QTest::newRow("bad commands are skipped")
        << QStringList{QStringLiteral("status"),    QStringLiteral("status 123"),
                       QStringLiteral("status zz"), QStringLiteral("raw"),
                       QStringLiteral("raw 123"),   QStringLiteral("raw 0g"),
                       QStringLiteral("request 1"), QStringLiteral("pause"),
                       QStringLiteral("pause -5"),  QStringLiteral("loopback maybe"),
                       QStringLiteral("switch on"), QStringLiteral("status 01")}
        << bytes({0x01, 0x01, 0x69});
}

void TestSimulator::commandsPutBytesOnTheLine()
{
    QFETCH(QStringList, commands);
    QFETCH(QByteArray, sent);

    SimulatorProcess sim;
    QVERIFY(sim.start());
    // With nobody on the line, as on a real one, nothing is kept for later.
    sim.send(QStringLiteral("status 7f"));
    sim.send(QStringLiteral("raw 00"));
    sim.send(QStringLiteral("loopback on"));
    QTRY_VERIFY(sim.hasLine(QStringLiteral("# loopback on")));

    LineEnd panel = LineEnd::openTerminal(sim.path());
    QVERIFY(panel.isOpen());
    for (const QString &command : commands)
        sim.send(command);
    QCOMPARE(panel.read(int(sent.size())), sent);
    // The stream ends there: a frame of our own comes next.
    QVERIFY(panel.write(bytes({0x02, 0x42, 0x69})));
    QCOMPARE(panel.read(3), bytes({0x01, 0x42, 0x69}));
}

void TestSimulator::endsCleanly_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("emptyInput"); // as a script that starts it in the background gives it
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QByteArray>("lastSent");

    const QStringList none;
    const QStringList noStdin{QStringLiteral("--no-stdin")};
    QTest::newRow("end of input") << none << false << none << Ending::EndOfInput << 0
                                  << QByteArray();
    QTest::newRow("end of input waits for the commands before it")
        << none << false << QStringList{QStringLiteral("pause 300"), QStringLiteral("status 03")}
        << Ending::EndOfInput << 0 << bytes({0x01, 0x03, 0x69});
    QTest::newRow("quit") << none << false
                          << QStringList{QStringLiteral("quit"), QStringLiteral("status 03")}
                          << Ending::QuitCommand << 0 << QByteArray();
    QTest::newRow("SIGTERM") << none << false << none << Ending::Signal << SIGTERM << QByteArray();
    QTest::newRow("SIGINT") << none << false << none << Ending::Signal << SIGINT << QByteArray();
    QTest::newRow("SIGHUP") << none << false << none << Ending::Signal << SIGHUP << QByteArray();
    QTest::newRow("--no-stdin outlives its input, ends on SIGTERM")
        << noStdin << false << none << Ending::Signal << SIGTERM << QByteArray();
    QTest::newRow("--no-stdin with an empty input, ends on SIGINT")
        << noStdin << true << none << Ending::Signal << SIGINT << QByteArray();
}

void TestSimulator::endsCleanly()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, emptyInput);
    QFETCH(QStringList, commands);
    QFETCH(Ending, ending);
    QFETCH(int, signal);
    QFETCH(QByteArray, lastSent);

    SimulatorProcess sim(arguments);
    if (emptyInput)
        sim.process().setStandardInputFile(QProcess::nullDevice());
    QVERIFY(sim.start());
    LineEnd panel = LineEnd::openTerminal(sim.path());
    QVERIFY(panel.isOpen());

    // Whatever ends it, it is still there to answer until then.
    if (arguments.contains(QStringLiteral("--no-stdin")))
        sim.closeInput();
    QVERIFY(panel.write(bytes({0x02, 0x09, 0x69})));
    QCOMPARE(panel.read(3), bytes({0x01, 0x09, 0x69}));

    for (const QString &command : commands)
        sim.send(command);
    switch (ending) {
    case Ending::EndOfInput:
        sim.closeInput();
        break;
    case Ending::QuitCommand:
        break;
    case Ending::Signal:
        ::kill(static_cast<pid_t>(sim.process().processId()), signal);
        break;
    }
    QCOMPARE(panel.read(int(lastSent.size())), lastSent);
    QVERIFY(sim.waitForEnd());
    QCOMPARE(sim.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process().exitCode(), 0);
    // Gone from under the panel, as a device unplugged, and nothing sent
    // after the end.
    QTRY_VERIFY(panel.hungUp());
    QCOMPARE(panel.read(1, 100), QByteArray());
}

void TestSimulator::startsWithStandardDescriptorsClosed_data()
{
    QTest::addColumn<QList<int>>("closed");
    QTest::addColumn<bool>("readsCommands");

    // Its end of input, not its own terminal read as commands.
    QTest::newRow("standard input: it ends") << QList<int>{STDIN_FILENO} << true;
    // Its log not on the line, among the frames.
    QTest::newRow("all three: only frames on the line")
        << QList<int>{STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO} << false;
}

void TestSimulator::startsWithStandardDescriptorsClosed()
{
    QFETCH(QList<int>, closed);
    QFETCH(bool, readsCommands);

    QProcess sim;
    sim.setChildProcessModifier([closed] {
        for (const int fd : closed)
            ::close(fd);
    });
    sim.start(SimulatorProcess::executable(),
              readsCommands ? QStringList() : QStringList{QStringLiteral("--no-stdin")});
    QVERIFY(sim.waitForStarted());
    if (readsCommands) {
        QVERIFY(sim.waitForFinished(10000));
    } else {
        QString path;
        QTRY_VERIFY(!(path = terminalOf(sim.processId())).isEmpty());
        LineEnd panel = LineEnd::openTerminal(path);
        QVERIFY(panel.isOpen());
        QVERIFY(panel.write(bytes({0x02, 0x09, 0x69})));
        QCOMPARE(panel.read(3), bytes({0x01, 0x09, 0x69}));
        // And no log line after the answer.
        QCOMPARE(panel.read(1, 200), QByteArray());
        ::kill(static_cast<pid_t>(sim.processId()), SIGTERM);
        QVERIFY(sim.waitForFinished(10000));
    }
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
}

void TestSimulator::aFlagTakesNoValue_data()
{
    QTest::addColumn<QString>("argument");

    QTest::newRow("--no-stdin=yes") << "--no-stdin=yes";
    // Ignored, the value would turn the loopback off while saying no.
    QTest::newRow("--no-loopback=no") << "--no-loopback=no";
    QTest::newRow("--help=me") << "--help=me";
}

void TestSimulator::aFlagTakesNoValue()
{
    QFETCH(QString, argument);

    QProcess sim;
    sim.start(SimulatorProcess::executable(), {argument});
    QVERIFY(sim.waitForFinished(30000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 2);
    QCOMPARE(QString::fromUtf8(sim.readAllStandardError()),
             QStringLiteral("orvix9-sim\u00A0: l'option «\u00A0%1\u00A0» ne prend pas de "
                            "valeur\u202F; voir orvix9-sim --help\n")
                 .arg(argument.section(u'=', 0, 0)));
    // Refused before any terminal was made.
    QCOMPARE(sim.readAllStandardOutput(), QByteArray());
}

// A line with a NUL in it is shown whole, and the next complaint on a line of
// its own.
void TestSimulator::complaintsAreWholeLines()
{
    SimulatorProcess sim;
    sim.process().setProcessChannelMode(QProcess::SeparateChannels);
    QVERIFY(sim.start());
    sim.send(QStringLiteral("sta") + QChar(0) + QStringLiteral("tus 05"));
    sim.send(QStringLiteral("st\u0007tus"));
    sim.send(QStringLiteral("bogus"));
    sim.closeInput();
    QVERIFY(sim.waitForEnd());
    QCOMPARE(sim.process().readAllStandardError(),
             QByteArray("orvix9-sim: line 1: unknown command \"sta\\x00tus\" (see --help)\n"
                        "orvix9-sim: line 2: unknown command \"st\\x07tus\" (see --help)\n"
                        "orvix9-sim: line 3: unknown command \"bogus\" (see --help)\n"));
}

// During a long pause, what comes on standard input is left there once a
// bound is reached: the writer waits, the simulator does not grow with it.
void TestSimulator::commandsWaitingOnAPauseAreBounded()
{
    int ends[2];
    QCOMPARE(::pipe2(ends, O_CLOEXEC), 0);
    const int readEnd = ends[0];
    const int writeEnd = ends[1];
    ::fcntl(writeEnd, F_SETFL, ::fcntl(writeEnd, F_GETFL) | O_NONBLOCK);

    // A simulator that died would otherwise end the test with it.
    std::signal(SIGPIPE, SIG_IGN);
    SimulatorProcess sim;
    sim.process().setChildProcessModifier([readEnd] { ::dup2(readEnd, STDIN_FILENO); });
    QVERIFY(sim.start());
    ::close(readEnd);

    // Lines of a kilobyte, the longest taken: 64 MiB of them unless the
    // simulator stops reading.
    const QByteArray pause = "pause 3600000\n";
    QCOMPARE(::write(writeEnd, pause.constData(), size_t(pause.size())), ssize_t(pause.size()));
    const QByteArray line = "# " + QByteArray(997, 'x') + '\n';
    constexpr qint64 Offered = qint64(64) << 20;
    qint64 written = 0;
    qsizetype at = 0;
    while (written < Offered) {
        const ssize_t n = ::write(writeEnd, line.constData() + at, size_t(line.size() - at));
        if (n > 0) {
            written += n;
            at = (at + n) % line.size();
            continue;
        }
        QVERIFY(errno == EAGAIN);
        // Full: the simulator has stopped reading, or is slow to. Seconds
        // without room tell the one from the other: a simulator that reads
        // on makes room within them, however loaded the machine.
        pollfd writable{writeEnd, POLLOUT, 0};
        if (::poll(&writable, 1, 2000) == 0)
            break;
    }
    ::close(writeEnd);
    // A thousand lines waiting, a read's worth more, and what the pipe holds.
    QVERIFY2(written < qint64(4) << 20, qPrintable(QString::number(written)));
    QVERIFY(sim.signal(SIGTERM));
    QCOMPARE(sim.process().exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestSimulator)
#include "tst_simulator.moc"
