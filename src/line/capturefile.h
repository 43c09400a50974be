#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

namespace orvix9 {

// What the device sent, as a frame monitor capture (its CSV file, saved or
// recorded) kept it: one row of bytes received, a frame or bytes the panel
// dropped.
struct CapturedBytes
{
    // Milliseconds since the port was first opened in the capture (its "port
    // ouvert" row), on one time line across the openings that follow.
    std::int64_t time = 0;
    QByteArray bytes;
    // Dropped because the line went quiet after them: they came a quiet gap
    // before the row's time, which is when the panel gave up on them.
    bool quietAfter = false;
    // The line of the file the row is on, counted from 1.
    int line = 0;
};

// The bytes received in a capture, in order; false with the reason, which
// names the line ("ligne 3 : …"), when the contents are no capture. Columns
// are found by their titles, wherever they are and whatever others the file
// has.
bool readCapture(const QByteArray &contents, QList<CapturedBytes> *received, QString *error);

} // namespace orvix9
