/*
 * Waits on a terminal's descriptor in a poll() loop on a separate thread and passes what it reads
 * to the handlers given to start(). Other threads reach that loop through a pipe: post() and
 * stop() first change the shared state, then write a byte that ends the poll. Output is appended
 * to m_pending, tried at once, and finished by the loop when the terminal reports room. On systems
 * other than Unix the same methods do nothing and start() returns false.
 */
#include "serial/terminalreader.h"

#include <QtGlobal>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace orvix9 {

#ifdef Q_OS_UNIX

namespace {

// The most one read takes, as the event loop's port did: a stop is seen
// between two reads however long the burst.
constexpr std::size_t ReadSize = 4096;

// Both ends are non-blocking: the reader drains its end until read() fails, and a writer must not
// hang on a full pipe.
bool makeWakePipe(int (&ends)[2])
{
    if (::pipe(ends) != 0)
        return false;
    for (const int end : ends) {
        ::fcntl(end, F_SETFD, FD_CLOEXEC);
        ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
    }
    return true;
}

} // namespace

bool TerminalReader::available() { return true; }

bool TerminalReader::start(int fd, Handlers handlers)
{
    // An earlier reader is ended even if this start is then refused. Assigning to a std::thread
    // that is still joinable would terminate the program, and the fields set below have no lock,
    // so they must be written while no reader runs.
    stop();
    if (fd < 0 || !makeWakePipe(m_wake))
        return false;
    m_fd = fd;
    m_handlers = std::move(handlers);
    m_stopping = false;
    m_failed = false;
    m_pending.clear();
    m_unwritten = 0;
    m_thread = std::thread([this] { run(); });
    return true;
}

void TerminalReader::stop()
{
    // A reader that ended by itself after a failure is still joinable, so its thread is joined and
    // its pipe closed here too.
    if (!m_thread.joinable())
        return;
    // Set before the byte is sent: a reader woken earlier would see no stop and go back to sleep.
    m_stopping = true;
    wake();
    m_thread.join();
    ::close(m_wake[0]);
    ::close(m_wake[1]);
    m_wake[0] = m_wake[1] = -1;
    const std::lock_guard lock(m_tasksMutex);
    m_tasks.clear();
}

void TerminalReader::post(std::function<void()> task)
{
    {
        // Queued before wake(), or the reader could drain the byte, find no task and sleep on.
        const std::lock_guard lock(m_tasksMutex);
        m_tasks.push_back(std::move(task));
    }
    wake();
}

void TerminalReader::wake()
{
    const char byte = 1;
    // A full pipe holds wake-ups enough already.
    [[maybe_unused]] const auto written = ::write(m_wake[1], &byte, 1);
}

std::int64_t TerminalReader::bytesQueued() const
{
    int queued = 0;
    return ::ioctl(m_fd, FIONREAD, &queued) == 0 ? queued : 0;
}

void TerminalReader::write(std::span<const std::uint8_t> bytes)
{
    if (m_failed)
        return;
    m_pending.insert(m_pending.end(), bytes.begin(), bytes.end());
    m_unwritten = static_cast<std::int64_t>(m_pending.size());
    flushWrites();
}

// Writes from the front until all is taken or the system has no more room. With 10 bytes waiting
// and 6 taken before EAGAIN, those 6 are erased, m_unwritten becomes 4, and run() asks poll() for
// POLLOUT to send the rest.
bool TerminalReader::flushWrites()
{
    std::size_t done = 0;
    while (done < m_pending.size()) {
        const ssize_t written = ::write(m_fd, m_pending.data() + done, m_pending.size() - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        // A device that does not read fills the system's buffer: the rest
        // waits here until the terminal has room.
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        fail(SerialPort::Loss::WriteFailed, written < 0 ? errno : EIO);
        return false;
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(done));
    m_unwritten = static_cast<std::int64_t>(m_pending.size());
    return true;
}

void TerminalReader::fail(SerialPort::Loss loss, int error)
{
    if (m_failed)
        return;
    // Set before the handler is called, so that a write() made from `lost` returns at once and the
    // loss is reported once.
    m_failed = true;
    m_handlers.lost(loss, error ? QString::fromLocal8Bit(std::strerror(error)) : QString());
}

void TerminalReader::run()
{
    using Clock = std::chrono::steady_clock;
    // When to look at a quiet line, while something is held.
    bool waitingQuiet = false;
    Clock::time_point quietAt{};
    std::uint8_t buffer[ReadSize];
    std::vector<std::function<void()>> tasks;
    while (!m_stopping && !m_failed) {
        // POLLOUT is asked for only while bytes wait: an idle terminal is nearly always writable,
        // and poll() would return without end.
        pollfd fds[2] = {{m_fd, short(POLLIN | (m_pending.empty() ? 0 : POLLOUT)), 0},
                         {m_wake[0], POLLIN, 0}};
        int timeout = -1;
        if (waitingQuiet) {
            // Rounded up so that poll() does not return just before quietAt and spin: 4.2 ms left
            // waits 5. A moment already past is raised to 0, as a negative timeout would wait for
            // ever.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(quietAt - Clock::now()).count();
            timeout = int(std::max<std::int64_t>(left, 0));
        }
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            fail(SerialPort::Loss::Gone, errno);
            break;
        }
        if (fds[1].revents) {
            char drained[64];
            while (::read(m_wake[0], drained, sizeof drained) > 0) {
            }
            if (m_stopping)
                break;
            {
                // Taken after the pipe is drained, so a task posted later leaves a fresh byte. The
                // swap lets tasks run without the lock, free to post others.
                const std::lock_guard lock(m_tasksMutex);
                tasks.swap(m_tasks);
            }
            for (auto &task : tasks) {
                if (m_stopping || m_failed)
                    break;
                task();
            }
            tasks.clear();
        }
        if ((fds[0].revents & POLLOUT) && !flushWrites())
            break;
        // A hang-up or error is read as well: bytes may still be waiting, and otherwise read()
        // gives the reason.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got > 0) {
                const TerminalReader::Wait wait =
                    m_handlers.block(std::span(buffer, static_cast<std::size_t>(got)));
                // Each block replaces the earlier wait: asked for 20 ms at 0 and again at 15,
                // `quiet` is due at 35.
                waitingQuiet = wait.has_value();
                if (wait)
                    quietAt = Clock::now() + *wait;
                continue;
            }
            if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
                continue;
            // A terminal that hangs up (an adapter pulled, the far side of
            // a pseudo-terminal closed) reads as nothing at all, or fails.
            fail(SerialPort::Loss::Gone, got < 0 ? errno : EIO);
            break;
        }
        if (ready == 0 && waitingQuiet && Clock::now() >= quietAt) {
            const TerminalReader::Wait again = m_handlers.quiet();
            waitingQuiet = again.has_value();
            if (again)
                quietAt = Clock::now() + *again;
        }
    }
}

#else

// With start() refusing, no thread ever exists for the other methods to act on.
bool TerminalReader::available() { return false; }
bool TerminalReader::start(int, Handlers) { return false; }
void TerminalReader::stop() {}
void TerminalReader::post(std::function<void()>) {}
void TerminalReader::wake() {}
std::int64_t TerminalReader::bytesQueued() const { return 0; }
void TerminalReader::write(std::span<const std::uint8_t>) {}
bool TerminalReader::flushWrites() { return false; }
void TerminalReader::fail(SerialPort::Loss, int) {}
void TerminalReader::run() {}

#endif

} // namespace orvix9
