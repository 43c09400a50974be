/*
 * Copies Qt's description into the slot and writes the USB numbers as four hex digits each: 0x403
 * and 0x6001 give 0403:6001.
 */
#include "serial/systemports.h"

#include <QSerialPortInfo>

namespace orvix9::systemports {

void describeFromQt(PortSlot &slot, const QSerialPortInfo &info)
{
    slot.product = info.description();
    if (info.hasVendorIdentifier() && info.hasProductIdentifier())
        slot.usbId = QStringLiteral("%1:%2")
                         .arg(info.vendorIdentifier(), 4, 16, QLatin1Char('0'))
                         .arg(info.productIdentifier(), 4, 16, QLatin1Char('0'));
}

} // namespace orvix9::systemports
