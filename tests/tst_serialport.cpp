/*
 * Tests SerialPort against pseudo-terminals, whose far end plays the device. The tests open the
 * port, then follow bytes in both directions, the terminal's settings and the loss of the line.
 * Opening needs a device path set first. Arrivals and losses are told by signals, so the tests
 * wait for them with the event loop running, while flush has to put bytes on the line without it.
 */
#include "serial/serialport.h"
#include "support/events.h"
#include "support/fakeport.h"
#include "support/pseudoterminal.h"

#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace orvix9;

namespace {

// Opens the port as COM n on the pseudo-terminal, as the panel would.
bool openOn(SerialPort &port, const PseudoTerminal &pty)
{
    port.setDevicePath(pty.path());
    return port.open() == SerialPort::OpenResult::Opened;
}

} // namespace

class TestSerialPort : public QObject
{
    Q_OBJECT

private slots:
    void openTellsAbsentFromOtherFailures_data();
    void openTellsAbsentFromOtherFailures();
    void lineSettingsReachTheTty();
    void bytesFlowBothWays();
    void aFullOutputBufferLosesNothing();
    void lossIsReportedOnceAndClosesThePort_data();
    void lossIsReportedOnceAndClosesThePort();
};

void TestSerialPort::openTellsAbsentFromOtherFailures_data()
{
    QTest::addColumn<QString>("kind");
    // The enum crosses the table as an int, and the test casts what open returns in the same way.
    QTest::addColumn<int>("result");

    QTest::newRow("pseudo-terminal") << "pty" << int(SerialPort::OpenResult::Opened);
    QTest::newRow("missing path") << "missing" << int(SerialPort::OpenResult::NotFound);
    QTest::newRow("regular file") << "file" << int(SerialPort::OpenResult::NotSerial);
    QTest::newRow("in use by another") << "busy" << int(SerialPort::OpenResult::InUse);
}

void TestSerialPort::openTellsAbsentFromOtherFailures()
{
    QFETCH(QString, kind);
    QFETCH(int, result);

    FakePort fake(kind);
    QVERIFY(fake.isValid());
    const QString path = fake.path();
    // Declared outside the branch so that, for "busy", it still holds the device when the second
    // port tries to open it.
    SerialPort other;
    if (kind == "busy") {
        other.setDevicePath(path);
        QCOMPARE(other.open(), SerialPort::OpenResult::Opened);
    }

    SerialPort port;
    port.setDevicePath(path);
    QCOMPARE(int(port.open()), result);
    // A refused open must leave the port closed and, as checked next, a reason to show.
    QCOMPARE(port.isOpen(), result == int(SerialPort::OpenResult::Opened));
    if (!port.isOpen())
        QVERIFY(!port.errorString().isEmpty());
}

