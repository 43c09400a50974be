#include "pseudoterminal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <QFile>

#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

PseudoTerminal::PseudoTerminal()
{
    termios raw{};
    cfmakeraw(&raw);
    cfsetspeed(&raw, B38400);
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, &raw, nullptr) != 0)
        return;
    ::close(slave);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    // A process the test starts must not keep the device plugged in.
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    m_master = LineEnd(master);
    m_path = QString::fromLocal8Bit(name);
}

PseudoTerminal::~PseudoTerminal()
{
    if (m_heldSlave >= 0)
        ::close(m_heldSlave);
}

void PseudoTerminal::closeMaster()
{
    if (m_heldSlave < 0 && m_master.isOpen())
        m_heldSlave =
            ::open(m_path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    m_master.close();
}

bool PseudoTerminal::programHasReadAll() const
{
    // The slave's descriptors are this process's own: polling one asks the
    // terminal itself, which first hands on what the master wrote and the
    // kernel still holds in its buffer, so bytes on their way count too.
    bool held = false;
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString &name : descriptors.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        if (QFileInfo(descriptors.filePath(name)).symLinkTarget() != m_path)
            continue;
        pollfd slave{name.toInt(), POLLIN, 0};
        if (::poll(&slave, 1, 0) < 0 || (slave.revents & POLLIN))
            return false;
        held = true;
    }
    return held;
}

bool PseudoTerminal::lineSettings(termios *settings) const
{
    return ::tcgetattr(m_master.fd(), settings) == 0;
}

timespec nodeStamp(const QString &path)
{
    struct stat made
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &made) != 0)
        return {};
    return made.st_ctim;
}

void waitPast(const timespec &stamp)
{
    // The clock that stamps nodes moves a tick at a time: a finer clock past
    // the stamp is not enough.
    for (timespec now{};;) {
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (now.tv_sec > stamp.tv_sec || (now.tv_sec == stamp.tv_sec && now.tv_nsec > stamp.tv_nsec))
            return;
        ::usleep(500);
    }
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
