#include "serial/serialport.h"

#include "serial/networkaddress.h"
#include "serial/networkline.h"
#include "serial/systemports.h"
#include "serial/terminalreader.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QtGlobal>

#include <cerrno>
#include <csignal>
#include <cstring>

#ifdef Q_OS_UNIX
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <linux/serial.h>
#include <sys/sysmacros.h>
#endif

namespace orvix9 {

namespace {

#ifdef Q_OS_UNIX
// The terminal a program opens as /dev/tty is the one it was started from;
// from a login on a serial line, that is the system's console.
bool isOwnTerminalDevice(dev_t device)
{
    struct stat st
    {
    };
    if (::stat("/dev/tty", &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device)
        return true;
    for (int fd = 0; fd <= 2; ++fd) {
        if (::isatty(fd) && ::fstat(fd, &st) == 0 && st.st_rdev == device)
            return true;
    }
#ifdef Q_OS_LINUX
    // /dev/tty itself, and the controlling terminal even when no standard
    // stream is on it (field 7 of /proc/self/stat).
    if (device == makedev(5, 0))
        return true;
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields =
            line.mid(line.lastIndexOf(')') + 1).simplified().split(' ');
        bool ok = false;
        const uint tty = fields.value(4).toUInt(&ok);
        if (ok && tty != 0 &&
            device == makedev((tty >> 8) & 0xfff, (tty & 0xff) | ((tty >> 12) & 0xfff00)))
            return true;
    }
#endif
    return false;
}
#endif

} // namespace

SerialPort::SerialPort(QObject *parent)
    : QObject(parent), m_port(new QSerialPort(this)), m_network(new NetworkLine(this))
{
    // Applied by every later open, and kept across a close and re-open.
    m_port->setBaudRate(BaudRate);
    m_port->setDataBits(DataBits);
    m_port->setParity(Parity);
    m_port->setStopBits(StopBits);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    // A device that sends faster than frames are handled waits in the
    // system's buffer (the line itself holds back) rather than in ever more
    // memory of ours. Qt takes up reading again as soon as its buffer is read.
    m_port->setReadBufferSize(ReadBufferSize);

    connect(m_port, &QSerialPort::readyRead, this, &SerialPort::readyRead);
    connect(m_port, &QSerialPort::bytesWritten, this, &SerialPort::bytesWritten);
    connect(m_port, &QSerialPort::errorOccurred, this, &SerialPort::onError);
    connect(m_network, &NetworkLine::readyRead, this, &SerialPort::readyRead);
    connect(m_network, &NetworkLine::setupFinished, this, [this](NetworkLine::Setup setup) {
        m_errorString = setup == NetworkLine::Setup::Done ? QString() : m_network->errorString();
        emit openFinished(openResultOf(setup));
    });
    // The network line has closed already, and tells from the event loop.
    connect(m_network, &NetworkLine::lost, this, [this](const QString &systemText) {
        m_errorString = systemText;
        emit lost(Loss::ConnectionLost, systemText);
    });
}

SerialPort::~SerialPort() { close(); }

SerialPort::OpenResult SerialPort::open(Waiting waiting)
{
    if (m_port->isOpen() || isOpening())
        close();
    m_errorString.clear();
    m_leftLock = {};
    const QString path = devicePath();
    if (NetworkAddress::isNetwork(path))
        return openNetwork(path, waiting);
    // A full path, so that Qt takes it as it is and never looks it up as a
    // port name.
    m_port->setPortName(path);
#ifdef Q_OS_UNIX
    const QByteArray systemPath = QFile::encodeName(path);
    // Qt takes its lock file before it looks for the device, and a lock it
    // cannot take reads as a permission error: an absent device must say so.
    // Whatever is no character device is never opened at all.
    struct stat st
    {
    };
    if (::stat(systemPath.constData(), &st) != 0) {
        const int error = errno;
        m_errorString = QString::fromLocal8Bit(std::strerror(error));
        if (error == ELOOP)
            return OpenResult::LinkLoop;
        return error == EACCES ? OpenResult::AccessRefused : OpenResult::NotFound;
    }
    if (!S_ISCHR(st.st_mode)) {
        m_errorString =
            QString::fromLocal8Bit(std::strerror(S_ISDIR(st.st_mode) ? EISDIR : ENOTTY));
        return OpenResult::NotSerial;
    }
    // Opening it would set the user's own terminal raw at 9600 baud.
    if (isOwnTerminalDevice(st.st_rdev))
        return OpenResult::OwnTerminal;
#endif
    // Another program's terminal may have taken the number of the one the
    // user chose: opening it would set it raw at 9600 baud under that
    // program.
    if (!m_identity.isEmpty() && systemports::identityOf(path) != m_identity)
        return OpenResult::Changed;
    if (!m_port->open(QIODevice::ReadWrite)) {
        m_errorString = m_port->errorString();
        OpenResult result = failureOf(m_port->error());
        // Qt removes a lock whose process is gone when it may; one it may not
        // remove reads as a port in use, though no program uses it. It is
        // left for an administrator: its process number may have been given
        // to another program since.
        if (m_port->error() == QSerialPort::PermissionError) {
            m_leftLock = staleLock(path);
            if (m_leftLock.pid != 0)
                result = OpenResult::StaleLock;
        }
        m_port->clearError();
        return result;
    }
#ifdef Q_OS_UNIX
    // What was looked at above is what was opened: a node made again in
    // between is not.
    struct stat opened
    {
    };
    if (::fstat(static_cast<int>(m_port->handle()), &opened) != 0 ||
        opened.st_rdev != st.st_rdev || opened.st_ino != st.st_ino ||
        opened.st_dev != st.st_dev || opened.st_ctim.tv_sec != st.st_ctim.tv_sec ||
        opened.st_ctim.tv_nsec != st.st_ctim.tv_nsec) {
        m_port->close();
        return OpenResult::Changed;
    }
#endif
    // DTR goes low at once: the device is not meant to see it raised, though
    // the system's open has raised it for a moment already. A pseudo-terminal
    // has no modem lines at all and refuses; that is no reason to give up the
    // port.
    m_port->setDataTerminalReady(false);
    m_port->clearError();
    askForLowLatency();

    return OpenResult::Opened;
}

SerialPort::OpenResult SerialPort::openNetwork(const QString &target, Waiting waiting)
{
    NetworkAddress::Fault fault = NetworkAddress::Fault::None;
    const NetworkAddress address = NetworkAddress::parse(target, &fault);
    if (fault != NetworkAddress::Fault::None) {
        m_errorString = target;
        return OpenResult::BadAddress;
    }
    if (waiting == Waiting::InBackground) {
        m_network->startConnect(address);
        return OpenResult::Pending;
    }
    const NetworkLine::Setup setup = m_network->connectTo(address);
    m_errorString = setup == NetworkLine::Setup::Done ? QString() : m_network->errorString();
    return openResultOf(setup);
}

SerialPort::OpenResult SerialPort::openResultOf(NetworkLine::Setup setup)
{
    switch (setup) {
    case NetworkLine::Setup::Done:
        return OpenResult::Opened;
    case NetworkLine::Setup::Refused:
        return OpenResult::ConnectionRefused;
    case NetworkLine::Setup::NoRoute:
        return OpenResult::NoRoute;
    case NetworkLine::Setup::UnknownHost:
        return OpenResult::UnknownHost;
    case NetworkLine::Setup::TimedOut:
        return OpenResult::TimedOut;
    case NetworkLine::Setup::Closed:
        return OpenResult::ServerClosed;
    case NetworkLine::Setup::NoLineControl:
    case NetworkLine::Setup::SettingsRefused:
        return OpenResult::LineSettingsRefused;
    case NetworkLine::Setup::Failed:
        break;
    }
    return OpenResult::Failed;
}

SerialPort::OpenResult SerialPort::failureOf(QSerialPort::SerialPortError error) const
{
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return OpenResult::NotFound;
    case QSerialPort::PermissionError:
#ifdef Q_OS_UNIX
        // Qt says PermissionError for a lock held, a port taken exclusively
        // and a port this user may not open; only the last is mended by a
        // group.
        if (::access(QFile::encodeName(devicePath()).constData(), R_OK | W_OK) != 0)
            return OpenResult::AccessRefused;
#endif
        return OpenResult::InUse;
    case QSerialPort::ResourceError:
        // EIO: a UART that the kernel lists but that has no chip.
        return OpenResult::NoHardware;
    case QSerialPort::UnsupportedOperationError:
        // ENOTTY: the terminal calls make no sense to it.
        return OpenResult::NotSerial;
    default:
        return OpenResult::Failed;
    }
}