void TestSerialPort::lineSettingsReachTheTty()
{
    PseudoTerminal pty;
    SerialPort port;
    QVERIFY(openOn(port, pty));

    termios t{};
    QVERIFY2(pty.lineSettings(&t), std::strerror(errno));
    QCOMPARE(cfgetospeed(&t), speed_t(B9600));
    QCOMPARE(cfgetispeed(&t), speed_t(B9600));
    // CSIZE covers several bits, so the masked value is compared with CS8 rather than tested for
    // being non-zero.
    QCOMPARE(t.c_cflag & CSIZE, tcflag_t(CS8));
    // No parity, one stop bit and no hardware flow control.
    QCOMPARE(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
    QCOMPARE(t.c_iflag & (IXON | IXOFF), tcflag_t(0));
    // Raw bytes: no line editing, no translation of 0x0A or 0x0D.
    QCOMPARE(t.c_lflag & (ICANON | ECHO), tcflag_t(0));
    // With output processing on, a terminal may send 0x0A as 0x0D 0x0A, which would add a byte to
    // a frame.
    QCOMPARE(t.c_oflag & OPOST, tcflag_t(0));
}

void TestSerialPort::bytesFlowBothWays()
{
    PseudoTerminal pty;
    SerialPort port;
    // Before the first open these calls must be harmless: nothing waiting, nothing read, and a
    // write that returns false.
    QCOMPARE(port.bytesWaiting(), 0);
    QCOMPARE(port.readAll(), QByteArray());
    QVERIFY(!port.writeByte(0x02));

    port.setDevicePath(pty.path());
    QCOMPARE(port.open(), SerialPort::OpenResult::Opened);
    QSignalSpy readyRead(&port, &SerialPort::readyRead);
    QVERIFY(readyRead.isValid());

    // The length is given because the 0x00 in the middle would otherwise end the array there.
    const QByteArray sent("\x01\x0A\x0D\x00\xFF\x69", 6);
    QVERIFY(pty.write(sent));
    // The bytes may come in several pieces, so the test waits for all six before reading.
    QTRY_COMPARE(port.bytesWaiting(), sent.size());
    QVERIFY(readyRead.count() > 0);
    QCOMPARE(port.readAll(), sent);
    QCOMPARE(port.bytesWaiting(), 0);

    for (char c : QByteArray("\x0A\x0D\x69", 3))
        QVERIFY(port.writeByte(static_cast<std::uint8_t>(c)));
    port.flush();
    // Already on the line: read without turning the event loop first.
    QCOMPARE(pty.readAvailable(), QByteArray("\x0A\x0D\x69", 3));

    port.close();
    QVERIFY(!pty.slaveIsOpen());
    QCOMPARE(port.bytesWaiting(), 0);
}

void TestSerialPort::aFullOutputBufferLosesNothing()
{
    PseudoTerminal pty;
    SerialPort port;
    QVERIFY(openOn(port, pty));
    QSignalSpy lost(&port, &SerialPort::lost);
    QVERIFY(lost.isValid());

    // A device that does not read: well past what the terminal buffers, one
    // frame and one flush at a time, as the panel writes.
    QByteArray sent;
    // Whole frames of three bytes: the loop ends after 87,382 of them, 262,146 bytes. The middle
    // byte counts up and wraps at 256, so a frame lost or out of place shows in the comparison.
    for (int i = 0; sent.size() < 256 * 1024; ++i) {
        for (const char c : {char(0x02), char(i), char(0x69)}) {
            QVERIFY(port.writeByte(static_cast<std::uint8_t>(c)));
            sent += c;
        }
        port.flush();
    }
    // A full buffer must not be taken for a lost line.
    QVERIFY(port.isOpen());
    // The device reads at last: everything comes, in order, and the line
    // was never reported lost.
    QCOMPARE(pty.read(int(sent.size())), sent);
    QCOMPARE(lost.count(), 0);
    QVERIFY(port.isOpen());
}

void TestSerialPort::lossIsReportedOnceAndClosesThePort_data()
{
    QTest::addColumn<bool>("hangUp"); // else the far end closes

    QTest::newRow("far end closed") << false;
    QTest::newRow("tty hung up, as when a USB adapter is pulled") << true;
}

void TestSerialPort::lossIsReportedOnceAndClosesThePort()
{
    QFETCH(bool, hangUp);

    PseudoTerminal pty;
    SerialPort port;
    QVERIFY(openOn(port, pty));
    QSignalSpy lost(&port, &SerialPort::lost);
    QVERIFY(lost.isValid());

    if (hangUp) {
        if (::geteuid() != 0)
            QSKIP("Needs root: the port holds the tty exclusively, and TIOCVHANGUP needs "
                  "CAP_SYS_ADMIN.");
        // O_NOCTTY keeps the terminal from becoming this process's controlling one, in which case
        // the hangup would also send it SIGHUP.
        const int fd = ::open(pty.path().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        QVERIFY(fd >= 0);
        QCOMPARE(::ioctl(fd, TIOCVHANGUP, 0), 0);
        ::close(fd);
    } else {
        pty.closeMaster();
    }

    // The loss is noticed while the event loop runs, so the count is polled rather than read at
    // once.
    QTRY_COMPARE(lost.count(), 1);
    QVERIFY(!port.isOpen());
    QVERIFY(!port.errorString().isEmpty());
    // Writes after the loss fail quietly, and nothing more is reported.
    QVERIFY(!port.writeByte(0x02));
    // Lets anything still queued be delivered first; without it a second report could come after
    // the count was checked.
    QVERIFY(postedEventsHandled());
    QCOMPARE(lost.count(), 1);
}

QTEST_GUILESS_MAIN(TestSerialPort)
#include "tst_serialport.moc"
