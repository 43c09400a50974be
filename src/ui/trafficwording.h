#pragma once

#include "protocol/frame.h"
#include "protocol/traffic.h"

#include <QString>

// The frame monitor's words for what crossed the line, in French.
namespace orvix9::wording {

// What a frame from the device means to the panel: "état unité 0 : entrées 1, 3",
// "demande unité 0", "trame sans signification : fonction 5".
QString received(const frame::Bytes &bytes);
// What a frame the panel sent tells the device: "sorties unité 0 : 2, 6, None".
QString sent(const frame::Bytes &bytes);
// "2 octets perdus : …", with the reason.
QString dropped(int count, DropReason reason);
// "01 05 69"
QString hex(const frame::Bytes &bytes);

} // namespace orvix9::wording
