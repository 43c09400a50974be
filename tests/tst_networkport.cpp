/*
 * Drives SerialPort through TCP, raw or with RFC 2217, and checks the bytes, the line settings, a
 * lost connection, refusals and opens that run in the background. Where ser2net is used, it joins
 * the port to a pseudo-terminal, and the test holds both ends: what it writes at one it reads at
 * the other. The device must exist before the server, which is given its path, and the server must
 * be started before the port opens. A small server that never answers holds opens on their way,
 * and the tests of address syntax need no server.
 */
#include "support/pseudoterminal.h"
#include "support/ser2netserver.h"

#include "serial/networkaddress.h"
#include "serial/serialport.h"

#include <QHostInfo>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

using namespace orvix9;

// A macro and not a function, because QSKIP returns from the function it stands in: from a helper,
// the test would go on without its server.
#define REQUIRE_SER2NET()                                                                          \
    if (Ser2netServer::executable().isEmpty())                                                     \
    QSKIP("ser2net is not installed (scripts/deps.sh installs it)")

namespace {

// A server on 127.0.0.1 that never says a word: it listens and never accepts.
// Its queue of connections is left with room, so that a client's connection
// is made and its bytes go unanswered, or filled, so that the system drops a
// client's request to connect and the client waits for an answer that never
// comes.
class DeafServer
{
public:
    // Binds to port 0, so that the system picks a free one, and reads the choice back with
    // getsockname(). Any failure leaves port() at 0, which the test checks before going on; the
    // destructor closes whatever was opened by then.
    explicit DeafServer(bool full)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
            ::listen(m_listener, full ? 0 : 8) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        // A queue of none holds one connection: this one fills it.
        if (full) {
            // Connects to the listener itself: address now holds the port the system chose. The
            // connection succeeds without an accept() because the kernel completes it and leaves
            // it in the queue.
            m_filler = ::socket(AF_INET, SOCK_STREAM, 0);
            if (m_filler < 0 ||
                ::connect(m_filler, reinterpret_cast<sockaddr *>(&address), length) != 0)
                m_port = 0;
        }
    }
    ~DeafServer()
    {
        // Either descriptor may be missing, the filler whenever the queue was to have room, so
        // only those opened are closed.
        for (const int fd : {m_filler, m_listener}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    // A copy would close the same descriptors a second time, by when they might belong to
    // something else.
    DeafServer(const DeafServer &) = delete;
    DeafServer &operator=(const DeafServer &) = delete;

    // 0 when the server could not be made.
    quint16 port() const { return m_port; }

private:
    // Starts at -1 because 0 is a valid descriptor.
    int m_listener = -1;
    int m_filler = -1;
    quint16 m_port = 0;
};

// The 256 byte values in rising order, 0x00 to 0xFF. The counter is an int, since an eight-bit one
// could never reach 256 and end the loop.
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
    void everyByteCrossesBothWays_data();
    void everyByteCrossesBothWays();
    void onlyRfc2217SetsTheFarEndsLine_data();
    void onlyRfc2217SetsTheFarEndsLine();
    void aStoppedServerLosesTheLineOnce_data();
    void aStoppedServerLosesTheLineOnce();
    void aServerThatIsNotThereRefuses();
    void theEventLoopRunsWhileAServerIsReached_data();
    void theEventLoopRunsWhileAServerIsReached();
    void anUnknownNameIsSaidSo_data();
    void anUnknownNameIsSaidSo();
    void aBadAddressIsRefusedUnlookedUp_data();
    void aBadAddressIsRefusedUnlookedUp();
    void onlyASchemeMakesAnAddress_data();
    void onlyASchemeMakesAnAddress();
};

void NetworkPortTest::everyByteCrossesBothWays_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("host");
    // The address as the user writes it, with %1 for the port.
    QTest::addColumn<QString>("address");
    // Opened as the panel opens it, the event loop running meanwhile.
    QTest::addColumn<bool>("background");

    QTest::newRow("raw") << int(Ser2netServer::Mode::Raw) << "127.0.0.1"
                         << "tcp://127.0.0.1:%1" << false;
    QTest::newRow("rfc2217") << int(Ser2netServer::Mode::Rfc2217) << "127.0.0.1"
                             << "rfc2217://127.0.0.1:%1" << false;
    // The server listens on ::1 here. The brackets keep the colons of the address apart from the
    // one before the port.
    QTest::newRow("rfc2217 by an IPv6 literal") << int(Ser2netServer::Mode::Rfc2217) << "::1"
                                                << "rfc2217://[::1]:%1" << false;
    QTest::newRow("raw by a host name") << int(Ser2netServer::Mode::Raw) << "127.0.0.1"
                                        << "tcp://localhost:%1" << false;
    QTest::newRow("raw, opened in the background")
        << int(Ser2netServer::Mode::Raw) << "127.0.0.1" << "tcp://127.0.0.1:%1" << true;
    QTest::newRow("rfc2217 by a host name, opened in the background")
        << int(Ser2netServer::Mode::Rfc2217) << "127.0.0.1" << "rfc2217://localhost:%1" << true;
}

