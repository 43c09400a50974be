#include "line/stopsignals.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#endif

namespace orvix9 {

#ifdef Q_OS_UNIX
namespace {

constexpr std::array<int, 4> Numbers{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The handler's only link to the event loop: it writes a byte here, which is
// all that is safe in a signal handler.
volatile std::sig_atomic_t s_writeEnd = -1;
volatile std::sig_atomic_t s_caught = 0;

} // namespace
#endif

StopSignals::StopSignals(QObject *parent) : QObject(parent)
{
#ifdef Q_OS_UNIX
    int ends[2];
    if (::pipe(ends) != 0)
        return;
    for (const int fd : ends) {
        // A child process must not hold the pipe, and a full pipe must not
        // block the handler.
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    m_readEnd = ends[0];
    s_caught = 0;
    s_writeEnd = ends[1];
    m_notifier = new QSocketNotifier(m_readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StopSignals::readCaught);

    struct sigaction action = {};
    action.sa_handler = &StopSignals::handle;
    sigemptyset(&action.sa_mask);
    // The event loop's poll is restarted, not failed, by a signal.
    action.sa_flags = SA_RESTART;
    sigset_t caught;
    sigemptyset(&caught);
    for (std::size_t i = 0; i < Numbers.size(); ++i) {
        ::sigaction(Numbers[i], nullptr, &m_previous[i]);
        // Ignored when started (nohup, or in the background of a script):
        // whoever started it so meant it to stay.
        if (m_previous[i].sa_handler != SIG_IGN) {
            ::sigaction(Numbers[i], &action, nullptr);
            sigaddset(&caught, Numbers[i]);
        }
    }
    // Blocked is no choice anybody makes for a stop (a mask handed down by
    // whatever started the program): a stop that waited is taken now, and
    // every later one as it comes.
    ::pthread_sigmask(SIG_UNBLOCK, &caught, nullptr);
#endif
}

StopSignals::~StopSignals()
{
#ifdef Q_OS_UNIX
    if (m_readEnd < 0)
        return;
    for (std::size_t i = 0; i < Numbers.size(); ++i)
        ::sigaction(Numbers[i], &m_previous[i], nullptr);
    const int writeEnd = s_writeEnd;
    s_writeEnd = -1;
    ::close(writeEnd);
    delete m_notifier;
    ::close(m_readEnd);
#endif
}

bool StopSignals::isCaught() const
{
#ifdef Q_OS_UNIX
    return s_caught != 0;
#else
    return false;
#endif
}

void StopSignals::readCaught()
{
#ifdef Q_OS_UNIX
    // Several signals before the loop came round end the program once.
    char bytes[16];
    while (::read(m_readEnd, bytes, sizeof bytes) > 0) {
    }
#endif
    emit caught();
}

#ifdef Q_OS_UNIX
void StopSignals::handle(int)
{
    const int savedErrno = errno;
    s_caught = 1;
    const char byte = 0;
    // A full pipe already holds a byte that ends the program.
    [[maybe_unused]] const auto written = ::write(s_writeEnd, &byte, 1);
    errno = savedErrno;
}
#endif

} // namespace orvix9
