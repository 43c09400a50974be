/*
 * Gives a test the path of one kind of port and tells through a single flag whether setting it up
 * worked. The pseudo-terminal, the temporary folder and the made-up machine are members, so they
 * exist before the constructor's body runs, whatever the kind. The branches only point m_path
 * elsewhere or change what it leads to.
 */
#include "fakeport.h"

#include <QFile>

#include <cstdlib>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

FakePort::FakePort(const QString &kind) : m_path(m_device.path())
{
    bool made = true;
    if (kind == "missing") {
        m_path = m_dir.filePath("gone");
    } else if (kind == "locked") {
        // The master is granted but not unlocked, so on Linux opening its slave fails. It has to
        // stay open, since the slave's node goes when the master closes.
        m_locked = ::posix_openpt(O_RDWR | O_NOCTTY);
        made = m_locked >= 0 && ::grantpt(m_locked) == 0;
        if (made)
            m_path = QString::fromLocal8Bit(::ptsname(m_locked));
    } else if (kind == "type0") {
        m_system.addUart(2, false, m_device.path());
        m_path = m_system.node("ttyS2");
    } else if (kind == "refused") {
        made = ::chmod(QFile::encodeName(m_path).constData(), 0) == 0;
    } else if (kind == "file") {
        m_path = m_dir.filePath("notatty");
        QFile file(m_path);
        made = file.open(QIODevice::WriteOnly);
    } else if (kind == "folder") {
        m_path = m_dir.path();
    } else if (kind == "socket") {
        m_path = m_dir.filePath("socket");
        m_socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, QFile::encodeName(m_path).constData(),
                 sizeof address.sun_path);
        // bind() is what makes the socket's node; nothing needs to listen on it.
        made = ::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    } else if (kind == "loop") {
        m_path = m_dir.filePath("loop");
        // The link names itself, so following it fails with ELOOP.
        made = QFile::link(m_path, m_path);
    } else if (kind == "/dev/null" || kind == "/dev/tty") {
        m_path = kind;
    } else if (kind == "console") {
        m_system.addUart(0, true, m_device.path());
        m_system.setConsole("ttyS0");
        m_path = m_system.node("ttyS0");
    }
    m_valid = made && m_system.isValid() && m_dir.isValid() && m_device.isValid();
}

FakePort::~FakePort()
{
    if (m_locked >= 0)
        ::close(m_locked);
    if (m_socket >= 0)
        ::close(m_socket);
}
