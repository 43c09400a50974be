#pragma once

#include "serial/serialport.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace orvix9 {

// A thread of its own that waits on a local terminal and handles what comes
// the moment it comes, so that the program's own thread sleeps through a
// stream of frames it has nothing to show for. Each wake-up costs one poll()
// and one read(), as in the least program that reads the line; whatever the
// owner's thread must know, the handlers hand over themselves.
//
// The handlers run on the reader's thread, one at a time: `block` for each
// read, `quiet` once the wait it last asked for is over with nothing read,
// `lost` once when the terminal fails, after which the reader stops. Tasks
// posted from any thread run there too, in order, between two reads. Only
// POSIX systems have it; elsewhere start() refuses and the line is read by
// the event loop as a network line is.
class TerminalReader
{
public:
    using Wait = std::optional<std::chrono::milliseconds>;
    struct Handlers
    {
        // Returns how long to wait before `quiet`; none while nothing is held.
        std::function<Wait(std::span<const std::uint8_t>)> block;
        std::function<Wait()> quiet;
        std::function<void(SerialPort::Loss, const QString &systemText)> lost;
    };

    TerminalReader() = default;
    TerminalReader(const TerminalReader &) = delete;
    TerminalReader &operator=(const TerminalReader &) = delete;
    ~TerminalReader() { stop(); }

    // Whether this system has a reader at all.
    static bool available();

    // Starts reading `fd`, which stays the caller's: it is never closed here.
    bool start(int fd, Handlers handlers);
    // Waits for the reader to finish what it is handling, and ends it; the
    // tasks not run yet are dropped. From any thread but the reader's.
    void stop();
    bool running() const { return m_thread.joinable(); }
    // Set from the moment stop() is called: a handler stops short of the
    // rest of its block.
    bool stopping() const { return m_stopping.load(std::memory_order_relaxed); }

    void post(std::function<void()> task);

    // On the reader's thread: the bytes go to the terminal as soon as it
    // takes them, whole and in order; those it cannot take yet wait here.
    void write(std::span<const std::uint8_t> bytes);
    // Bytes waiting here for the terminal to take them; from any thread.
    std::int64_t bytesToWrite() const { return m_unwritten.load(std::memory_order_relaxed); }
    // Bytes the system has received from the line and not handed over yet
    // (FIONREAD); on the reader's thread.
    std::int64_t bytesQueued() const;

private:
    void run();
    void wake();
    // Writes what waits; false once the terminal has failed.
    bool flushWrites();
    void fail(SerialPort::Loss loss, int error);

    int m_fd = -1;
    int m_wake[2] = {-1, -1};
    Handlers m_handlers;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    bool m_failed = false;
    std::mutex m_tasksMutex;
    std::vector<std::function<void()>> m_tasks;
    std::vector<std::uint8_t> m_pending;
    std::atomic<std::int64_t> m_unwritten{0};
};

} // namespace orvix9
