/*
 * Fills slots that have no path with the callout devices Qt lists, sorted by path, and adds those
 * that find no room to layout.unplaced. Slots that already have a path keep it and get no
 * description here.
 */
#include "serial/systemports.h"

#include <QFileInfo>
#include <QSerialPortInfo>
#include <QSet>

#include <algorithm>

namespace orvix9::systemports {

void place(PortLayout &layout, const QString &root)
{
    Q_UNUSED(root)
    // The callout devices: opening them does not wait for a carrier.
    QList<QSerialPortInfo> callouts;
    QSet<QString> taken;
    // Both sides are resolved before they are compared, so a device that a slot names through a
    // link is not placed a second time.
    for (const PortSlot &slot : std::as_const(layout.ports))
        taken.insert(QFileInfo(slot.path).canonicalFilePath());
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        if (info.systemLocation().startsWith(QLatin1String("/dev/cu.")) &&
            !taken.contains(QFileInfo(info.systemLocation()).canonicalFilePath()))
            callouts << info;
    }
    std::sort(callouts.begin(), callouts.end(), [](const auto &a, const auto &b) {
        return naturalLess(a.systemLocation(), b.systemLocation());
    });
    for (const QSerialPortInfo &info : std::as_const(callouts)) {
        // The search can restart at the front each time, since a slot filled below no longer has
        // an empty path.
        auto slot = std::find_if(layout.ports.begin(), layout.ports.end(),
                                 [](const PortSlot &s) { return s.path.isEmpty(); });
        if (slot == layout.ports.end()) {
            layout.unplaced << info.systemLocation();
            continue;
        }
        slot->path = info.systemLocation();
        describeFromQt(*slot, info);
    }
}

} // namespace orvix9::systemports
