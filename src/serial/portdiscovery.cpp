#include "serial/portdiscovery.h"

#include "serial/serialport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSerialPortInfo>
#include <QSet>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
#include <sys/sysmacros.h>
#endif

namespace orvix9 {

namespace {

#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
// What the system says of a device it lists itself.
void describeFromQt(PortSlot &slot, const QSerialPortInfo &info)
{
    slot.product = info.description();
    if (info.hasVendorIdentifier() && info.hasProductIdentifier())
        slot.usbId = QStringLiteral("%1:%2")
                         .arg(info.vendorIdentifier(), 4, 16, QLatin1Char('0'))
                         .arg(info.productIdentifier(), 4, 16, QLatin1Char('0'));
}
#endif

#ifdef Q_OS_UNIX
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
#else
QString identityOf(const QString &path)
{
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        if (info.portName() == path || info.systemLocation() == path)
            return path;
    }
    return {};
}
#endif

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
QString readLine(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readLine()).trimmed();
}

// One serial device of the kernel's tables.
struct Device
{
    QString name;     // ttyUSB0
    QString node;     // <root>/dev/ttyUSB0
    QString resolved; // the node, links resolved
    QString location; // where it sits in the machine: its sysfs device path
    int uart = -1;    // k of ttyS<k>
    bool hardware = true;
    bool console = false;
    QString product;
    QString usbId;
    QString byId;
};

class KernelTables
{
public:
    explicit KernelTables(const QString &root) : m_root(root)
    {
        readConsoles();
        readById();
        readDevices();
    }

    const QList<Device> &devices() const { return m_devices; }

    const Device *find(const QString &resolved) const
    {
        for (const Device &device : m_devices) {
            if (!resolved.isEmpty() && device.resolved == resolved)
                return &device;
        }
        return nullptr;
    }

    // A node of the console under any name: /dev/console, a link, another
    // node with the same numbers.
    bool isConsole(const QString &path) const
    {
        const QString resolved = QFileInfo(path).canonicalFilePath();
        if (resolved.isEmpty())
            return false;
        for (const QString &name : m_consoles) {
            if (resolved == QFileInfo(m_root + QStringLiteral("/dev/") + name).canonicalFilePath())
                return true;
        }
        struct stat st
        {
        };
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode) &&
               m_consoleNumbers.contains(st.st_rdev);
    }

private:
    void readConsoles()
    {
        m_consoles << QStringLiteral("console");
        // /dev/console itself.
        m_consoleNumbers.insert(makedev(5, 1));
        QFile consoles(m_root + QStringLiteral("/proc/consoles"));
        if (consoles.open(QIODevice::ReadOnly)) {
            for (const QByteArray &raw : consoles.readAll().split('\n')) {
                const QString line = QString::fromUtf8(raw).trimmed();
                if (line.isEmpty())
                    continue;
                m_consoles << line.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
                // The line ends with the device's numbers: "4:64".
                const QString numbers = line.section(QLatin1Char(' '), -1, -1);
                bool majorOk = false;
                bool minorOk = false;
                const uint devMajor = numbers.section(u':', 0, 0).toUInt(&majorOk);
                const uint devMinor = numbers.section(u':', 1, 1).toUInt(&minorOk);
                if (majorOk && minorOk)
                    m_consoleNumbers.insert(makedev(devMajor, devMinor));
            }
        }
        m_consoles << readLine(m_root + QStringLiteral("/sys/class/tty/console/active"))
                          .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }

    void readById()
    {
        const QDir byId(m_root + QStringLiteral("/dev/serial/by-id"));
        for (const QFileInfo &link :
             byId.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            const QString target = link.canonicalFilePath();
            if (!target.isEmpty())
                m_byId.insert(target, link.absoluteFilePath());
        }
    }

    void readDevices()
    {
        const QString devices =
            QFileInfo(m_root + QStringLiteral("/sys/devices")).canonicalFilePath();
        const QDir classDir(m_root + QStringLiteral("/sys/class/tty"));
        for (const QString &name :
             classDir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            const QString entry = classDir.filePath(name);
            // Virtual terminals, pseudo-terminals and the console have no
            // hardware device behind them.
            const QString location =
                QFileInfo(entry + QStringLiteral("/device")).canonicalFilePath();
            if (location.isEmpty())
                continue;
            Device device;
            device.name = name;
            device.node = m_root + QStringLiteral("/dev/") + QString(name).replace(u'!', u'/');
            device.resolved = QFileInfo(device.node).canonicalFilePath();
            if (device.resolved.isEmpty())
                continue;
            device.location = location;
            // Serial core ports say what chip they found; 0 is none at all.
            const QString type = entry + QStringLiteral("/type");
            device.hardware = !QFileInfo::exists(type) || readLine(type) != QLatin1String("0");
            device.console = m_consoles.contains(name);
            if (name.startsWith(QLatin1String("ttyS"))) {
                bool isNumber = false;
                const int k = name.mid(4).toInt(&isNumber);
                if (isNumber && k >= 0)
                    device.uart = k;
            }
            // The USB device it hangs from, if any, says what it is.
            for (QString dir = location; !devices.isEmpty() && dir.startsWith(devices + u'/');
                 dir = QFileInfo(dir).path()) {
                const QString vendor = readLine(dir + QStringLiteral("/idVendor"));
                if (vendor.isEmpty())
                    continue;
                device.usbId = vendor + u':' + readLine(dir + QStringLiteral("/idProduct"));
                device.product = readLine(dir + QStringLiteral("/product"));
                break;
            }
            device.byId = m_byId.value(device.resolved);
            m_devices << device;
        }
    }

    QString m_root;
    QStringList m_consoles;
    QSet<dev_t> m_consoleNumbers;
    QHash<QString, QString> m_byId;
    QList<Device> m_devices;
};

