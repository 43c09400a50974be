#include "serial/serialport.h"
#include "support/program.h"
#include "support/ports.h"

#include <QDir>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

// The panel as a process of its own, with a port open, stopped as a logout, a
// kill or a closed terminal stops it: it must leave the port as "Annuler"
// does, or the next panel is refused the port.

namespace {

constexpr char RunPanel[] = "--run-panel";

// The child: the program as main() runs it, COM 1 chosen as a person would,
// then its loop until it ends.
int runPanel(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Program program;
    if (!Program::choosePort(1))
        return 3;
    std::puts("open");
    std::fflush(stdout);
    return program.application().ReceiveLoop();
}

// The lock file that QSerialPort keeps for a process, found by the process
// number written in it.
QString lockFileOf(qint64 pid)
{
    const QDir locks(QStringLiteral("/run/lock"));
    for (const QString &name : locks.entryList({QStringLiteral("LCK..*")}, QDir::Files)) {
        QFile file(locks.filePath(name));
        if (file.open(QIODevice::ReadOnly) && file.readLine().trimmed().toLongLong() == pid)
            return file.fileName();
    }
    return {};
}

// Whether the terminal still refuses a second open (root is let through, but
// the flag shows).
bool heldExclusively(const QString &path)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return errno == EBUSY;
    int exclusive = 0;
    ::ioctl(fd, TIOCGEXCL, &exclusive);
    ::close(fd);
    return exclusive != 0;
}

// A line of /proc/<pid>/status that gives signals as a mask ("SigIgn",
// "SigCgt"): bit n - 1 for signal n.
quint64 signalMask(qint64 pid, const char *field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().toULongLong(nullptr, 16);
    }
    return 0;
}

} // namespace

class TestStopSignals : public QObject
{
    Q_OBJECT

private slots:
    void aSignalEndsThePanelAsAnnulerDoes_data();
    void aSignalEndsThePanelAsAnnulerDoes();
    void aSignalIgnoredAtStartStaysIgnored_data();
    void aSignalIgnoredAtStartStaysIgnored();
};

void TestStopSignals::aSignalEndsThePanelAsAnnulerDoes_data()
{
    QTest::addColumn<int>("number");

    QTest::newRow("Ctrl-C") << SIGINT;
    QTest::newRow("SIGTERM, a logout or kill") << SIGTERM;
    QTest::newRow("SIGHUP, the terminal closed") << SIGHUP;
    QTest::newRow("SIGQUIT, Ctrl-\\") << SIGQUIT;
}

void TestStopSignals::aSignalEndsThePanelAsAnnulerDoes()
{
    QFETCH(int, number);

    TestPorts ports("p");
    PseudoTerminal &device = ports.com(1);
    QProcess panel;
    panel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    panel.start(QCoreApplication::applicationFilePath(), {QLatin1String(RunPanel)});
    QVERIFY(panel.waitForReadyRead(30000));
    QCOMPARE(panel.readLine().trimmed(), QByteArray("open"));
    // What a killed panel would leave behind is there now.
    const QString lock = lockFileOf(panel.processId());
    QVERIFY(!lock.isEmpty());
    QVERIFY(heldExclusively(device.path()));

    ::kill(static_cast<pid_t>(panel.processId()), number);
    QVERIFY(panel.waitForFinished(30000));
    QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(panel.exitCode(), 0);
    QVERIFY(!device.slaveIsOpen());
    QVERIFY(!QFile::exists(lock));
    QVERIFY(!heldExclusively(device.path()));
    // The next panel gets the port.
    orvix9::SerialPort next;
    next.setDevicePath(device.path());
    QCOMPARE(next.open(), orvix9::SerialPort::OpenResult::Opened);
}

void TestStopSignals::aSignalIgnoredAtStartStaysIgnored_data()
{
    QTest::addColumn<int>("number");

    QTest::newRow("SIGHUP, started by nohup") << SIGHUP;
    // A shell that runs a job in the background without job control.
    QTest::newRow("SIGINT, in the background of a script") << SIGINT;
    QTest::newRow("SIGQUIT, in the background of a script") << SIGQUIT;
}

// Whoever started the panel so meant the signal to pass it by; the other
// stops still end it cleanly.
void TestStopSignals::aSignalIgnoredAtStartStaysIgnored()
{
    QFETCH(int, number);

    TestPorts ports("p");
    QProcess panel;
    panel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    panel.setChildProcessModifier([number] { std::signal(number, SIG_IGN); });
    panel.start(QCoreApplication::applicationFilePath(), {QLatin1String(RunPanel)});
    QVERIFY(panel.waitForReadyRead(30000));
    QCOMPARE(panel.readLine().trimmed(), QByteArray("open"));

    const quint64 ignored = signalMask(panel.processId(), "SigIgn");
    const quint64 caught = signalMask(panel.processId(), "SigCgt");
    const auto bit = [](int n) { return quint64(1) << (n - 1); };
    QVERIFY(ignored & bit(number));
    QVERIFY(!(caught & bit(number)));
    for (const int other : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        if (other != number)
            QVERIFY2(caught & bit(other), qPrintable(QString::number(other)));
    }

    ::kill(static_cast<pid_t>(panel.processId()), SIGTERM);
    QVERIFY(panel.waitForFinished(30000));
    QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(panel.exitCode(), 0);
    QVERIFY(!ports.com(1).slaveIsOpen());
}

int main(int argc, char *argv[])
{
    if (argc > 1 && std::strcmp(argv[1], RunPanel) == 0)
        return runPanel(argc, argv);
    QCoreApplication app(argc, argv);
    TestStopSignals test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_stopsignals.moc"
