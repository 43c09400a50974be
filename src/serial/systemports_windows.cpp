#include "serial/systemports.h"

#include <QSerialPortInfo>

namespace orvix9::systemports {

void place(PortLayout &layout, const QString &root)
{
    Q_UNUSED(root)
    const int slotCount = static_cast<int>(layout.ports.size());
    // The system numbers its ports: COM n is COMn.
    const QList<QSerialPortInfo> known = QSerialPortInfo::availablePorts();
    for (int n = 1; n <= slotCount; ++n) {
        PortSlot &slot = layout.ports[n - 1];
        if (slot.path.isEmpty())
            slot.path = QStringLiteral("COM%1").arg(n);
        for (const QSerialPortInfo &info : known) {
            if (info.portName() == slot.path)
                describeFromQt(slot, info);
        }
    }
}

QString identityOf(const QString &path)
{
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        if (info.portName() == path || info.systemLocation() == path)
            return path;
    }
    return {};
}

QStringList watchedPaths(const PortLayout &layout, const QString &root)
{
    // COM ports are no files; PortWatch looks at the list of ports instead.
    Q_UNUSED(layout)
    Q_UNUSED(root)
    return {};
}

} // namespace orvix9::systemports
