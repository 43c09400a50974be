/*
 * Checks the Telnet side of a serial line reached over the network, first in memory, then over a
 * real socket. The codec tests feed byte sequences, cut where reads might cut them, to a fresh
 * codec and compare the data, replies and subnegotiations that come out. The line setup test
 * connects a client over loopback to a scripted server that runs in its own thread, and compares
 * the outcome of the setup with the one its row expects. The tests are table driven, except the
 * one on a refused option.
 */
#include "support/bytes.h"

#include "serial/networkline.h"
#include "serial/telnetcodec.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <memory>

using namespace orvix9;

namespace {

constexpr int Iac = 255;
constexpr int Sb = 250;
constexpr int Se = 240;
constexpr int Will = 251;
constexpr int Wont = 252;
constexpr int Do = 253;
constexpr int Dont = 254;

// The payload goes in as given, so a 255 inside it would have to be written twice by the caller.
QByteArray sub(std::initializer_list<int> payload)
{
    return bytes({Iac, Sb}) + bytes(payload) + bytes({Iac, Se});
}

// What ser2net says first to a client of its telnet(rfc2217) accepter.
const QByteArray ser2netGreeting = bytes({Iac, Will, 3, Iac, Do, 3, Iac, Will, 1, Iac, Dont, 1,
                                          Iac, Do, 0, Iac, Will, 0, Iac, Do, 44});

// A device server played in a thread of its own, for the client's setup
// waits for it: it says `greeting` on connection and, once the client's
// last setting has come, `answers`; then it stays until the client goes,
// or closes at once when `closeAfterGreeting`.
class FakeServer
{
public:
    // Listening on port 0 lets the system choose a free port, and it is done here, before the
    // thread starts, so that port() is valid once the constructor returns. The server must change
    // threads before invokeMethod: the call is then queued to the new thread instead of blocking
    // the test here. The whole script runs as that one call, using the blocking waitFor functions.
    FakeServer(QByteArray greeting, QByteArray answers, bool closeAfterGreeting = false)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        m_port = m_server.serverPort();
        m_server.moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(&m_server, [this, greeting, answers, closeAfterGreeting] {
            if (!m_server.waitForNewConnection(20000))
                return;
            // The socket is a child of the server. Holding it here destroys it, and so closes it,
            // when the script ends, in the thread that uses it.
            std::unique_ptr<QTcpSocket> peer(m_server.nextPendingConnection());
            peer->write(greeting);
            peer->waitForBytesWritten(5000);
            if (closeAfterGreeting) {
                peer->disconnectFromHost();
                return;
            }
            // The client's last setting: DTR off.
            const QByteArray last = bytes({Iac, Sb, 44, 5, 9, Iac, Se});
            // The search covers all that has been received so far, so a command split between two
            // reads is still found. The wait fails on a hang-up as well as on a timeout.
            while (!m_received.contains(last) && peer->waitForReadyRead(20000))
                m_received += peer->readAll();
            if (peer->state() != QAbstractSocket::ConnectedState)
                return;
            peer->write(answers);
            peer->waitForBytesWritten(5000);
            // Returning at once would destroy the socket, and a client still waiting for an answer
            // would see a closed connection instead of a silent one.
            while (peer->state() == QAbstractSocket::ConnectedState && peer->waitForReadyRead(20000))
                m_received += peer->readAll();
        });
    }
    // quit() takes effect only after the script has returned, so wait() can last until the client
    // goes or a wait in the script runs out.
    ~FakeServer()
    {
        m_thread.quit();
        m_thread.wait();
    }
    quint16 port() const { return m_port; }

private:
    QTcpServer m_server;
    QThread m_thread;
    // Copied before the server changes threads, so the test thread can read it without touching
    // m_server. It stays 0 if listening failed.
    quint16 m_port = 0;
    // Used only by the script, in the server's thread, so it needs no lock.
    QByteArray m_received;
};

} // namespace