QString SerialPort::lockFilePath(const QString &devicePath)
{
#ifdef Q_OS_UNIX
    // As Qt chooses: the first of these folders that holds the file already
    // or in which it may be made.
    const QString folders[] = {
        QStringLiteral("/var/lock"),
        QStringLiteral("/etc/locks"),
        QStringLiteral("/var/spool/locks"),
        QStringLiteral("/var/spool/uucp"),
        QStringLiteral("/tmp"),
        QStringLiteral("/var/tmp"),
        QStringLiteral("/var/lock/lockdev"),
        QStringLiteral("/run/lock"),
        QStandardPaths::writableLocation(QStandardPaths::TempLocation),
    };
    QString name = devicePath.startsWith(QLatin1String("/dev/")) ? devicePath.mid(5) : devicePath;
    name.replace(u'/', u'_');
    name.prepend(QLatin1String("/LCK.."));
    for (const QString &folder : folders) {
        const QFileInfo info(folder);
        if (info.isReadable() && (QFile::exists(folder + name) || info.isWritable()))
            return folder + name;
    }
#else
    Q_UNUSED(devicePath)
#endif
    return {};
}

SerialPort::LeftLock SerialPort::staleLock(const QString &devicePath)
{
#ifdef Q_OS_UNIX
    const QString path = lockFilePath(devicePath);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    // Qt writes the process number on the first line; UUCP locks hold only
    // that number, padded with spaces.
    bool ok = false;
    const qint64 pid = file.readLine(64).trimmed().toLongLong(&ok);
    if (!ok || pid <= 0)
        return {};
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
        return {};
    return {path, pid};
#else
    Q_UNUSED(devicePath)
    return {};
#endif
}

