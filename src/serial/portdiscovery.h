#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace orvix9 {

// What stands behind one COM slot.
struct PortSlot
{
    // The device to open; empty when no serial port stands behind the slot.
    QString path;
    // Set by ORVIX9_COM<n>.
    bool pinned = false;
    // A device server's address (tcp://, rfc2217://) rather than a device:
    // the system's tables know nothing of it.
    bool network = false;
    // The system's console: never probed, opened or offered.
    bool console = false;
    // A UART behind which the kernel found no chip: it would only fail to open.
    bool noHardware = false;
    // What it is, where the system knows: the product's name, "VID:PID", and
    // the device's name in /dev/serial/by-id.
    QString product;
    QString usbId;
    QString byId;
    // Changes when another device, or the same one plugged in again, stands
    // at the path; empty while nothing does.
    QString identity;
};

struct PortLayout
{
    // Index 0 is COM 1.
    QList<PortSlot> ports;
    // Serial ports found beyond the slots, in the order they would have
    // taken them.
    QStringList unplaced;
};

// Which device each COM slot stands for, read from the system's own tables
// each time it is asked; nothing is kept between runs, the order alone keeps
// the numbering stable.
//
// Linux reads the kernel's tables (/sys/class/tty, /dev, /proc/consoles)
// rather than udev's, which containers and minimal systems lack. Nothing is
// opened here.
class PortDiscovery
{
public:
    // `root` is where sys/, dev/ and proc/ are read from: the real system in
    // the program, a made-up one in tests.
    explicit PortDiscovery(QString root = QStringLiteral("/"));

    PortLayout layout(int slotCount) const;
    // What to watch, while the layout is on the screen, to learn that it may
    // have changed: the device folder, and where the pinned paths lead.
    QStringList watchedPaths(const PortLayout &layout) const;

    // ORVIX9_COM<n> made absolute (a relative path is taken from the working
    // directory), or empty. A network address is taken as it is.
    static QString pinnedPath(int slot);

private:
    QString m_root;
};

// Digits compare as numbers: "1-9" comes before "1-10".
bool naturalLess(const QString &a, const QString &b);

} // namespace orvix9
