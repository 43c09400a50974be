/*
 * Builds the layout of the port slots and orders port names. Pins from the environment go in
 * first, systemports::place() then works on the whole layout, and identities come last, from the
 * paths the slots hold by then.
 */
#include "serial/portdiscovery.h"

#include "serial/networkaddress.h"
#include "serial/systemports.h"

#include <QDir>
#include <QFileInfo>

namespace orvix9 {

PortDiscovery::PortDiscovery(QString root) : m_root(QDir::cleanPath(root))
{
    // cleanPath() turns "/mnt/" into "/mnt" but leaves "/" as it is; emptied, it ends in no slash
    // either.
    if (m_root == QLatin1String("/"))
        m_root.clear();
}

QString PortDiscovery::pinnedPath(int slot)
{
    const QString pin = qEnvironmentVariable(qPrintable(QStringLiteral("ORVIX9_COM%1").arg(slot)));
    if (pin.isEmpty())
        return {};
    if (NetworkAddress::isNetwork(pin))
        return pin.trimmed();
#ifdef Q_OS_WIN
    // COM12 is a name, not a path in the working directory.
    return pin;
#else
    return QFileInfo(pin).absoluteFilePath();
#endif
}

PortLayout PortDiscovery::layout(int slotCount) const
{
    PortLayout layout;
    layout.ports.resize(slotCount);
    for (int n = 1; n <= slotCount; ++n) {
        // Slots count from 1, the vector from 0: ORVIX9_COM1 fills ports[0].
        PortSlot &slot = layout.ports[n - 1];
        slot.path = pinnedPath(n);
        slot.pinned = !slot.path.isEmpty();
        slot.network = NetworkAddress::isNetwork(slot.path);
    }
    systemports::place(layout, m_root);
    for (PortSlot &slot : layout.ports) {
        // Another address is another device; whether its server is there
        // is the probe's business.
        if (slot.network)
            slot.identity = slot.path;
        else if (!slot.path.isEmpty())
            slot.identity = systemports::identityOf(slot.path);
    }
    return layout;
}

QStringList PortDiscovery::watchedPaths(const PortLayout &layout) const
{
    return systemports::watchedPaths(layout, m_root);
}

// Each text has its own index, as runs of digits may differ in length: "COM01" and "COM1" move on
// by two and one.
bool naturalLess(const QString &a, const QString &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            const qsizetype startA = i;
            const qsizetype startB = j;
            while (i < a.size() && a[i].isDigit())
                ++i;
            while (j < b.size() && b[j].isDigit())
                ++j;
            // Leading zeros count for nothing; then the longer number is the
            // larger, and numbers of one length compare digit by digit.
            QStringView numberA = QStringView(a).mid(startA, i - startA);
            QStringView numberB = QStringView(b).mid(startB, j - startB);
            while (numberA.size() > 1 && numberA.front() == u'0')
                numberA = numberA.mid(1);
            while (numberB.size() > 1 && numberB.front() == u'0')
                numberB = numberB.mid(1);
            // "COM9" comes before "COM10" because 1 digit is fewer than 2. Nothing is converted to
            // an integer, so a long number cannot overflow.
            if (numberA.size() != numberB.size())
                return numberA.size() < numberB.size();
            if (const int c = numberA.compare(numberB); c != 0)
                return c < 0;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    // One text has run out: "COM" sorts before "COM1" (0 < 1 left). Equal texts give false both
    // ways, as a sort needs.
    return a.size() - i < b.size() - j;
}

} // namespace orvix9