bool SerialPort::isOwnTerminal(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode) &&
           isOwnTerminalDevice(st.st_rdev);
#else
    Q_UNUSED(path)
    return false;
#endif
}

void SerialPort::askForLowLatency()
{
#ifdef Q_OS_LINUX
    // Many USB adapters hold received bytes for up to 16 ms before passing
    // them on, which delays every answer to a request. Any user may ask;
    // a port that refuses (a pseudo-terminal does) is used as it is.
    const int fd = static_cast<int>(m_port->handle());
    serial_struct serial{};
    if (::ioctl(fd, TIOCGSERIAL, &serial) == 0 && !(serial.flags & ASYNC_LOW_LATENCY)) {
        serial.flags |= ASYNC_LOW_LATENCY;
        ::ioctl(fd, TIOCSSERIAL, &serial);
    }
#endif
}

void SerialPort::close()
{
    if (m_port->isOpen())
        m_port->close();
    m_port->clearError();
    m_network->close();
}

bool SerialPort::isOpen() const { return m_port->isOpen() || m_network->isOpen(); }

qint64 SerialPort::bytesWaiting() const
{
    if (m_network->isOpen())
        return m_network->bytesAvailable();
    return m_port->isOpen() ? m_port->bytesAvailable() : 0;
}

qint64 SerialPort::bytesArrived() const
{
    if (m_network->isOpen())
        return m_network->bytesArrived();
    qint64 arrived = bytesWaiting();
#ifdef Q_OS_UNIX
    int queued = 0;
    if (m_port->isOpen() && ::ioctl(static_cast<int>(m_port->handle()), FIONREAD, &queued) == 0)
        arrived += queued;
#endif
    return arrived;
}

QByteArray SerialPort::readAll()
{
    if (m_network->isOpen())
        return m_network->readAll();
    return m_port->isOpen() ? m_port->readAll() : QByteArray();
}

bool SerialPort::writeByte(std::uint8_t byte)
{
    const char c = static_cast<char>(byte);
    if (m_network->isOpen())
        return m_network->write(&c, 1) == 1;
    if (!m_port->isOpen())
        return false;
    return m_port->write(&c, 1) == 1;
}

qint64 SerialPort::bytesToWrite() const { return m_port->isOpen() ? m_port->bytesToWrite() : 0; }

void SerialPort::flush()
{
    // A socket takes what it can without waiting, and keeps the rest for
    // the event loop; a lost connection is told by the line itself.
    if (m_network->isOpen()) {
        m_network->flush();
        return;
    }
    if (!m_port->isOpen())
        return;
#ifdef Q_OS_UNIX
    // A device that does not read fills the system's buffer, and a write
    // then fails with EAGAIN, which Qt takes for a lost line. The frame waits
    // in Qt's buffer instead; Qt writes it when the port has room.
    pollfd p{static_cast<int>(m_port->handle()), POLLOUT, 0};
    if (::poll(&p, 1, 0) == 0)
        return;
#endif
    // A failure closes the port through onError().
    m_port->flush();
}

int SerialPort::handOverTerminal()
{
#ifndef Q_OS_UNIX
    // A Windows port's handle is no descriptor: it is read by the event loop.
    return -1;
#else
    if (!m_port->isOpen() || !TerminalReader::available())
        return -1;
    // Qt reads through a notifier of its own, made at each open and turned
    // on again only by reading through Qt, which the reader never does.
    for (QSocketNotifier *notifier : m_port->findChildren<QSocketNotifier *>()) {
        if (notifier->type() == QSocketNotifier::Read)
            notifier->setEnabled(false);
    }
    return static_cast<int>(m_port->handle());
#endif
}

void SerialPort::onError(QSerialPort::SerialPortError error)
{
    switch (error) {
    // A tty that hangs up (a USB adapter pulled) reads as no data at all,
    // which Qt reports as one or the other, depending on what errno held.
    case QSerialPort::ResourceError:
    case QSerialPort::ReadError:
        reportLost(Loss::Gone, m_port->errorString());
        break;
    case QSerialPort::WriteError:
        reportLost(Loss::WriteFailed, m_port->errorString());
        break;
    default:
        // NoError comes with every open; a pseudo-terminal answers the DTR
        // request with UnsupportedOperationError. Neither loses the line.
        break;
    }
}

void SerialPort::reportLost(Loss loss, const QString &systemText)
{
    // Closed already: the loss was reported for this open.
    if (!m_port->isOpen())
        return;
    m_errorString = systemText;
    // Closing at once is what stops Qt's notifier from firing without end;
    // the news goes out from the event loop, so that whoever handles it never
    // runs inside QSerialPort's own notification.
    close();
    QMetaObject::invokeMethod(
        this, [this, loss, systemText] { emit lost(loss, systemText); }, Qt::QueuedConnection);
}

} // namespace orvix9
