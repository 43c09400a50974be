#pragma once

#include "serial/networkaddress.h"
#include "serial/telnetcodec.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QIODevice>
#include <QString>
#include <QTimer>

#include <optional>

class QTcpSocket;

namespace orvix9 {

// The line to a device behind a device server, as a QIODevice: raw bytes
// over TCP (tcp://), or Telnet with the line set through RFC 2217
// (rfc2217://), whose commands never reach the reader. Connecting and
// setting the line take the server's time, within a limit: connectTo()
// waits for it, startConnect() lets the event loop run on meanwhile. After
// that every read and write is the event loop's.
class NetworkLine : public QIODevice
{
    Q_OBJECT

public:
    // How the connection and the setting of the line went; the system's or
    // the server's own text comes in errorString().
    enum class Setup {
        Done,
        // Nothing listens at that port: the server is not running.
        Refused,
        // The network or the host cannot be reached.
        NoRoute,
        // The host's name means nothing to the resolver.
        UnknownHost,
        // No answer within the time allowed.
        TimedOut,
        // The server closed the connection before the line was set.
        Closed,
        // The server does not let its line be set (no RFC 2217 there).
        NoLineControl,
        // The server answered a setting with another value than asked:
        // errorString() names it and the value.
        SettingsRefused,
        Failed,
    };

    static constexpr int ConnectTimeoutMs = 5000;
    static constexpr int SetupTimeoutMs = 3000;
    static constexpr qint64 ReadBufferSize = 4096;

    // RFC 2217's commands, as the client sends them; the server's answers
    // are these plus 100.
    enum : std::uint8_t {
        Signature = 0,
        SetBaudRate = 1,
        SetDataSize = 2,
        SetParity = 3,
        SetStopSize = 4,
        SetControl = 5,
        ServerOffset = 100,
    };
    enum : std::uint8_t {
        ParityNone = 1,
        StopBits1 = 1,
        NoFlowControl = 1,
        DtrOff = 9,
    };

    explicit NetworkLine(QObject *parent = nullptr);
    ~NetworkLine() override;

    // Connects to `address` and, for rfc2217, sets the far end's line to
    // 9600 baud, 8 data bits, no parity, 1 stop bit, no flow control. Opens
    // the device on success; waits for the server, within the limits above.
    [[nodiscard]] Setup connectTo(const NetworkAddress &address,
                                  int connectTimeoutMs = ConnectTimeoutMs,
                                  int setupTimeoutMs = SetupTimeoutMs);
    // The same without waiting: setupFinished() tells how it went, from the
    // event loop, once the device is open or the connection given up.
    void startConnect(const NetworkAddress &address, int connectTimeoutMs = ConnectTimeoutMs,
                      int setupTimeoutMs = SetupTimeoutMs);
    // startConnect() has not finished yet.
    bool isConnecting() const { return m_background; }
    // Also gives up a connection on its way, without a word.
    void close() override;

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    // What has come from the server and is not read yet, decoded or not.
    qint64 bytesArrived() const;
    // Hands what was written to the system now.
    bool flush();

    // The system's name for a socket error, shared with the probe of the
    // port window.
    static Setup setupOf(int socketError);

signals:
    // The end of startConnect(): Done with the device open, or why not.
    void setupFinished(orvix9::NetworkLine::Setup setup);
    // The connection is gone (server stopped, reset, network down): sent
    // once, from the event loop, after the device has closed.
    void lost(const QString &systemText);

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    // One expected answer of the server to a setting of the line.
    struct Expected
    {
        std::uint8_t command = 0;
        // The answer must repeat it: a server that answers anything else
        // has not set the line so.
        QByteArray value;
    };

    // Where the connection stands, while it is being made.
    enum class Phase {
        Idle,
        Connecting,
        // The client has offered COM-PORT-OPTION and waits for the server
        // to take it.
        Negotiating,
        // The settings are sent; the server's answers are awaited.
        Setting,
    };

    void begin();
    Setup fail(Setup setup, const QString &text);
    // The TCP connection is made: the line is set up next, if it must be.
    void onConnected();
    // What the server has said so far finishes the setup, or not yet.
    std::optional<Setup> advance();
    void sendSettings();
    Setup done();
    // The server kept the setup waiting past its time.
    Setup timedOut();
    bool waitForServer(const QDeadlineTimer &deadline);
    void finishInBackground(Setup setup);
    void onSocketError(int socketError);
    // Takes what the socket holds, as far as the read buffer has room.
    void pull();
    void onSubnegotiation(const TelnetCodec::Subnegotiation &sub);
    void onDisconnected();

    QTcpSocket *m_socket;
    TelnetCodec m_codec;
    bool m_telnet = false;
    QByteArray m_in;
    QList<Expected> m_expected;
    QString m_refusal;
    bool m_lostReported = false;
    Phase m_phase = Phase::Idle;
    // Set up by startConnect(), the event loop's signals driving it.
    bool m_background = false;
    // Inside startConnect(): what finishes there is told from the event
    // loop, once the caller knows the connection is on its way.
    bool m_starting = false;
    // Each connection's number: a finish told later belongs to it alone.
    quint64 m_attempt = 0;
    int m_setupTimeoutMs = SetupTimeoutMs;
    QTimer m_deadline;
};

} // namespace orvix9
