#pragma once

#include "serial/serialport.h"

#include <QString>
#include <QStringList>

namespace orvix9 {

struct PortSlot;

// What the port window and the messages tell the user about a port, in the
// same words wherever they appear.
namespace porttexts {

// Why the port cannot be used, the system's own text after it; empty for a
// port that opens.
QString reason(SerialPort::OpenResult result, const QString &systemText);
// Why the port is not even tried.
QString consoleReason();
QString noChipReason();
// Which device COM n stands for, what it is and, when it cannot be chosen,
// why.
QString toolTip(int portNumber, const PortSlot &slot, const QString &reason);
// The serial ports that found no number, and how to give one a number.
QString unplacedNote(const QStringList &paths);

} // namespace porttexts
} // namespace orvix9
