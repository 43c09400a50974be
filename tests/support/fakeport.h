#pragma once

#include "fakesystem.h"
#include "pseudoterminal.h"

#include <QString>
#include <QTemporaryDir>

// One port of a kind that the program must tell from the others, for a test
// of what it makes of it:
//   "pty"      a terminal that opens, the device;
//   "missing"  a path where nothing is;
//   "file"     a regular file, no serial device;
//   "folder", "socket", "/dev/null";
//   "locked"   a terminal whose far end was never unlocked;
//   "refused"  the device, which the user may not open (root may);
//   "type0"    a UART the kernel lists with no chip behind it;
//   "console"  the system's console, on a terminal that would open.
// Any other kind is the device, for the test to do the rest ("busy").
class FakePort
{
public:
    explicit FakePort(const QString &kind);
    ~FakePort();
    FakePort(const FakePort &) = delete;
    FakePort &operator=(const FakePort &) = delete;

    bool isValid() const { return m_valid; }
    QString path() const { return m_path; }
    // The terminal of the kinds that stand for a device, and the one that
    // "type0" and "console" would open if the program touched them.
    PseudoTerminal &device() { return m_device; }
    // The made-up machine of "type0" and "console", to start the program on.
    FakeSystem &system() { return m_system; }

private:
    FakeSystem m_system;
    QTemporaryDir m_dir;
    PseudoTerminal m_device;
    QString m_path;
    int m_locked = -1;
    int m_socket = -1;
    bool m_valid = false;
};