// Sends every byte value from the port to the device, then from the device to the port, so that a
// value swallowed or altered by Telnet's escaping or by the terminal's own handling shows up in
// either direction.
void NetworkPortTest::everyByteCrossesBothWays()
{
    QFETCH(int, mode);
    QFETCH(QString, host);
    QFETCH(QString, address);
    QFETCH(bool, background);

    REQUIRE_SER2NET();
    PseudoTerminal device;
    QVERIFY(device.isValid());
    Ser2netServer server(device.path(), Ser2netServer::Mode(mode), QStringLiteral("9600n81"), host);
    if (!server.start())
        QFAIL(qPrintable(server.error()));
    SerialPort port;
    port.setDevicePath(address.arg(server.port()));
    if (background) {
        // Set up before open(), so that no signal can be missed.
        QSignalSpy finished(&port, &SerialPort::openFinished);
        QVERIFY(finished.isValid());
        QCOMPARE(port.open(SerialPort::Waiting::InBackground), SerialPort::OpenResult::Pending);
        // Waiting this way runs the event loop, which the background open needs to make progress.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        QCOMPARE(finished.first().at(0).value<SerialPort::OpenResult>(),
                 SerialPort::OpenResult::Opened);
        QVERIFY(port.isOpen());
        QVERIFY(!port.isOpening());
    } else {
        QCOMPARE(port.open(), SerialPort::OpenResult::Opened);
    }

    // 0xFF (Telnet's IAC) and CR followed by NUL among them.
    const QByteArray all = everyByte() + QByteArray("\r\0\xff\xff", 4);
    for (const char c : all)
        QVERIFY(port.writeByte(std::uint8_t(c)));
    port.flush();
    QCOMPARE(device.read(int(all.size()), 20000), all);

    // Sent back in reverse, starting 0xFF 0xFF 0x00 0x0D, so that an echo of the first transfer
    // cannot pass for the answer.
    QByteArray reversed;
    for (auto c = all.crbegin(); c != all.crend(); ++c)
        reversed += *c;
    QVERIFY(device.write(reversed));
    QByteArray received;
    // The expression is evaluated at each try, so the pieces add up in received until all 260
    // bytes are there. It is evaluated once more after the match, which adds nothing as no bytes
    // remain.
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

// Starts the server at 38400n82, settings that differ from the port's in both speed and stop bits,
// then reads from the pseudo-terminal which of the two is in force.
void NetworkPortTest::onlyRfc2217SetsTheFarEndsLine()
{
    QFETCH(int, mode);
    QFETCH(speed_t, speed);
    QFETCH(bool, twoStopBits);

    REQUIRE_SER2NET();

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
    // 0x42 is the letter B. Its arrival shows that the server has opened the device, so the
    // settings read next are no longer those from before the connection.
    QCOMPARE(device.read(1, 20000), QByteArray("B"));

    termios settings{};
    QVERIFY(device.lineSettings(&settings));
    QCOMPARE(cfgetospeed(&settings), speed);
    // Converted to bool because the mask gives the value of the flag's bit, not 1. Set means two
    // stop bits, clear means one.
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

// The loss must be told by one signal, with the port already closed, and nothing done afterwards
// may bring a second.
void NetworkPortTest::aStoppedServerLosesTheLineOnce()
{
    QFETCH(int, mode);

    REQUIRE_SER2NET();

    PseudoTerminal device;
    QVERIFY(device.isValid());
    Ser2netServer server(device.path(), Ser2netServer::Mode(mode));
    if (!server.start())
        QFAIL(qPrintable(server.error()));
    SerialPort port;
    port.setDevicePath(server.address());
    QCOMPARE(port.open(), SerialPort::OpenResult::Opened);
    // Listens from before the server stops, so that the count takes in every report.
    QSignalSpy lost(&port, &SerialPort::lost);
    QVERIFY(lost.isValid());

    server.stop();
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 20000);
    QCOMPARE(lost.first().at(0).value<SerialPort::Loss>(), SerialPort::Loss::ConnectionLost);
    QVERIFY(!port.isOpen());
    // Writes after the loss go nowhere and tell nothing more.
    QVERIFY(!port.writeByte(0x01));
    port.flush();
    // Delivers whatever the refused write and the flush may have queued, so that a second report
    // would be counted below.
    QCoreApplication::processEvents();
    QCOMPARE(lost.count(), 1);
}

