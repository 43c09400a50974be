/*
 * Moves bytes through one descriptor of a pseudo-terminal, which the object owns and closes. Two
 * sets of calls share it: write() and read() turn the Qt event loop while they wait, whereas
 * waitFor() and writeAll() block in poll() until a deadline. Both rely on the descriptor being
 * non-blocking, so that a full or empty line comes back as an error to wait on.
 */
#include "lineend.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

LineEnd LineEnd::openTerminal(const QString &path)
{
    // Close-on-exec: a process started later must not hold the line.
    LineEnd end(::open(QFile::encodeName(path).constData(),
                       O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    // Without raw mode the terminal would echo bytes, hold them until a line ends and translate
    // some of them.
    termios raw{};
    if (end.isOpen() && ::tcgetattr(end.m_fd, &raw) == 0) {
        ::cfmakeraw(&raw);
        ::tcsetattr(end.m_fd, TCSANOW, &raw);
    }
    // As QSerialPort does.
    if (end.isOpen())
        ::ioctl(end.m_fd, TIOCEXCL);
    return end;
}

LineEnd &LineEnd::operator=(LineEnd &&other) noexcept
{
    if (this != &other) {
        // Its own descriptor is closed before the other is taken, and the other is emptied so that
        // its destructor cannot close the same number. On self-assignment this would close the
        // line, hence the test.
        close();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

void LineEnd::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool LineEnd::write(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, bytes.size() - done);
        // A full line (EAGAIN) is no failure: the event loop turns so that a reader in this
        // process can drain it. There is no time limit, so the other end must be reading.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (n > 0)
            done += n;
        else
            QCoreApplication::processEvents();
    }
    return true;
}

QByteArray LineEnd::read(int count, int timeoutMs)
{
    // Reading before the wait returns bytes already there even with a timeout of 0. The result may
    // be longer than count, or shorter once time is up.
    QByteArray got = readAvailable();
    const QDeadlineTimer deadline(timeoutMs);
    while (got.size() < count && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        // Short waits of 5 ms let the event loop turn between them.
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 5) > 0 && (p.revents & POLLIN))
            got += readAvailable();
    }
    return got;
}

QByteArray LineEnd::readAvailable()
{
    QByteArray got;
    char buffer[4096];
    for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;)
        got.append(buffer, n);
    return got;
}

bool LineEnd::hungUp() const
{
    // poll() reports a hang-up or an error even when no event is asked for.
    pollfd p{m_fd, 0, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR));
}

bool LineEnd::waitFor(short events, Clock::time_point deadline) const
{
    for (;;) {
        // Rounded up, so 0.4 ms left waits 1 ms instead of counting as expired.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{m_fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left.count()));
        // A hang-up alone also wakes poll(), and gives false before the deadline.
        if (n > 0)
            return (p.revents & events) != 0;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

bool LineEnd::writeAll(const void *data, std::size_t size, Clock::time_point deadline) const
{
    const auto *at = static_cast<const char *>(data);
    while (size > 0) {
        // Writing comes before waiting, so the deadline matters only once the line is full. On
        // false, part of the data may already have gone.
        const ssize_t n = ::write(m_fd, at, size);
        if (n > 0) {
            at += n;
            size -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        } else if (!waitFor(POLLOUT, deadline)) {
            return false;
        }
    }
    return true;
}
