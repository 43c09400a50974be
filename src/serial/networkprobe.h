#pragma once

#include "serial/networkaddress.h"
#include "serial/networkline.h"

#include <QObject>
#include <QString>
#include <QTimer>

class QTcpSocket;

namespace orvix9 {

// Whether a device server takes connections, found without holding one: a
// connection closed as soon as it is made, given up after a short time. The
// name is looked up in Qt's own thread and the connection is made without
// waiting, so that the event loop runs on meanwhile.
class NetworkProbe : public QObject
{
    Q_OBJECT

public:
    static constexpr int TimeoutMs = 1500;

    explicit NetworkProbe(QObject *parent = nullptr);

    // A probe already on its way is given up.
    void start(const NetworkAddress &address);
    void cancel();
    bool isRunning() const { return m_running; }

signals:
    // Done when a connection was made; the system's text comes otherwise.
    void finished(orvix9::NetworkLine::Setup setup, const QString &systemText);

private:
    void finish(NetworkLine::Setup setup, const QString &systemText);

    QTcpSocket *m_socket;
    QTimer m_timeout;
    bool m_running = false;
};

} // namespace orvix9
