#include "line.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace orvix9::sim {

Line::Line(QObject *parent) : QObject(parent)
{
    m_peerWatch.setInterval(50);
    connect(&m_peerWatch, &QTimer::timeout, this, &Line::watchForPeer);
}

Line::~Line()
{
    if (m_master >= 0)
        ::close(m_master);
}

bool Line::open(QString *error)
{
    // Raw from the start, like a serial line: no echo, no line editing, no
    // newline translation of the bytes that the panel reads before it has
    // set the line up itself.
    termios raw{};
    ::cfmakeraw(&raw);
    ::cfsetspeed(&raw, B9600);
    int slave = -1;
    char name[256] = {};
    if (::openpty(&m_master, &slave, name, &raw, nullptr) != 0) {
        m_master = -1;
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    ::close(slave);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    m_path = QString::fromLocal8Bit(name);

    m_readable = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    m_readable->setEnabled(false);
    connect(m_readable, &QSocketNotifier::activated, this, &Line::readWaiting);
    m_writable = new QSocketNotifier(m_master, QSocketNotifier::Write, this);
    m_writable->setEnabled(false);
    connect(m_writable, &QSocketNotifier::activated, this, [this] {
        m_writable->setEnabled(false);
        emit writable();
    });
    m_peerWatch.start();
    return true;
}

bool Line::isPeerOpen() const
{
    if (m_master < 0)
        return false;
    pollfd p{m_master, 0, 0};
    return ::poll(&p, 1, 0) >= 0 && !(p.revents & POLLHUP);
}

bool Line::write(const QByteArray &bytes, QString *error)
{
    if (!isPeerOpen()) {
        *error = QStringLiteral("no panel has the line open");
        return false;
    }
    // Commands are short and a frame is three bytes: what does not go in one
    // write is a panel that has stopped reading and a full buffer. Waiting
    // for room would stall the commands for as long.
    const ssize_t n = ::write(m_master, bytes.constData(), bytes.size());
    if (n == bytes.size())
        return true;
    *error = n < 0 ? QString::fromLocal8Bit(std::strerror(errno))
                   : QStringLiteral("%1 of %2 bytes written").arg(n).arg(bytes.size());
    return false;
}

qint64 Line::writeSome(const QByteArray &bytes, QString *error)
{
    if (!isPeerOpen()) {
        *error = QStringLiteral("no panel has the line open");
        return -1;
    }
    for (;;) {
        const ssize_t n = ::write(m_master, bytes.constData(), bytes.size());
        if (n >= 0) {
            if (n < bytes.size())
                m_writable->setEnabled(true);
            return n;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN) {
            m_writable->setEnabled(true);
            return 0;
        }
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
}

void Line::readWaiting()
{
    if (drain())
        return;
    m_readable->setEnabled(false);
    emit peerClosed();
    m_peerWatch.start();
}

bool Line::drain()
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n > 0) {
            emit received(QByteArray(buffer, n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // EIO (or an end of file) is the hang-up: no process has the slave.
        return n < 0 && errno == EAGAIN;
    }
}

void Line::watchForPeer()
{
    if (!isPeerOpen()) {
        // Bytes of a panel that opened the port, wrote and closed it again
        // between two looks are still there; they count.
        drain();
        return;
    }
    m_peerWatch.stop();
    emit peerOpened();
    // What the panel has written already is read as the notifier reports it.
    m_readable->setEnabled(true);
}

} // namespace orvix9::sim
