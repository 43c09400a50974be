#include "support/pseudoterminal.h"
#include "support/ser2netserver.h"

#include "serial/networkaddress.h"
#include "serial/serialport.h"

#include <QSignalSpy>
#include <QTest>

#include <termios.h>

using namespace orvix9;

namespace {

QByteArray everyByte()
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    return all;
}

} // namespace

// The port reaching the device through Debian's ser2net: the test is the
// device, on the pseudo-terminal behind the server.
class NetworkPortTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyByteCrossesBothWays_data();
    void everyByteCrossesBothWays();
    void onlyRfc2217SetsTheFarEndsLine_data();
    void onlyRfc2217SetsTheFarEndsLine();
    void aStoppedServerLosesTheLineOnce_data();
    void aStoppedServerLosesTheLineOnce();
    void aServerThatIsNotThereRefuses();
    void aBadAddressIsRefusedUnlookedUp_data();
    void aBadAddressIsRefusedUnlookedUp();
};

void NetworkPortTest::initTestCase()
{
    if (Ser2netServer::executable().isEmpty())
        QSKIP("ser2net is not installed (scripts/deps.sh installs it)");
}

void NetworkPortTest::everyByteCrossesBothWays_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("host");
    // The address as the user writes it, with %1 for the port.
    QTest::addColumn<QString>("address");

    QTest::newRow("raw") << int(Ser2netServer::Mode::Raw) << "127.0.0.1"
                         << "tcp://127.0.0.1:%1";
    QTest::newRow("rfc2217") << int(Ser2netServer::Mode::Rfc2217) << "127.0.0.1"
                             << "rfc2217://127.0.0.1:%1";
    QTest::newRow("rfc2217 by an IPv6 literal") << int(Ser2netServer::Mode::Rfc2217) << "::1"
                                                << "rfc2217://[::1]:%1";
    QTest::newRow("raw by a host name") << int(Ser2netServer::Mode::Raw) << "127.0.0.1"
                                        << "tcp://localhost:%1";
}

void NetworkPortTest::everyByteCrossesBothWays()
{
    QFETCH(int, mode);
    QFETCH(QString, host);
    QFETCH(QString, address);

    PseudoTerminal device;
    QVERIFY(device.isValid());
    Ser2netServer server(device.path(), Ser2netServer::Mode(mode), QStringLiteral("9600n81"), host);
    if (!server.start())
        QFAIL(qPrintable(server.error()));
    SerialPort port;
    port.setDevicePath(address.arg(server.port()));
    QCOMPARE(port.open(), SerialPort::OpenResult::Opened);

    // 0xFF (Telnet's IAC) and CR followed by NUL among them.
    const QByteArray all = everyByte() + QByteArray("\r\0\xff\xff", 4);
    for (const char c : all)
        QVERIFY(port.writeByte(std::uint8_t(c)));
    port.flush();
    QCOMPARE(device.read(int(all.size()), 20000), all);

    QByteArray reversed;
    for (auto c = all.crbegin(); c != all.crend(); ++c)
        reversed += *c;
    QVERIFY(device.write(reversed));
    QByteArray received;
    QTRY_COMPARE_WITH_TIMEOUT(received += port.readAll(), reversed, 20000);
}

void NetworkPortTest::onlyRfc2217SetsTheFarEndsLine_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<speed_t>("speed");
    QTest::addColumn<bool>("twoStopBits");

    // A pseudo-terminal keeps 8 bits without parity whatever it is told: the
    // far end is left at 38400 baud with 2 stop bits instead of 7E1. The
    // server's own settings are the server's business over raw TCP.
    QTest::newRow("raw leaves 38400 8N2") << int(Ser2netServer::Mode::Raw) << speed_t(B38400)
                                          << true;
    QTest::newRow("rfc2217 sets 9600 8N1") << int(Ser2netServer::Mode::Rfc2217) << speed_t(B9600)
                                           << false;
}

void NetworkPortTest::onlyRfc2217SetsTheFarEndsLine()
{
    QFETCH(int, mode);
    QFETCH(speed_t, speed);
    QFETCH(bool, twoStopBits);

    PseudoTerminal device;
    QVERIFY(device.isValid());
    Ser2netServer server(device.path(), Ser2netServer::Mode(mode), QStringLiteral("38400n82"));
    if (!server.start())
        QFAIL(qPrintable(server.error()));
    SerialPort port;
    port.setDevicePath(server.address());
    QCOMPARE(port.open(), SerialPort::OpenResult::Opened);
    // ser2net sets its side when the client comes: a round trip says it has.
    QVERIFY(port.writeByte(0x42));
    port.flush();
    QCOMPARE(device.read(1, 20000), QByteArray("B"));

    termios settings{};
    QVERIFY(device.lineSettings(&settings));
    QCOMPARE(cfgetospeed(&settings), speed);
    QCOMPARE(bool(settings.c_cflag & CSTOPB), twoStopBits);
    QCOMPARE(settings.c_cflag & CSIZE, tcflag_t(CS8));
    QVERIFY(!(settings.c_cflag & PARENB));
    QVERIFY(!(settings.c_cflag & CRTSCTS));
}

