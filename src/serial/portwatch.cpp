#include "serial/portwatch.h"

#include <QFileSystemWatcher>
#include <QSerialPortInfo>
#include <QSet>
#include <QTimer>

namespace orvix9 {

PortWatch::PortWatch(QObject *parent) : QObject(parent), m_settle(new QTimer(this))
{
    m_settle->setSingleShot(true);
    m_settle->setInterval(SettleMs);
    connect(m_settle, &QTimer::timeout, this, &PortWatch::changed);
#ifdef Q_OS_WIN
    // COM ports are no files to watch; listing them opens nothing.
    m_poll = new QTimer(this);
    m_poll->setInterval(1000);
    connect(m_poll, &QTimer::timeout, this, [this] {
        const QStringList names = listedPorts();
        if (names != m_listed) {
            m_listed = names;
            emit changed();
        }
    });
#endif
}

bool PortWatch::watch(const QStringList &paths)
{
    m_watching = true;
    if (!m_watcher) {
        m_watcher = new QFileSystemWatcher(this);
        // The notice comes a settling time after the first change, whatever
        // follows: put off at each change, it would never come on a machine
        // where terminals are made and removed all the time.
        const auto settle = [this] {
            if (m_watching && !m_settle->isActive())
                m_settle->start();
        };
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, settle);
        connect(m_watcher, &QFileSystemWatcher::fileChanged, this, settle);
    }
    const QStringList current = m_watcher->files() + m_watcher->directories();
    const QSet<QString> wanted(paths.begin(), paths.end());
    QStringList gone;
    for (const QString &path : current) {
        if (!wanted.contains(path))
            gone << path;
    }
    if (!gone.isEmpty())
        m_watcher->removePaths(gone);
    QStringList added;
    for (const QString &path : paths) {
        if (!current.contains(path))
            added << path;
    }
    // One this user may not follow is tried again next time, but counts as
    // nothing new.
    const qsizetype followed =
        added.isEmpty() ? 0 : added.size() - m_watcher->addPaths(added).size();
    if (m_poll) {
        m_listed = listedPorts();
        m_poll->start();
    }
    return followed > 0;
}

QStringList PortWatch::listedPorts()
{
    QStringList names;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        names << info.portName();
    names.sort();
    return names;
}

void PortWatch::stop()
{
    m_watching = false;
    m_settle->stop();
    if (m_poll)
        m_poll->stop();
    // Gone rather than emptied: an idle watcher still holds its descriptor,
    // which every wait of the event loop would look at while the panel runs.
    delete m_watcher;
    m_watcher = nullptr;
}

} // namespace orvix9