// A device left without a number that the panel would refuse is not worth
// naming: the console, the terminal the program runs in.
bool worthSuggesting(const Device &device)
{
    return !device.console && !SerialPort::isOwnTerminal(device.node);
}

void describe(PortSlot &slot, const Device &device)
{
    slot.console = device.console;
    slot.noHardware = !device.hardware;
    slot.product = device.product;
    slot.usbId = device.usbId;
    slot.byId = device.byId;
}

void placeFromKernel(PortLayout &layout, const QString &root)
{
    const KernelTables tables(root);
    QSet<QString> taken;
    for (PortSlot &slot : layout.ports) {
        if (!slot.pinned)
            continue;
        const QString resolved = QFileInfo(slot.path).canonicalFilePath();
        if (!resolved.isEmpty())
            taken.insert(resolved);
        if (const Device *device = tables.find(resolved))
            describe(slot, *device);
        if (tables.isConsole(slot.path))
            slot.console = true;
    }

    const auto free = [&](qsizetype index) {
        return index < layout.ports.size() && layout.ports[index].path.isEmpty();
    };
    const auto place = [&](qsizetype index, const Device &device) {
        PortSlot &slot = layout.ports[index];
        slot.path = device.node;
        describe(slot, device);
    };

    QList<const Device *> others;
    QList<const Device *> displaced;
    for (const Device &device : tables.devices()) {
        if (!device.hardware || taken.contains(device.resolved))
            continue;
        // A UART keeps the number it has always had, as on Windows.
        if (device.uart >= 0 && free(device.uart))
            place(device.uart, device);
        else
            (device.uart >= 0 ? displaced : others) << &device;
    }
    // One adapter in the same socket always gets the same slot, whatever
    // name the kernel gave it this time.
    const auto byLocation = [](const Device *a, const Device *b) {
        return naturalLess(a->location, b->location) ||
               (a->location == b->location && naturalLess(a->name, b->name));
    };
    std::sort(others.begin(), others.end(), byLocation);
    std::sort(displaced.begin(), displaced.end(),
              [](const Device *a, const Device *b) { return a->uart < b->uart; });
    for (const Device *device : others + displaced) {
        qsizetype index = 0;
        while (index < layout.ports.size() && !free(index))
            ++index;
        if (index < layout.ports.size())
            place(index, *device);
        else if (worthSuggesting(*device))
            layout.unplaced << device->node;
    }
}
#endif

} // namespace

PortDiscovery::PortDiscovery(QString root) : m_root(QDir::cleanPath(root))
{
    if (m_root == QLatin1String("/"))
        m_root.clear();
}

QString PortDiscovery::pinnedPath(int slot)
{
    const QString pin = qEnvironmentVariable(qPrintable(QStringLiteral("ORVIX9_COM%1").arg(slot)));
    if (pin.isEmpty())
        return {};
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
        PortSlot &slot = layout.ports[n - 1];
        slot.path = pinnedPath(n);
        slot.pinned = !slot.path.isEmpty();
    }

#if defined(Q_OS_WIN)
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
#elif defined(Q_OS_MACOS)
    // The callout devices: opening them does not wait for a carrier.
    QList<QSerialPortInfo> callouts;
    QSet<QString> taken;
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
        auto slot = std::find_if(layout.ports.begin(), layout.ports.end(),
                                 [](const PortSlot &s) { return s.path.isEmpty(); });
        if (slot == layout.ports.end()) {
            layout.unplaced << info.systemLocation();
            continue;
        }
        slot->path = info.systemLocation();
        describeFromQt(*slot, info);
    }
#elif defined(Q_OS_UNIX)
    placeFromKernel(layout, m_root);
#endif

    for (PortSlot &slot : layout.ports) {
        if (!slot.path.isEmpty())
            slot.identity = identityOf(slot.path);
    }
    return layout;
}

QStringList PortDiscovery::watchedPaths(const PortLayout &layout) const
{
    QStringList paths;
#ifdef Q_OS_UNIX
    // Device nodes come and go in /dev; udev's names for them a moment later.
    paths << m_root + QStringLiteral("/dev")
          << nearestExisting(m_root + QStringLiteral("/dev/serial/by-id"));
    for (const PortSlot &slot : layout.ports) {
        if (!slot.pinned)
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
#else
    Q_UNUSED(layout)
#endif
    return paths;
}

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
    return a.size() - i < b.size() - j;
}

} // namespace orvix9