void NetworkPortTest::aServerThatIsNotThereRefuses()
{
    REQUIRE_SER2NET();
    PseudoTerminal device;
    QVERIFY(device.isValid());
    Ser2netServer server(device.path(), Ser2netServer::Mode::Rfc2217);
    if (!server.start())
        QFAIL(qPrintable(server.error()));
    // Started only to obtain an address, then stopped: nothing listens there any more, and the
    // connection is refused instead of waiting for a time limit.
    server.stop();
    SerialPort port;
    port.setDevicePath(server.address());
    QCOMPARE(port.open(), SerialPort::OpenResult::ConnectionRefused);
    QVERIFY(!port.isOpen());
    QVERIFY(!port.errorString().isEmpty());
}

void NetworkPortTest::theEventLoopRunsWhileAServerIsReached_data()
{
    QTest::addColumn<QString>("scheme");
    // The server's queue full: the connection itself is never made.
    QTest::addColumn<bool>("full");
    // The open is given up before it ends by itself.
    QTest::addColumn<bool>("givenUp");
    QTest::addColumn<SerialPort::OpenResult>("result");

    using Result = SerialPort::OpenResult;
    // The queue has room, so the connection is made; it is the negotiation of the line settings
    // that gets no answer.
    QTest::newRow("rfc2217, Telnet never answered") << "rfc2217" << false << false
                                                    << Result::LineSettingsRefused;
    QTest::newRow("tcp, the connection never made") << "tcp" << true << false << Result::TimedOut;
    // Pending stands for no result at all: the test returns before it compares this column when
    // the open is given up.
    QTest::newRow("rfc2217, given up on its way") << "rfc2217" << false << true << Result::Pending;
    QTest::newRow("tcp, given up on its way") << "tcp" << true << true << Result::Pending;
}

