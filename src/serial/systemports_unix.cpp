#include "serial/systemports.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

// What Linux and macOS share: device nodes in a folder that can be watched.
namespace orvix9::systemports {

// The same device node, even under another name, gives the same text, until
// it is removed and made again (a USB adapter plugged in again) or its
// owner or rights change (udev at work after a plug).
QString identityOf(const QString &path)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return QStringLiteral("%1 %2:%3:%4:%5.%6")
        .arg(QFileInfo(path).canonicalFilePath())
        .arg(st.st_dev)
        .arg(st.st_ino)
        .arg(st.st_rdev)
        .arg(st.st_ctim.tv_sec)
        .arg(st.st_ctim.tv_nsec);
}

namespace {

// The folder or, while it does not exist yet, the nearest one above it that
// does: the folder's making shows there.
QString nearestExisting(QString path)
{
    while (!QFileInfo::exists(path)) {
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            break;
        path = parent;
    }
    return path;
}

} // namespace

QStringList watchedPaths(const PortLayout &layout, const QString &root)
{
    QStringList paths;
    // Device nodes come and go in /dev; udev's names for them a moment later.
    paths << root + QStringLiteral("/dev")
          << nearestExisting(root + QStringLiteral("/dev/serial/by-id"));
    for (const PortSlot &slot : layout.ports) {
        if (!slot.pinned || slot.network)
            continue;
        const QFileInfo pin(slot.path);
        paths << nearestExisting(pin.path());
        // A link's target may come and go while the link stays. Its folder
        // is watched rather than the node itself, which this user may not be
        // allowed to watch.
        const QString resolved = pin.canonicalFilePath();
        if (!resolved.isEmpty())
            paths << QFileInfo(resolved).path();
        else if (pin.isSymLink())
            paths << nearestExisting(QFileInfo(pin.symLinkTarget()).path());
    }
    paths.removeDuplicates();
    paths.removeIf([](const QString &path) { return !QFileInfo::exists(path); });
    return paths;
}

} // namespace orvix9::systemports
