#pragma once

#include <QList>
#include <QString>

namespace orvix9::test {

// COM 1 to COM 8, the numbers the panel's port window offers.
inline constexpr int ComPorts = 8;

// The device a program that tests units is pointed at, as it names it.
struct Target
{
    // "COM 3 (/dev/ttyUSB0)", or the path or address as given.
    QString label;
    // What the port opens.
    QString path;
};

// The device behind a port given on a command line: COM 1 to COM 8 as the
// panel numbers them, anything else a device path (or a Windows port name)
// taken as it is, or a device server's address. Empty, with the reason in
// French, when the number stands for nothing usable.
QString devicePath(const QString &port, QString *label, QString *error);

// The ports the port window would offer now: COM 1 to COM 8 where a device
// opens (each is opened and closed again to find out), and those pinned to a
// device server's address.
QList<Target> offeredTargets();

// Whether two targets are one device: the same path, or two names of it.
bool sameDevice(const QString &a, const QString &b);

} // namespace orvix9::test
