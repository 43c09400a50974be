#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class QSocketNotifier;

namespace orvix9::sim {

// The device's end of the serial line: the master side of a pseudo-terminal
// whose slave the panel opens as its port. Closed with the object, which
// hangs the line up, as unplugging the device would.
//
// The slave is not held open here. The master then hangs up whenever the
// panel has the port closed, which tells when the panel comes and goes, and
// bytes for a panel that is not listening are not sent at all, as on a real
// line, instead of piling up for the next one to open the port.
class Line : public QObject
{
    Q_OBJECT

public:
    explicit Line(QObject *parent = nullptr);
    ~Line() override;

    // Makes the pseudo-terminal; false with the system's reason otherwise.
    bool open(QString *error);
    // The path that the panel opens.
    QString path() const { return m_path; }
    // Whether some process has the slave open now.
    bool isPeerOpen() const;
    // False, with the reason, when the bytes could not all be sent.
    bool write(const QByteArray &bytes, QString *error);
    // As many of the bytes as the line takes now, or -1 with the reason;
    // writable() follows when it has room again.
    qint64 writeSome(const QByteArray &bytes, QString *error);

signals:
    // The line has room again after a writeSome() that it did not take whole.
    void writable();
    void received(const QByteArray &bytes);
    void peerOpened();
    void peerClosed();

private:
    void readWaiting();
    // Reads everything waiting; false once the master hangs up.
    bool drain();
    void watchForPeer();

    int m_master = -1;
    QString m_path;
    QSocketNotifier *m_readable = nullptr;
    QSocketNotifier *m_writable = nullptr;
    // While the slave is closed the master reports a hang-up that no read
    // clears; a notifier would fire without end, so a slow timer watches for
    // the panel's next open instead.
    QTimer m_peerWatch;
};

} // namespace orvix9::sim
