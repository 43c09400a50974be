#include "line.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace orvix9::sim {

namespace {

constexpr int PeerWatchIntervalMs = 50;
constexpr int ReadWatchIntervalMs = 10;

} // namespace

Line::Line(QObject *parent) : QObject(parent)
{
    m_peerWatch.setInterval(PeerWatchIntervalMs);
    connect(&m_peerWatch, &QTimer::timeout, this, &Line::watchForPeer);
    m_readWatch.setInterval(ReadWatchIntervalMs);
    connect(&m_readWatch, &QTimer::timeout, this, &Line::checkRead);
}

Line::~Line() { close(); }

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
    m_peerWatch.start();
    return true;
}

void Line::close()
{
    m_peerWatch.stop();
    m_readWatch.stop();
    if (m_slave >= 0)
        ::close(m_slave);
    m_slave = -1;
    delete m_readable;
    m_readable = nullptr;
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

void Line::closeWhenRead(int timeoutMs)
{
    m_peerWatch.stop();
    if (m_readable)
        m_readable->setEnabled(false);
    // The master's close hangs the line up, and a hang-up throws away what
    // the panel has not read yet: the last status before an end of input
    // would never reach it. Only the slave tells how much is left.
    if (isPeerOpen()) {
        m_slave = ::open(QFile::encodeName(m_path).constData(),
                         O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
    if (m_slave < 0) {
        close();
        emit closed();
        return;
    }
    m_readDeadline.setRemainingTime(timeoutMs);
    m_readWatch.start();
    checkRead();
}

void Line::checkRead()
{
    // Written bytes reach the slave's buffer a moment later, from a kernel
    // worker; a poll of the slave waits for that hand-over, the count alone
    // would not, and would see an empty buffer too soon.
    pollfd p{m_slave, POLLIN, 0};
    ::poll(&p, 1, 0);
    int unread = 0;
    if (::ioctl(m_slave, FIONREAD, &unread) == 0 && unread > 0 && !m_readDeadline.hasExpired())
        return;
    close();
    emit closed();
}

bool Line::isPeerOpen() const
{
    if (m_master < 0)
        return false;
    pollfd p{m_master, 0, 0};
    return ::poll(&p, 1, 0) >= 0 && !(p.revents & POLLHUP);
}

Line::WriteResult Line::write(const QByteArray &bytes, QString *error)
{
    if (!isPeerOpen())
        return WriteResult::NotOpen;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, bytes.size() - done);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // EAGAIN: the panel has stopped reading and the terminal's buffer is
        // full. Waiting for room would stall the commands for as long.
        *error = n < 0 ? QString::fromLocal8Bit(std::strerror(errno))
                       : QStringLiteral("nothing written");
        if (done > 0)
            *error += QStringLiteral(" after %1 of %2 bytes").arg(done).arg(bytes.size());
        return WriteResult::Failed;
    }
    return WriteResult::Sent;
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