class TelnetCodecTest : public QObject
{
    Q_OBJECT

private slots:
    void decodingSplitsDataFromCommands_data();
    void decodingSplitsDataFromCommands();
    void encodingEscapesForTheServer_data();
    void encodingEscapesForTheServer();
    void refusalOfTheComPortOptionIsKept();
    void lineSetupChecksTheServersAnswers_data();
    void lineSetupChecksTheServersAnswers();
};

void TelnetCodecTest::decodingSplitsDataFromCommands_data()
{
    // Whether opening() is called before the first read; without it the codec has asked for
    // nothing yet.
    QTest::addColumn<bool>("opened");
    // The server's bytes, as the reads split them.
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QList<TelnetCodec::Subnegotiation>>("subnegotiations");

    using Subs = QList<TelnetCodec::Subnegotiation>;
    QTest::newRow("plain data") << true << QList<QByteArray>{"ab"} << QByteArray("ab")
                                << QByteArray() << Subs{};
    QTest::newRow("IAC IAC is one 0xFF") << true << QList<QByteArray>{bytes({'a', Iac, Iac, 'b'})}
                                         << bytes({'a', 0xff, 'b'}) << QByteArray() << Subs{};
    QTest::newRow("IAC IAC split across reads")
        << true << QList<QByteArray>{bytes({'a', Iac}), bytes({Iac, 'b'})}
        << bytes({'a', 0xff, 'b'}) << QByteArray() << Subs{};
    // Suppress go-ahead taken both ways, the echo refused, the answers to
    // the client's own requests not answered again.
    QTest::newRow("ser2net's greeting") << true << QList<QByteArray>{ser2netGreeting}
                                        << QByteArray()
                                        << bytes({Iac, Do, 3, Iac, Will, 3, Iac, Dont, 1})
                                        << Subs{};
    // DO 24 gets WONT 24 and WILL 31 gets DONT 31, but WONT 5 gets no answer, for that option is
    // already off.
    QTest::newRow("options it does not know are refused")
        << true << QList<QByteArray>{bytes({Iac, Do, 24, Iac, Will, 31, Iac, Wont, 5})}
        << QByteArray() << bytes({Iac, Wont, 24, Iac, Dont, 31}) << Subs{};
    // The second DO 3 changes nothing, so it is met with silence. Answering requests that change
    // nothing could keep two ends acknowledging each other for ever.
    QTest::newRow("a request made twice is answered once")
        << true << QList<QByteArray>{bytes({Iac, Do, 3}), bytes({Iac, Do, 3})} << QByteArray()
        << bytes({Iac, Will, 3}) << Subs{};
    QTest::newRow("a command split after IAC and after the verb")
        << true << QList<QByteArray>{bytes({'a', Iac}), bytes({Will}), bytes({3, 'b'})}
        << QByteArray("ab") << bytes({Iac, Do, 3}) << Subs{};
    // The cuts fall after SB, between the two bytes of the doubled IAC, and between IAC and SE.
    // The first byte, 44, becomes the option, and the payload keeps a single 0xff.
    QTest::newRow("subnegotiation split across reads, IAC IAC inside")
        << true
        << QList<QByteArray>{bytes({'x', Iac, Sb}), bytes({44, 101, 0, 0, Iac}),
                             bytes({Iac, 0x80, Iac}), bytes({Se, 'y'})}
        << QByteArray("xy") << QByteArray()
        << Subs{{44, bytes({101, 0, 0, 0xff, 0x80})}};
    // These commands are two bytes long: the byte after 249 is the data byte 'c', not an option.
    QTest::newRow("NOP, go-ahead and data mark carry nothing")
        << true << QList<QByteArray>{bytes({'a', Iac, 241, 'b', Iac, 249, 'c', Iac, 242})}
        << QByteArray("abc") << QByteArray() << Subs{};
    // The CR ends one read and its NUL begins the next, so the codec has to remember the CR. CR LF
    // passes unchanged.
    QTest::newRow("CR NUL is CR while the server sends text")
        << false << QList<QByteArray>{bytes({'a', '\r'}), bytes({0, 'b', '\r', '\n'})}
        << bytes({'a', '\r', 'b', '\r', '\n'}) << QByteArray() << Subs{};
    // WILL 0 answers the DO 0 of opening(), hence no reply. It counts from the very next byte,
    // within the same read.
    QTest::newRow("NUL after CR is data in binary")
        << true << QList<QByteArray>{bytes({Iac, Will, 0, '\r', 0})} << bytes({'\r', 0})
        << QByteArray() << Subs{};
}

