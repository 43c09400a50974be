#include "serial/systemports.h"

#include "serial/serialport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>

#include <sys/stat.h>
#include <sys/sysmacros.h>

// Linux reads the kernel's tables (/sys/class/tty, /dev, /proc/consoles)
// rather than udev's, which containers and minimal systems lack.
namespace orvix9::systemports {

namespace {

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

} // namespace

void place(PortLayout &layout, const QString &root)
{
    const KernelTables tables(root);
    QSet<QString> taken;
    for (PortSlot &slot : layout.ports) {
        if (!slot.pinned || slot.network)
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
} // namespace orvix9::systemports
