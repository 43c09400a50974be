#include "ser2netserver.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>

#include <csignal>

namespace {

// A port nothing listens on now: the system's choice for a server that is
// closed again at once.
quint16 freePort(const QString &host)
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress(host), 0))
        return 0;
    return probe.serverPort();
}

// Whether a socket listens on 127.0.0.1 or ::1 at `port`, from the system's
// tables: local address 0100007F:PORT (or ::1's) in hexadecimal, state 0A
// (LISTEN).
bool listening(const QString &host, quint16 port)
{
    const bool six = host.contains(u':');
    QFile table(six ? QStringLiteral("/proc/net/tcp6") : QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray local = (six ? QByteArray("00000000000000000000000001000000:")
                                  : QByteArray("0100007F:")) +
                             QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields.at(1) == local && fields.at(3) == "0A")
            return true;
    }
    return false;
}

} // namespace

Ser2netServer::Ser2netServer(const QString &device, Mode mode, const QString &lineSettings,
                             const QString &host)
    : m_device(device), m_mode(mode), m_lineSettings(lineSettings), m_host(host)
{
    // Its complaints belong in the test's log.
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
}

Ser2netServer::~Ser2netServer() { stop(); }

QString Ser2netServer::executable()
{
    // Debian puts it in /usr/sbin, which a normal user's PATH may lack.
    const QString inSbin = QStandardPaths::findExecutable(
        QStringLiteral("ser2net"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                    QStringLiteral("/usr/local/sbin")});
    return inSbin.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("ser2net")) : inSbin;
}

QString Ser2netServer::address() const
{
    return QStringLiteral("%1://%2:%3")
        .arg(m_mode == Mode::Raw ? QStringLiteral("tcp") : QStringLiteral("rfc2217"),
             m_host.contains(u':') ? u'[' + m_host + u']' : m_host)
        .arg(m_port);
}

bool Ser2netServer::start(int timeoutMs) { return run(0, timeoutMs); }

bool Ser2netServer::restart(int timeoutMs) { return run(m_port, timeoutMs); }

bool Ser2netServer::run(quint16 port, int timeoutMs)
{
    const QString program = executable();
    if (program.isEmpty()) {
        m_error = QStringLiteral("ser2net is not installed");
        return false;
    }
    if (!m_folder.isValid()) {
        m_error = QStringLiteral("no temporary folder: %1").arg(m_folder.errorString());
        return false;
    }
    const QDeadlineTimer deadline(timeoutMs);
    // Another program may take the free port between the look and ser2net's
    // listen: a few tries.
    for (int attempt = 0; attempt < 5 && !deadline.hasExpired(); ++attempt) {
        m_port = port != 0 ? port : freePort(m_host);
        const QString accepter =
            (m_mode == Mode::Raw ? QStringLiteral("tcp,%1,%2")
                                 : QStringLiteral("telnet(rfc2217),tcp,%1,%2"))
                .arg(m_host)
                .arg(m_port);
        // kickolduser, as the README advises: a client that comes takes the
        // device from one whose connection ser2net still holds (the port
        // window's last probe, closed a moment before the open).
        const QString config = QStringLiteral("%YAML 1.1\n---\n"
                                              "connection: &device\n"
                                              "  accepter: %1\n"
                                              "  connector: serialdev,%2,%3,local\n"
                                              "  options:\n"
                                              "    kickolduser: true\n")
                                   .arg(accepter, m_device, m_lineSettings);
        QFile file(m_folder.filePath(QStringLiteral("ser2net.yaml")));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(config.toUtf8()) < 0) {
            m_error = file.errorString();
            return false;
        }
        file.close();
        // In the foreground, without UUCP locks (the test's terminal is
        // nobody else's), and its process number where the test keeps it.
        m_process.start(program, {QStringLiteral("-n"), QStringLiteral("-u"),
                                  QStringLiteral("-c"), file.fileName(), QStringLiteral("-P"),
                                  m_folder.filePath(QStringLiteral("ser2net.pid"))});
        if (!m_process.waitForStarted(int(qMax<qint64>(1, deadline.remainingTime())))) {
            m_error = m_process.errorString();
            return false;
        }
        // It listens a moment after it starts. The system's table of sockets
        // says when, without a connection that ser2net would take for a
        // client and still be closing when the test's own arrives.
        while (m_process.state() == QProcess::Running && !deadline.hasExpired()) {
            if (listening(m_host, m_port))
                return true;
            QThread::msleep(20);
        }
        stop();
    }
    m_error = QStringLiteral("ser2net did not listen on %1").arg(m_host);
    return false;
}

void Ser2netServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Its own process, by its number: no other ser2net on the machine is
    // touched.
    ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}
