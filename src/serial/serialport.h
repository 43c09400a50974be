#pragma once

#include "serial/networkline.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>

#include <cstdint>

namespace orvix9 {

// The one serial port through which every byte to and from the device passes.
// Line settings are fixed: 9600 baud, 8 data bits, no parity, 1 stop bit, no
// flow control. DTR is lowered as soon as the port is open; on Linux every
// open raises it for a moment before that can happen.
//
// The device may also sit behind a device server: a path written
// tcp://HOST:PORT or rfc2217://HOST:PORT is reached over the network (see
// NetworkLine), and the rest of the program sees the same port.
class SerialPort : public QObject
{
    Q_OBJECT

public:
    // Why a port does or does not open; each failure comes with the
    // system's own text in errorString().
    enum class OpenResult {
        Opened,
        // Nothing at that path: nothing is plugged in there.
        NotFound,
        // A port with no chip behind it (the system answers EIO).
        NoHardware,
        // Another program has it open, or holds its lock.
        InUse,
        // A lock file remains from a process that no longer exists, and this
        // user may not remove it: see leftLock().
        StaleLock,
        // The system refuses this user access to it.
        AccessRefused,
        // A file, a folder, a socket, a device that is no terminal...
        NotSerial,
        // The program's own terminal (/dev/tty, or the one it was started
        // from): never opened, for it may well be the system's console.
        OwnTerminal,
        // The path's symbolic links lead round in a circle.
        LinkLoop,
        // Anything the system gives no clearer reason for.
        Failed,
        // A network address that is no valid one; errorString() holds the
        // address as it was given. Nothing was looked up.
        BadAddress,
        // Nothing listens at that address: the device server is not running.
        ConnectionRefused,
        // The network or the host cannot be reached.
        NoRoute,
        // The host's name means nothing to the resolver.
        UnknownHost,
        // The server did not answer in time.
        TimedOut,
        // The server closed the connection before the line was set.
        ServerClosed,
        // The server does not let the line be set (no RFC 2217 there), or
        // answered a setting with another value: errorString() says which.
        LineSettingsRefused,
        // The device at the path is no longer the one that was offered (a
        // terminal's number given to another since it was looked at):
        // never opened.
        Changed,
        // A network port on its way, opened without waiting: openFinished()
        // tells how it went.
        Pending,
    };

    // How long open() waits for a device server to answer.
    enum class Waiting {
        // Until the line is open or given up: for a program with no window
        // to keep alive meanwhile.
        UntilDone,
        // Not at all: a network port comes back Pending. A local port opens
        // at once either way.
        InBackground,
    };

    // How an open line was lost; the system's own text comes with it.
    enum class Loss {
        // The device is gone or no longer answers: a USB adapter pulled, the
        // tty hung up.
        Gone,
        // A write failed.
        WriteFailed,
        // The connection to the device server is gone: the server stopped,
        // the network went down, the connection was reset.
        ConnectionLost,
    };
    Q_ENUM(Loss)

    // A lock file and the process number written in it.
    struct LeftLock
    {
        QString file;
        qint64 pid = 0;
    };

    static constexpr qint64 ReadBufferSize = 4096;
    // The line settings every open applies, and the words that tell them.
    static constexpr QSerialPort::BaudRate BaudRate = QSerialPort::Baud9600;
    static constexpr QSerialPort::DataBits DataBits = QSerialPort::Data8;
    static constexpr QSerialPort::Parity Parity = QSerialPort::NoParity;
    static constexpr QSerialPort::StopBits StopBits = QSerialPort::OneStop;

    explicit SerialPort(QObject *parent = nullptr);
    ~SerialPort() override;

    // The device the next open() opens: a path, or a name such as COM3. With
    // `identity` (PortSlot::identity, as the port was offered), only while
    // that device is still the one at the path.
    void setDevicePath(const QString &path, const QString &identity = {})
    {
        m_devicePath = path;
        m_identity = identity;
    }
    QString devicePath() const { return m_devicePath; }

    [[nodiscard]] OpenResult open(Waiting waiting = Waiting::UntilDone);
    // Also gives up an open still on its way, without a word.
    void close();
    bool isOpen() const;
    // An open is on its way (Pending).
    bool isOpening() const { return m_network->isConnecting(); }
    // The system's reason for the last failed open, or for the loss of the line.
    QString errorString() const { return m_errorString; }
    // The lock file that kept the last open from succeeding, when its process
    // is gone (StaleLock).
    LeftLock leftLock() const { return m_leftLock; }

    // Where Qt keeps the lock file of the device at `devicePath`, whether it
    // exists or not; empty where Qt keeps none.
    static QString lockFilePath(const QString &devicePath);
    // The lock file of `devicePath` when one remains from a process that no
    // longer exists; an empty file otherwise.
    static LeftLock staleLock(const QString &devicePath);
    // What a connection to a device server that went this way means for the
    // port.
    static OpenResult openResultOf(NetworkLine::Setup setup);
    // Whether `path` is the program's own terminal: /dev/tty under any name,
    // or the terminal it was started from.
    static bool isOwnTerminal(const QString &path);

    // Bytes waiting to be read; 0 while the port is closed.
    qint64 bytesWaiting() const;
    // Bytes that have come from the line and are not read yet: those waiting
    // here and, where the system tells (FIONREAD), those still in its queue.
    qint64 bytesArrived() const;
    // Every byte waiting, removed from the buffer.
    QByteArray readAll();
    // Queues one byte for the line; false when the port is not open.
    bool writeByte(std::uint8_t byte);
    // Bytes queued that the system has not taken yet; 0 while the port is
    // closed. bytesWritten() tells when it takes some.
    qint64 bytesToWrite() const;
    // Hands what writeByte() queued to the system now, rather than at the
    // next turn of the event loop. A failure is reported through lost().
    void flush();

    // The open terminal's descriptor, for a TerminalReader that takes over
    // its reading and writing until the port closes: Qt no longer reads it
    // meanwhile, lest the two share the bytes. -1 for a network line, and
    // where there is no such reader.
    int handOverTerminal();
    // That reader found the line gone: the port closes, and lost() follows
    // as for a loss found here.
    void terminalLost(Loss loss, const QString &systemText) { reportLost(loss, systemText); }

signals:
    // The end of an open that came back Pending, told as soon as it is known:
    // the port is open when this says Opened, and the bytes of the device
    // follow.
    void openFinished(orvix9::SerialPort::OpenResult result);
    // Bytes arrived. Not emitted again while a handler of it runs: drain
    // until bytesWaiting() is 0.
    void readyRead();
    // The system took some of the bytes queued.
    void bytesWritten();
    // The device is gone or the line failed: reported once per open, with the
    // system's text, which errorString() gives too. The port is already
    // closed when this arrives.
    void lost(orvix9::SerialPort::Loss loss, const QString &systemText);

private:
    OpenResult openNetwork(const QString &target, Waiting waiting);
    OpenResult failureOf(QSerialPort::SerialPortError error) const;
    void askForLowLatency();
    void onError(QSerialPort::SerialPortError error);
    void reportLost(Loss loss, const QString &systemText);

    QSerialPort *m_port;
    NetworkLine *m_network;
    QString m_devicePath;
    QString m_identity;
    QString m_errorString;
    LeftLock m_leftLock;
};

} // namespace orvix9
