#pragma once

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>

#include <cstdint>

class QSocketNotifier;

namespace orvix9 {

// The one serial port through which every byte to and from the device passes.
// Line settings are fixed: 9600 baud, 8 data bits, no parity, 1 stop bit, no
// flow control, DTR held low.
class SerialPort : public QObject
{
    Q_OBJECT

public:
    enum class OpenResult {
        Opened,
        // The device path does not exist: nothing is plugged in there.
        NotFound,
        // Anything else: in use, access refused, not a serial device…
        Failed,
    };

    static constexpr int FirstPort = 1;
    static constexpr qint64 ReadBufferSize = 4096;
    static constexpr int LastPort = 8;

    explicit SerialPort(QObject *parent = nullptr);
    ~SerialPort() override;

    // The device that COM n stands for: COMn on Windows, /dev/ttyS<n-1>
    // elsewhere, unless ORVIX9_COM<n> names another device path.
    static QString devicePathFor(int portNumber);

    void setCommPort(int portNumber);
    int commPort() const { return m_commPort; }
    QString devicePath() const { return devicePathFor(m_commPort); }

    [[nodiscard]] OpenResult open();
    void close();
    bool isOpen() const;
    // The system's reason for the last failed open, or for the loss of the line.
    QString errorString() const { return m_errorString; }
    // The last open failed because the system refused access to the device
    // (as opposed to its being in use, or not a serial device).
    bool accessRefused() const { return m_accessRefused; }

    // Bytes waiting to be read; 0 while the port is closed.
    qint64 bytesWaiting() const;
    // Every byte waiting, removed from the buffer.
    QByteArray readAll();
    // Queues one byte for the line; false when the port is not open.
    bool writeByte(std::uint8_t byte);
    // Hands what writeByte() queued to the system now, rather than at the
    // next turn of the event loop. A failure is reported through lost().
    void flush();

signals:
    // Bytes arrived. Not emitted again while a handler of it runs: drain
    // until bytesWaiting() is 0.
    void readyRead();
    // The device is gone or the line failed: reported once per open, with the
    // system's reason. The port stays open until close() is called.
    void lost(const QString &reason);

private:
    void onError(QSerialPort::SerialPortError error);
    void checkHangUp();
    void reportLost(const QString &reason);

    QSerialPort *m_port;
#ifdef Q_OS_LINUX
    QSocketNotifier *m_hangUpWatch = nullptr;
#endif
    int m_commPort = 0;
    QString m_errorString;
    bool m_lostReported = false;
    bool m_accessRefused = false;
};

} // namespace orvix9
