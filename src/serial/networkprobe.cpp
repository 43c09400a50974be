/*
 * Runs one TCP connection attempt at a time and tells its outcome by a signal. The timer and the
 * socket's signals all end in finish(), where the first to arrive settles the result and m_running
 * turns later ones away.
 */
#include "serial/networkprobe.h"

#include <QTcpSocket>

namespace orvix9 {

NetworkProbe::NetworkProbe(QObject *parent) : QObject(parent), m_socket(new QTcpSocket(this))
{
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(TimeoutMs);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        finish(NetworkLine::Setup::TimedOut, QString());
    });
    connect(m_socket, &QTcpSocket::connected, this,
            [this] { finish(NetworkLine::Setup::Done, QString()); });
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        finish(NetworkLine::setupOf(error), m_socket->errorString());
    });
}

void NetworkProbe::start(const NetworkAddress &address)
{
    cancel();
    m_running = true;
    m_timeout.start();
    m_socket->connectToHost(address.host, address.port);
}

void NetworkProbe::cancel()
{
    m_timeout.stop();
    m_running = false;
    m_socket->abort();
}

void NetworkProbe::finish(NetworkLine::Setup setup, const QString &systemText)
{
    if (!m_running)
        return;
    // Cleared before the signal goes out, so that a slot may call start() from finished() and its
    // new run is not undone here.
    m_running = false;
    m_timeout.stop();
    // The server sees a client come and go; nothing is said to the device.
    m_socket->abort();
    emit finished(setup, systemText);
}

} // namespace orvix9