void NetworkPortTest::aStoppedServerLosesTheLineOnce_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("raw") << int(Ser2netServer::Mode::Raw);
    QTest::newRow("rfc2217") << int(Ser2netServer::Mode::Rfc2217);
}

void NetworkPortTest::aStoppedServerLosesTheLineOnce()
{
    QFETCH(int, mode);

    PseudoTerminal device;
    QVERIFY(device.isValid());
    Ser2netServer server(device.path(), Ser2netServer::Mode(mode));
    if (!server.start())
        QFAIL(qPrintable(server.error()));
    SerialPort port;
    port.setDevicePath(server.address());
    QCOMPARE(port.open(), SerialPort::OpenResult::Opened);
    QSignalSpy lost(&port, &SerialPort::lost);
    QVERIFY(lost.isValid());

    server.stop();
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 20000);
    QCOMPARE(lost.first().at(0).value<SerialPort::Loss>(), SerialPort::Loss::ConnectionLost);
    QVERIFY(!port.isOpen());
    // Writes after the loss go nowhere and tell nothing more.
    QVERIFY(!port.writeByte(0x01));
    port.flush();
    QCoreApplication::processEvents();
    QCOMPARE(lost.count(), 1);
}

void NetworkPortTest::aServerThatIsNotThereRefuses()
{
    PseudoTerminal device;
    QVERIFY(device.isValid());
    Ser2netServer server(device.path(), Ser2netServer::Mode::Rfc2217);
    if (!server.start())
        QFAIL(qPrintable(server.error()));
    server.stop();
    SerialPort port;
    port.setDevicePath(server.address());
    QCOMPARE(port.open(), SerialPort::OpenResult::ConnectionRefused);
    QVERIFY(!port.isOpen());
    QVERIFY(!port.errorString().isEmpty());
}

void NetworkPortTest::aBadAddressIsRefusedUnlookedUp_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<NetworkAddress::Fault>("fault");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");

    using Fault = NetworkAddress::Fault;
    QTest::newRow("no port") << "tcp://serveur" << Fault::NoPort << "" << 0;
    QTest::newRow("colon, no port") << "rfc2217://serveur:" << Fault::NoPort << "" << 0;
    QTest::newRow("port 0") << "tcp://serveur:0" << Fault::BadPort << "" << 0;
    QTest::newRow("port 65536") << "tcp://serveur:65536" << Fault::BadPort << "" << 0;
    QTest::newRow("port with a sign") << "tcp://serveur:+80" << Fault::BadPort << "" << 0;
    QTest::newRow("unknown scheme") << "telnet://serveur:23" << Fault::UnknownScheme << "" << 0;
    QTest::newRow("space in the name") << "tcp://mon serveur:2000" << Fault::BadHost << "" << 0;
    QTest::newRow("space before the port") << "tcp://serveur: 2000" << Fault::BadPort << "" << 0;
    QTest::newRow("IPv6 without brackets") << "tcp://::1:2000" << Fault::BadHost << "" << 0;
    QTest::newRow("unclosed bracket") << "tcp://[::1:2000" << Fault::BadHost << "" << 0;
    QTest::newRow("no host") << "tcp://:2000" << Fault::NoHost << "" << 0;
    QTest::newRow("IPv6 literal") << "rfc2217://[::1]:2000" << Fault::None << "::1" << 2000;
    QTest::newRow("name, scheme in capitals")
        << "TCP://serveur-1.atelier:65535" << Fault::None << "serveur-1.atelier" << 65535;
}

void NetworkPortTest::aBadAddressIsRefusedUnlookedUp()
{
    QFETCH(QString, target);
    QFETCH(NetworkAddress::Fault, fault);
    QFETCH(QString, host);
    QFETCH(int, port);

    QVERIFY(NetworkAddress::isNetwork(target));
    NetworkAddress::Fault found = NetworkAddress::Fault::None;
    const NetworkAddress address = NetworkAddress::parse(target, &found);
    QCOMPARE(found, fault);
    QCOMPARE(address.host, host);
    QCOMPARE(int(address.port), port);
    if (fault == NetworkAddress::Fault::None)
        return;
    SerialPort serial;
    serial.setDevicePath(target);
    QCOMPARE(serial.open(), SerialPort::OpenResult::BadAddress);
    QCOMPARE(serial.errorString(), target);
}

QTEST_GUILESS_MAIN(NetworkPortTest)
#include "tst_networkport.moc"
