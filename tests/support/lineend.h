#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstddef>

// One end of a serial line on a pseudo-terminal: the device's (the master)
// or the panel's (the slave, opened by path as the program opens it). Tests
// on the Qt event loop read and write with the event loop turning, so that a
// program in the same process keeps going; a thread that plays the device
// with no event loop of its own works against deadlines instead.
class LineEnd
{
public:
    using Clock = std::chrono::steady_clock;

    LineEnd() = default;
    // Takes the descriptor, which should be non-blocking.
    explicit LineEnd(int fd) : m_fd(fd) {}
    // The panel's end of the terminal at `path`, opened as the program opens
    // a port: raw, non-blocking and held exclusively (nobody but root may
    // open it beside it). Not open if the path would not open.
    static LineEnd openTerminal(const QString &path);
    ~LineEnd() { close(); }
    LineEnd(LineEnd &&other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    LineEnd &operator=(LineEnd &&other) noexcept;
    LineEnd(const LineEnd &) = delete;
    LineEnd &operator=(const LineEnd &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    void close();

    // All the bytes, turning the event loop while the line is full.
    bool write(const QByteArray &bytes);
    // What the other end has sent, waiting (and turning the event loop)
    // until at least `count` bytes have come or `timeoutMs` has passed.
    QByteArray read(int count, int timeoutMs = 5000);
    // What the other end has put on the line so far, without turning the
    // event loop: what a write there left for later is not here.
    QByteArray readAvailable();
    // The other end has gone: no process holds the slave, or the master
    // was closed.
    bool hungUp() const;

    // For a thread with no event loop: whether `events` came before the
    // deadline.
    bool waitFor(short events, Clock::time_point deadline) const;
    // All of `data` before the deadline.
    bool writeAll(const void *data, std::size_t size, Clock::time_point deadline) const;

private:
    int m_fd = -1;
};
