#include "signalwatch.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace orvix9::sim {

SignalWatch::SignalWatch(std::initializer_list<int> numbers, QObject *parent) : QObject(parent)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_readEnd = ends[0];
    s_writeEnd = ends[1];
    m_notifier = new QSocketNotifier(m_readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalWatch::readCaught);

    struct sigaction action = {};
    action.sa_handler = &SignalWatch::handle;
    sigemptyset(&action.sa_mask);
    // Restarted system calls keep the event loop's poll from failing on a
    // signal it has nothing to do with.
    action.sa_flags = SA_RESTART;
    for (const int number : numbers)
        ::sigaction(number, &action, nullptr);
}

SignalWatch::~SignalWatch()
{
    delete m_notifier;
    if (m_readEnd >= 0)
        ::close(m_readEnd);
    // The handlers stay installed; with nowhere to write they do nothing.
    const int writeEnd = s_writeEnd;
    s_writeEnd = -1;
    if (writeEnd >= 0)
        ::close(writeEnd);
}

void SignalWatch::handle(int number)
{
    const int savedErrno = errno;
    if (s_writeEnd >= 0) {
        const auto byte = static_cast<unsigned char>(number);
        // A full pipe already holds a signal that will end the program.
        [[maybe_unused]] const ssize_t n = ::write(s_writeEnd, &byte, 1);
    }
    errno = savedErrno;
}

void SignalWatch::readCaught()
{
    unsigned char byte = 0;
    while (::read(m_readEnd, &byte, 1) == 1)
        emit caught(byte);
}

} // namespace orvix9::sim