// Starts an open that cannot succeed and proves by a timer that the event loop keeps turning
// meanwhile. Then it either closes the port and expects silence, or waits for the one signal that
// tells the failure.
void NetworkPortTest::theEventLoopRunsWhileAServerIsReached()
{
    QFETCH(QString, scheme);
    QFETCH(bool, full);
    QFETCH(bool, givenUp);
    QFETCH(SerialPort::OpenResult, result);

    DeafServer server(full);
    QVERIFY(server.port() != 0);
    SerialPort port;
    port.setDevicePath(QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(server.port()));
    QSignalSpy finished(&port, &SerialPort::openFinished);
    QVERIFY(finished.isValid());
    // What a window would do meanwhile: its timers fire while the open is on
    // its way.
    QTimer ticker;
    int ticksWhileOpening = 0;
    // isOpening() adds 1 or 0, so ticks count only while the open is on its way.
    connect(&ticker, &QTimer::timeout, this, [&] { ticksWhileOpening += port.isOpening(); });
    ticker.start(10);

    QCOMPARE(port.open(SerialPort::Waiting::InBackground), SerialPort::OpenResult::Pending);
    QVERIFY(port.isOpening());
    QVERIFY(!port.isOpen());
    // Three ticks of 10 ms need an event loop that is not held up; an open that blocked would have
    // ended before the first one.
    QTRY_VERIFY_WITH_TIMEOUT(ticksWhileOpening >= 3, 20000);
    if (givenUp) {
        port.close();
        QVERIFY(!port.isOpening());
        // Nothing more is told of it, whatever the server does later.
        QTest::qWait(100);
        // close() cancels the open without a signal, so whoever closes the port must not wait for
        // openFinished.
        QCOMPARE(finished.count(), 0);
        QVERIFY(!port.isOpen());
        return;
    }
    // Still nothing after the ticks: the failure has to come from the port's own time limit,
    // awaited next.
    QCOMPARE(finished.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    QCOMPARE(finished.first().at(0).value<SerialPort::OpenResult>(), result);
    QVERIFY(!port.isOpen());
    QVERIFY(!port.isOpening());
    QVERIFY(!port.errorString().isEmpty());
}

void NetworkPortTest::anUnknownNameIsSaidSo_data()
{
    QTest::addColumn<bool>("background");
    QTest::newRow("waited for") << false;
    QTest::newRow("in the background") << true;
}

// Looks the name up by itself first. Only a definite answer that it does not exist lets the test
// go on; any other outcome, such as a resolver out of reach, skips it.
void NetworkPortTest::anUnknownNameIsSaidSo()
{
    QFETCH(bool, background);

    // A name under .invalid is never anyone's; a resolver that cannot be
    // reached says nothing about it.
    const QString name = QStringLiteral("orvix9-absent.invalid");
    if (QHostInfo::fromName(name).error() != QHostInfo::HostNotFound)
        QSKIP("the system's resolver does not answer here");
    SerialPort port;
    port.setDevicePath(QStringLiteral("rfc2217://%1:2000").arg(name));
    // Holds the final result when the open is waited for, but only Pending in the background,
    // where the signal's value replaces it below.
    SerialPort::OpenResult opened = port.open(background ? SerialPort::Waiting::InBackground
                                                         : SerialPort::Waiting::UntilDone);
    if (background) {
        // Created after open(), which relies on the signal coming from the event loop: that does
        // not run again before the wait below.
        QSignalSpy finished(&port, &SerialPort::openFinished);
        QVERIFY(finished.isValid());
        QCOMPARE(opened, SerialPort::OpenResult::Pending);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        opened = finished.first().at(0).value<SerialPort::OpenResult>();
    }
    QCOMPARE(opened, SerialPort::OpenResult::UnknownHost);
    QVERIFY(!port.isOpen());
}

void NetworkPortTest::onlyASchemeMakesAnAddress_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("network");

    QTest::newRow("terminal") << "/dev/ttyUSB0" << false;
    QTest::newRow("Windows name") << "COM3" << false;
    QTest::newRow("Windows path") << "C:/ports/x" << false;
    QTest::newRow("scheme after a path") << "./a://b" << false;
    QTest::newRow("scheme after a colon") << "a:b://c:1" << false;
    QTest::newRow("scheme starting with a digit") << "2217://serveur:1" << false;
    QTest::newRow("empty scheme") << "://serveur:1" << false;
    QTest::newRow("one slash") << "tcp:/serveur:1" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("tcp") << "tcp://serveur:2000" << true;
    QTest::newRow("one letter") << "t://serveur:2000" << true;
    // Digits, dots, plus and minus signs may follow the first letter. Whether the scheme is a
    // known one is for parse() to say.
    QTest::newRow("unknown scheme, refused later") << "x-y.z+1://serveur" << true;
}

void NetworkPortTest::onlyASchemeMakesAnAddress()
{
    QFETCH(QString, target);
    QFETCH(bool, network);
    QCOMPARE(NetworkAddress::isNetwork(target), network);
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
    // One more than a port number can hold; 65535, in the last row, is the highest accepted.
    QTest::newRow("port 65536") << "tcp://serveur:65536" << Fault::BadPort << "" << 0;
    QTest::newRow("port with a sign") << "tcp://serveur:+80" << Fault::BadPort << "" << 0;
    QTest::newRow("unknown scheme") << "telnet://serveur:23" << Fault::UnknownScheme << "" << 0;
    QTest::newRow("space in the name") << "tcp://mon serveur:2000" << Fault::BadHost << "" << 0;
    QTest::newRow("space before the port") << "tcp://serveur: 2000" << Fault::BadPort << "" << 0;
    // Without brackets nothing tells which colon starts the port, so the host is refused instead
    // of guessed.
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

    // A malformed address still counts as a network one, so it is refused as such and not tried as
    // the path of a device.
    QVERIFY(NetworkAddress::isNetwork(target));
    NetworkAddress::Fault found = NetworkAddress::Fault::None;
    const NetworkAddress address = NetworkAddress::parse(target, &found);
    QCOMPARE(found, fault);
    QCOMPARE(address.host, host);
    QCOMPARE(int(address.port), port);
    // Well-formed addresses stop here: opening them would look up names and reach for servers the
    // test does not have.
    if (fault == NetworkAddress::Fault::None)
        return;
    SerialPort serial;
    serial.setDevicePath(target);
    QCOMPARE(serial.open(), SerialPort::OpenResult::BadAddress);
    // For a bad address the error text is the target exactly as it was given, not a sentence about
    // it.
    QCOMPARE(serial.errorString(), target);
}

// Runs without a GUI but with a QCoreApplication, whose event loop the background opens and the
// signals depend on.
QTEST_GUILESS_MAIN(NetworkPortTest)
#include "tst_networkport.moc"
