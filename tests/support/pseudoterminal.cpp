#include "pseudoterminal.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

PseudoTerminal::PseudoTerminal()
{
    termios raw{};
    cfmakeraw(&raw);
    cfsetspeed(&raw, B38400);
    int slave = -1;
    char name[256] = {};
    if (::openpty(&m_master, &slave, name, &raw, nullptr) != 0) {
        m_master = -1;
        return;
    }
    ::close(slave);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    // A process the test starts must not keep the device plugged in.
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    m_path = QString::fromLocal8Bit(name);
}

PseudoTerminal::~PseudoTerminal() { closeMaster(); }

bool PseudoTerminal::write(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, bytes.size() - done);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (n > 0)
            done += n;
        else
            QCoreApplication::processEvents();
    }
    return true;
}

QByteArray PseudoTerminal::read(int count, int timeoutMs)
{
    QByteArray got = readAvailable();
    const QDeadlineTimer deadline(timeoutMs);
    while (got.size() < count && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        pollfd p{m_master, POLLIN, 0};
        if (::poll(&p, 1, 5) > 0 && (p.revents & POLLIN))
            got += readAvailable();
    }
    return got;
}

QByteArray PseudoTerminal::readAvailable()
{
    QByteArray got;
    char buffer[4096];
    for (ssize_t n; (n = ::read(m_master, buffer, sizeof buffer)) > 0;)
        got.append(buffer, n);
    return got;
}

bool PseudoTerminal::slaveIsOpen()
{
    // The master hangs up while no process holds the slave.
    pollfd p{m_master, 0, 0};
    ::poll(&p, 1, 0);
    return !(p.revents & POLLHUP);
}

bool PseudoTerminal::lineSettings(termios *settings) const
{
    return ::tcgetattr(m_master, settings) == 0;
}

void PseudoTerminal::closeMaster()
{
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

void pointPortsAt(const QStringList &paths)
{
    for (int n = 1; n <= 8; ++n) {
        QString path = n <= paths.size() ? paths.at(n - 1) : QString();
        if (path.isEmpty())
            // Per process: tests that run side by side share no lock files.
            path = QStringLiteral("/nonexistent/orvix9-%1-com%2")
                       .arg(QCoreApplication::applicationPid())
                       .arg(n);
        qputenv(("ORVIX9_COM" + QByteArray::number(n)).constData(), path.toLocal8Bit());
    }
}

void unpinPorts()
{
    for (int n = 1; n <= 8; ++n)
        qunsetenv(("ORVIX9_COM" + QByteArray::number(n)).constData());
}
