#pragma once

// What each system does differently in finding its serial ports; one source
// file per system gives these, and CMake picks the file.

#include "serial/portdiscovery.h"

class QSerialPortInfo;

namespace orvix9::systemports {

// Fills the slots that no ORVIX9_COM<n> pinned with the system's serial
// ports, in a stable order, and says what the pinned ones are where the
// system knows. `root` is where sys/, dev/ and proc/ are read from.
void place(PortLayout &layout, const QString &root);
// Changes when another device, or the same one plugged in again, stands at
// the path; empty while nothing does.
QString identityOf(const QString &path);
// What to watch to learn that the layout may have changed; empty where the
// system gives no such notice.
QStringList watchedPaths(const PortLayout &layout, const QString &root);

// What the system says of a device it lists itself (Windows, macOS).
void describeFromQt(PortSlot &slot, const QSerialPortInfo &info);

} // namespace orvix9::systemports
