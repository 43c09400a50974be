#include "serial/serialport.h"

#include <QFile>
#include <QSocketNotifier>
#include <QtGlobal>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <poll.h>
#endif

namespace orvix9 {

SerialPort::SerialPort(QObject *parent) : QObject(parent), m_port(new QSerialPort(this))
{
    // Applied by every later open, and kept across a close and re-open.
    m_port->setBaudRate(QSerialPort::Baud9600);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    // A device that sends faster than frames are handled waits in the
    // system's buffer (the line itself holds back) rather than in ever more
    // memory of ours. Qt takes up reading again as soon as its buffer is read.
    m_port->setReadBufferSize(ReadBufferSize);

    connect(m_port, &QSerialPort::readyRead, this, &SerialPort::readyRead);
    connect(m_port, &QSerialPort::errorOccurred, this, &SerialPort::onError);
}

SerialPort::~SerialPort() { close(); }

QString SerialPort::devicePathFor(int portNumber)
{
    // Read as text: a Windows path outside the ANSI code page stays whole.
    const QString override =
        qEnvironmentVariable(("ORVIX9_COM" + QByteArray::number(portNumber)).constData());
    if (!override.isEmpty())
        return override;
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(portNumber);
#else
    return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
#endif
}

void SerialPort::setCommPort(int portNumber) { m_commPort = portNumber; }

SerialPort::OpenResult SerialPort::open()
{
    if (m_port->isOpen())
        close();
    m_lostReported = false;
    m_accessRefused = false;
    m_errorString.clear();
    const QString path = devicePath();
    // A full path, so that Qt takes it as it is and never looks it up as a
    // port name.
    m_port->setPortName(path);
#ifdef Q_OS_UNIX
    const QByteArray systemPath = QFile::encodeName(path);
    // Qt takes its lock file before it looks for the device, and a lock it
    // cannot take reads as a permission error: an absent device must say so.
    if (::access(systemPath.constData(), F_OK) != 0) {
        m_errorString = QString::fromLocal8Bit(std::strerror(errno));
        return OpenResult::NotFound;
    }
#endif
    if (!m_port->open(QIODevice::ReadWrite)) {
        m_errorString = m_port->errorString();
#ifdef Q_OS_UNIX
        // Qt says PermissionError both for a port in use and for one the
        // user may not open; only the latter is mended by a group.
        m_accessRefused = m_port->error() == QSerialPort::PermissionError &&
                          ::access(systemPath.constData(), R_OK | W_OK) != 0;
#endif
        const bool absent = m_port->error() == QSerialPort::DeviceNotFoundError;
        m_port->clearError();
        return absent ? OpenResult::NotFound : OpenResult::Failed;
    }
    // The device must not see DTR raised. A pseudo-terminal has no modem
    // lines at all and refuses; that is no reason to give up the port.
    m_port->setDataTerminalReady(false);
    m_port->clearError();

#ifdef Q_OS_LINUX
    // Qt reports a tty that hangs up (a USB adapter pulled) as a read of no
    // data, which is no error to it, and its read notifier then fires without
    // end. A watch of our own on a duplicate of the descriptor sees the
    // hang-up and ends it. Close-on-exec, as Qt's own descriptor: a child
    // process must not keep the device. Linux only: macOS's poll() does not
    // take devices and would answer POLLNVAL, which reads as a lost line.
    const int fd = ::fcntl(static_cast<int>(m_port->handle()), F_DUPFD_CLOEXEC, 0);
    if (fd >= 0) {
        m_hangUpWatch = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(m_hangUpWatch, &QSocketNotifier::activated, this, &SerialPort::checkHangUp);
    }
#endif
    return OpenResult::Opened;
}

void SerialPort::close()
{
#ifdef Q_OS_LINUX
    if (m_hangUpWatch) {
        const int fd = static_cast<int>(m_hangUpWatch->socket());
        m_hangUpWatch->setEnabled(false);
        delete m_hangUpWatch;
        m_hangUpWatch = nullptr;
        ::close(fd);
    }
#endif
    if (m_port->isOpen())
        m_port->close();
    m_port->clearError();
}

bool SerialPort::isOpen() const { return m_port->isOpen(); }

qint64 SerialPort::bytesWaiting() const { return m_port->isOpen() ? m_port->bytesAvailable() : 0; }

QByteArray SerialPort::readAll() { return m_port->isOpen() ? m_port->readAll() : QByteArray(); }

bool SerialPort::writeByte(std::uint8_t byte)
{
    if (!m_port->isOpen())
        return false;
    const char c = static_cast<char>(byte);
    return m_port->write(&c, 1) == 1;
}

void SerialPort::flush()
{
    // A failure closes the port through onError().
    if (m_port->isOpen())
        m_port->flush();
}

void SerialPort::onError(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::ResourceError:
    case QSerialPort::ReadError:
        reportLost(tr("l'appareil a disparu ou ne répond plus"));
        break;
    case QSerialPort::WriteError:
        reportLost(tr("échec d'écriture sur le port (%1)").arg(m_port->errorString()));
        break;
    default:
        // NoError comes with every open; a pseudo-terminal answers the DTR
        // request with UnsupportedOperationError. Neither loses the line.
        break;
    }
}

void SerialPort::checkHangUp()
{
#ifdef Q_OS_LINUX
    if (!m_hangUpWatch)
        return;
    pollfd p{static_cast<int>(m_hangUpWatch->socket()), POLLIN, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
        reportLost(tr("l'appareil a disparu ou ne répond plus"));
#endif
}

void SerialPort::reportLost(const QString &reason)
{
    if (m_lostReported || !m_port->isOpen())
        return;
    m_lostReported = true;
    m_errorString = reason;
    // Closing at once is what stops Qt's notifier from firing without end;
    // the news goes out from the event loop, so that whoever handles it never
    // runs inside QSerialPort's own notification.
    close();
    QMetaObject::invokeMethod(
        this, [this, reason] { emit lost(reason); }, Qt::QueuedConnection);
}

} // namespace orvix9
