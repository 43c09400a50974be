/*
 * Builds a small machine under a temporary root, out of plain folders, files and symbolic links.
 * Each kind of port works out its own folder below sys/devices, and addEntry() then ties that
 * folder to a name in sys/class/tty and to a node in dev. The details that tell the kinds apart,
 * such as type, USB ids and the device link, are written around that call.
 */
#include "fakesystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

void write(const QString &path, const QString &text)
{
    // Opening a file does not make its folders, so callers may write at any depth without
    // preparing it.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text.toUtf8() + '\n');
}

} // namespace

FakeSystem::FakeSystem()
{
    for (const char *dir : {"sys/class/tty", "sys/devices", "dev", "proc"})
        QDir(root()).mkpath(QLatin1String(dir));
    // Opening it for writing is enough to leave an empty list: a machine has no console until
    // setConsole() appends one.
    QFile consoles(root() + "/proc/consoles");
    consoles.open(QIODevice::WriteOnly);
}

void FakeSystem::addEntry(const QString &name, const QString &ttyDir, const QString &target)
{
    QDir().mkpath(ttyDir);
    // QFile::link() does not replace a name that exists, so an adapter must be unplugged before
    // its name is used again.
    QFile::link(ttyDir, sys("class/tty/") + name);
    if (target.isEmpty())
        write(node(name), {});
    else
        QFile::link(target, node(name));
}

void FakeSystem::addUart(int k, bool chip, const QString &target)
{
    const QString name = QStringLiteral("ttyS%1").arg(k);
    const QString device = sys("devices/platform/serial8250");
    const QString ttyDir = device + "/tty/" + name;
    addEntry(name, ttyDir, target);
    write(ttyDir + "/type", chip ? "4" : "0");
    QFile::link(device, ttyDir + "/device");
}

void FakeSystem::addOnBoardUart(const QString &name, const QString &address)
{
    const QString device = sys("devices/platform/soc/") + address;
    const QString ttyDir = device + "/tty/" + name;
    addEntry(name, ttyDir, {});
    write(ttyDir + "/type", "91");
    QFile::link(device, ttyDir + "/device");
}

void FakeSystem::plugUsb(const QString &name, const QString &socket, const QString &target,
                         const QString &usbId, const QString &product)
{
    const QString usbDevice = sys("devices/pci0000:00/0000:00:14.0/usb1/") + socket;
    write(usbDevice + "/idVendor", usbId.section(':', 0, 0));
    write(usbDevice + "/idProduct", usbId.section(':', 1, 1));
    write(usbDevice + "/product", product);
    // For ttyUSB0 in socket 1-2 this gives usb1/1-2/1-2:1.0/ttyUSB0, with tty/ttyUSB0 below it.
    // The ids stay in 1-2, two levels above the folder that the device link names.
    const QString port = usbDevice + "/" + socket + ":1.0/" + name;
    const QString ttyDir = port + "/tty/" + name;
    addEntry(name, ttyDir, target);
    QFile::link(port, ttyDir + "/device");
    QDir().mkpath(root() + "/dev/serial/by-id");
    // "FT232R USB UART" in socket 1-2 becomes usb-FT232R_USB_UART_1-2-if00-port0; unplugUsb()
    // finds the link again by its "1-2-if00".
    QFile::link(node(name), root() + "/dev/serial/by-id/usb-" + QString(product).replace(' ', '_') +
                                "_" + socket + "-if00-port0");
}

void FakeSystem::unplugUsb(const QString &name, const QString &socket)
{
    // The node goes first: that leaves the by-id link dangling, and QDir::System lists links only
    // when they are broken.
    QFile::remove(node(name));
    QFile::remove(sys("class/tty/") + name);
    QDir(sys("devices/pci0000:00/0000:00:14.0/usb1/") + socket).removeRecursively();
    QDir byId(root() + "/dev/serial/by-id");
    for (const QString &link : byId.entryList(QDir::System))
        if (link.contains(socket + "-if00"))
            byId.remove(link);
}

void FakeSystem::addVirtual(const QString &name)
{
    // No device link is made here, unlike for the UARTs and the USB adapters.
    addEntry(name, sys("devices/virtual/tty/") + name, {});
}

void FakeSystem::setConsole(const QString &name)
{
    QFile consoles(root() + "/proc/consoles");
    // Appending lets several calls list several consoles, in the order of the calls.
    if (consoles.open(QIODevice::Append))
        consoles.write(name.toUtf8() + "                -W- (EC p a)    4:64\n");
}

void FakeSystem::removeNode(const QString &name) { QFile::remove(node(name)); }
