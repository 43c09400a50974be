#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QTimer>

class QSocketNotifier;

namespace orvix9::sim {

// The device's end of the serial line: the master side of a pseudo-terminal
// whose slave the panel opens as its port.
//
// The slave is not held open here. The master then hangs up whenever the
// panel has the port closed, which tells when the panel comes and goes, and
// bytes for a panel that is not listening are not sent at all, as on a real
// line, instead of piling up for the next one to open the port.
class Line : public QObject
{
    Q_OBJECT

public:
    enum class WriteResult { Sent, NotOpen, Failed };

    explicit Line(QObject *parent = nullptr);
    ~Line() override;

    // Makes the pseudo-terminal; false with the system's reason otherwise.
    bool open(QString *error);
    void close();
    // Closes once the panel has read all that was sent to it, or the time is
    // up, and says so with closed(). Nothing is read meanwhile.
    void closeWhenRead(int timeoutMs);
    // The path that the panel opens.
    QString path() const { return m_path; }
    // Whether some process has the slave open now.
    bool isPeerOpen() const;
    WriteResult write(const QByteArray &bytes, QString *error);

signals:
    void received(const QByteArray &bytes);
    void peerOpened();
    void peerClosed();
    void closed();

private:
    void readWaiting();
    // Reads everything waiting; false once the master hangs up.
    bool drain();
    void watchForPeer();
    void checkRead();

    int m_master = -1;
    QString m_path;
    QSocketNotifier *m_readable = nullptr;
    // While the slave is closed the master reports a hang-up that no read
    // clears; a notifier would fire without end, so a slow timer watches for
    // the panel's next open instead.
    QTimer m_peerWatch;
    // While closing: the slave, held only to see how much the panel has not
    // read yet, and the time left for it to read.
    int m_slave = -1;
    QTimer m_readWatch;
    QDeadlineTimer m_readDeadline;
};

} // namespace orvix9::sim
