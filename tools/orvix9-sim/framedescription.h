#pragma once

#include "protocol/frame.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

// How the simulator shows frames: the bytes in hex, then what they mean, on one
// line, so that a person can read it and a script can match it.
namespace orvix9::sim {

// "01 05 69"
QString hex(const QByteArray &bytes);
QByteArray toBytes(const frame::Bytes &bytes);

// "02 05 69 output unit=0 none=off outputs=1,3", "01 05 69 status unit=0 inputs=1,3",
// "00 00 69 request unit=0", "05 00 69 unknown". A unit that no address names
// shows as "?".
QString describeFrame(const frame::Bytes &bytes);

// An output frame addressed to unit 0, with or without "None": the frames that
// the loopback answers.
bool isOutputForUnit0(const frame::Bytes &bytes);

} // namespace orvix9::sim