void TelnetCodecTest::decodingSplitsDataFromCommands()
{
    QFETCH(bool, opened);
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, reply);
    QFETCH(QList<TelnetCodec::Subnegotiation>, subnegotiations);

    TelnetCodec codec;
    if (opened)
        QCOMPARE(codec.opening(), bytes({Iac, Will, 0, Iac, Will, 44, Iac, Do, 0}));
    TelnetCodec::Decoded all;
    // Results are joined over all reads, so a row fixes the total output but not which read yields
    // which part.
    for (const QByteArray &read : reads) {
        const TelnetCodec::Decoded decoded = codec.decode(read);
        all.data += decoded.data;
        all.reply += decoded.reply;
        all.subnegotiations += decoded.subnegotiations;
    }
    QCOMPARE(all.data, data);
    QCOMPARE(all.reply, reply);
    QCOMPARE(all.subnegotiations, subnegotiations);
}

void TelnetCodecTest::encodingEscapesForTheServer_data()
{
    QTest::addColumn<bool>("binary");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("sent");

    QTest::newRow("0xFF doubled") << true << bytes({1, 0xff, 2}) << bytes({1, Iac, Iac, 2});
    QTest::newRow("CR as it is in binary") << true << bytes({'\r', 0}) << bytes({'\r', 0});
    // CR gains a NUL only in text mode, while 0xff is doubled in both modes.
    QTest::newRow("CR NUL while the client may only send text")
        << false << bytes({'\r', 0xff}) << bytes({'\r', 0, Iac, Iac});
}

void TelnetCodecTest::encodingEscapesForTheServer()
{
    QFETCH(bool, binary);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, sent);

    TelnetCodec codec;
    codec.opening();
    // opening() has only offered binary; the server's DO 0 is what turns it on for the client's
    // direction.
    if (binary)
        codec.decode(bytes({Iac, Do, 0}));
    QCOMPARE(codec.clientDoes(TelnetCodec::Binary), binary);
    QCOMPARE(codec.encode(data), sent);
    // Only the 255 within the payload is doubled; the IACs of the frame stay single.
    QCOMPARE(TelnetCodec::subnegotiation(44, bytes({1, 0, 0, 0xff, 0})),
             bytes({Iac, Sb, 44, 1, 0, 0, Iac, Iac, 0, Iac, Se}));
}

void TelnetCodecTest::refusalOfTheComPortOptionIsKept()
{
    TelnetCodec codec;
    codec.opening();
    // The answer to the client's WILL: no WONT back, the refusal noted.
    QCOMPARE(codec.decode(bytes({Iac, Dont, 44})).reply, QByteArray());
    // clientDoes() alone would not tell a refusal from an offer still unanswered, as it is false
    // for both.
    QVERIFY(codec.refused(TelnetCodec::ComPortOption));
    QVERIFY(!codec.clientDoes(TelnetCodec::ComPortOption));
}

