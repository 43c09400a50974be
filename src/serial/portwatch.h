#pragma once

#include <QObject>
#include <QStringList>

class QFileSystemWatcher;
class QTimer;

namespace orvix9 {

// Tells, without opening anything, that the serial ports may have changed:
// a device node made or removed, a link moved, rights given by udev. Where
// the system has no such notice (Windows) it looks at the list of ports
// every second instead.
class PortWatch : public QObject
{
    Q_OBJECT

public:
    // Long enough for a burst of changes (a node, its link, its rights) to
    // make one notice; short enough that a plug shows within a second. What
    // changes while the notice is on its way makes no other; what changes
    // after it, another.
    static constexpr int SettleMs = 200;

    explicit PortWatch(QObject *parent = nullptr);

    // Follows these folders and files, in place of those followed so far.
    // True when one of them was not followed before: what changed there
    // before now was not noticed.
    bool watch(const QStringList &paths);
    void stop();
    bool isWatching() const { return m_watching; }

signals:
    void changed();

private:
    static QStringList listedPorts();

    QFileSystemWatcher *m_watcher = nullptr;
    QTimer *m_settle;
    QTimer *m_poll = nullptr;
    QStringList m_listed;
    bool m_watching = false;
};

} // namespace orvix9
