#pragma once

#include "lineend.h"

#include <QByteArray>
#include <QString>

#include <ctime>
#include <termios.h>

// A pseudo-terminal standing in for the device: the program opens the slave
// path as a real tty, the test speaks on the master side. The slave starts in
// raw mode, as a serial line would be, and is not held open by the test, so
// that the master sees the program close it.
class PseudoTerminal
{
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    bool isValid() const { return m_master.isOpen(); }
    QString path() const { return m_path; }
    // The device's end, non-blocking.
    LineEnd &end() { return m_master; }

    // Bytes as the device sends them.
    bool write(const QByteArray &bytes) { return m_master.write(bytes); }
    // What the program has sent so far (see LineEnd).
    QByteArray read(int count, int timeoutMs = 5000) { return m_master.read(count, timeoutMs); }
    QByteArray readAvailable() { return m_master.readAvailable(); }
    // Whether some process has the slave open now: the master hangs up while
    // none does.
    bool slaveIsOpen() const { return !m_master.hungUp(); }
    // Whether the program in this process, which holds the slave open, has
    // read every byte written here so far, so that what is written next
    // comes in a read of its own. False while this process holds no slave.
    bool programHasReadAll() const;
    // The line settings that the program put on the slave, read through the
    // master (which sees the same ones): the slave itself may be held
    // exclusively. False with errno set if they cannot be read.
    bool lineSettings(termios *settings) const;
    // The device goes away, and its node with it. Its name is not given to
    // another terminal while this object lives: terminals are numbered for
    // the whole machine, so a test running beside this one could otherwise
    // get the same path, and a program still pointed at it would rightly
    // find a device there.
    void closeMaster();

private:
    LineEnd m_master;
    QString m_path;
    // The slave, opened by the test only once the device has gone: the
    // number stays taken until the last end of the pair closes.
    int m_heldSlave = -1;
};

// When the node at `path` was made (or last changed), as the system stamped
// it; zero when there is none.
timespec nodeStamp(const QString &path);
// Returns once a device node made from now on carries a later stamp than
// `stamp`. A terminal made within the same tick of that clock, under a number
// just given up, is the same node to anyone who looks (number, inode,
// stamp): no device plugged in again is that quick.
void waitPast(const timespec &stamp);

// Points COM 1 to COM 8 at the given paths (index 0 is COM 1); an empty path
// names a device that does not exist, so that the machine's own serial ports
// never take part in a test.
void pointPortsAt(const QStringList &paths);
// No COM number pinned: the ports are those of the system the program is
// given (a made-up one, in tests).
void unpinPorts();