void TelnetCodecTest::lineSetupChecksTheServersAnswers_data()
{
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<QByteArray>("answers");
    QTest::addColumn<bool>("closeAfterGreeting");
    QTest::addColumn<int>("setup");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("data");

    // The server answers with the client's command code plus 100. The rate is four bytes, high
    // byte first: 0x2580 is 9600. Then come 8 data bits, parity 1 (none), 1 stop bit and flow
    // control 1 (none).
    const QByteArray agreed = sub({44, 101, 0, 0, 0x25, 0x80}) + sub({44, 102, 8}) +
                              sub({44, 103, 1}) + sub({44, 104, 1}) + sub({44, 105, 1});
    // What a server that drives the modem lines answers to DTR off, late.
    const QByteArray dtr = sub({44, 105, 9});
    using Setup = NetworkLine::Setup;
    // 'a' and 0xff arrive before the answers and 'b' after them, and all three must still be
    // readable once setup is done. The late 105, 9 has the same code as the flow control answer
    // 105, 1 and must not count as a refusal.
    QTest::newRow("settings agreed, device bytes and notices among them")
        << ser2netGreeting
        << sub({44, 107, 0}) + bytes({'a', Iac, Iac}) + agreed + bytes({Iac, 241}) + dtr +
               bytes({'b'})
        << false << int(Setup::Done) << QString() << bytes({'a', 0xff, 'b'});
    // 0x9600 is 38400, where 9600 was asked for.
    QTest::newRow("the far end left at 38400")
        << ser2netGreeting
        << sub({44, 101, 0, 0, 0x96, 0x00}) + sub({44, 102, 8}) + sub({44, 103, 1}) +
               sub({44, 104, 1}) + sub({44, 105, 1}) + dtr
        << false << int(Setup::SettingsRefused) << QStringLiteral("SET-BAUDRATE 9600 \u2192 38400")
        << QByteArray();
    QTest::newRow("even parity kept")
        << ser2netGreeting
        << sub({44, 101, 0, 0, 0x25, 0x80}) + sub({44, 102, 8}) + sub({44, 103, 3}) +
               sub({44, 104, 1}) + sub({44, 105, 1}) + dtr
        << false << int(Setup::SettingsRefused) << QStringLiteral("SET-PARITY 1 \u2192 3")
        << QByteArray();
    QTest::newRow("the option refused") << bytes({Iac, Dont, 44}) << QByteArray() << false
                                        << int(Setup::NoLineControl) << QString() << QByteArray();
    // The server stays connected but silent, so this must end as a timeout, unlike the next row,
    // where the connection closes.
    QTest::newRow("no answer to the settings")
        << ser2netGreeting << QByteArray() << false << int(Setup::TimedOut) << QString()
        << QByteArray();
    QTest::newRow("the server hangs up") << ser2netGreeting << QByteArray() << true
                                         << int(Setup::Closed) << QString() << QByteArray();
}

void TelnetCodecTest::lineSetupChecksTheServersAnswers()
{
    QFETCH(QByteArray, greeting);
    QFETCH(QByteArray, answers);
    QFETCH(bool, closeAfterGreeting);
    QFETCH(int, setup);
    QFETCH(QString, text);
    QFETCH(QByteArray, data);

    // Declared before the line, so it is destroyed after it: the client is gone before the
    // destructor waits for the server's thread.
    FakeServer server(greeting, answers, closeAfterGreeting);
    QVERIFY(server.port() != 0);
    NetworkLine line;
    NetworkAddress::Fault fault = NetworkAddress::Fault::None;
    const NetworkAddress address =
        NetworkAddress::parse(QStringLiteral("rfc2217://127.0.0.1:%1").arg(server.port()), &fault);
    QCOMPARE(fault, NetworkAddress::Fault::None);
    // A server that says nothing is given up at the limit: a second, here.
    const NetworkLine::Setup result = line.connectTo(address, 20000, 1000);
    QVERIFY2(int(result) == setup, qPrintable(QStringLiteral("%1: %2").arg(int(result)).arg(line.errorString())));
    QCOMPARE(line.isOpen(), result == NetworkLine::Setup::Done);
    // Rows without a text leave the error string unchecked.
    if (!text.isEmpty())
        QCOMPARE(line.errorString(), text);
    // The macro evaluates its expression again on each try, so += gathers bytes that arrive in
    // several pieces.
    QByteArray read;
    if (!data.isEmpty())
        QTRY_COMPARE_WITH_TIMEOUT(read += line.readAll(), data, 20000);
}

QTEST_GUILESS_MAIN(TelnetCodecTest)
#include "tst_telnetcodec.moc"
