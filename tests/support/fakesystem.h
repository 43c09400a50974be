#pragma once

#include <QString>
#include <QTemporaryDir>

// A made-up machine's sys/, dev/ and proc/, laid out as Linux lays them out,
// for the program to find its serial ports in. A device node is an empty file,
// or a link to a pseudo-terminal when the device must open.
class FakeSystem
{
public:
    FakeSystem();

    bool isValid() const { return m_dir.isValid(); }
    QString root() const { return m_dir.path(); }
    QString node(const QString &name) const { return root() + "/dev/" + name; }

    // ttyS<k> on the motherboard, with a chip behind it or none (type 0, as
    // the kernel lists 4 or 32 of them on any PC).
    void addUart(int k, bool chip, const QString &target = {});
    // An on-board UART by another name (ttyAMA0), at a platform address.
    void addOnBoardUart(const QString &name, const QString &address);
    // A USB adapter in a socket ("1-2", "1-1.4"), with its udev name in
    // /dev/serial/by-id.
    void plugUsb(const QString &name, const QString &socket, const QString &target = {},
                 const QString &usbId = "0403:6001", const QString &product = "FT232R USB UART");
    void unplugUsb(const QString &name, const QString &socket);
    // A terminal with no device behind it: tty0, ptmx, console.
    void addVirtual(const QString &name);
    void setConsole(const QString &name);
    // A kernel entry whose node udev never made.
    void removeNode(const QString &name);

private:
    void addEntry(const QString &name, const QString &ttyDir, const QString &target);
    QString sys(const QString &path) const { return root() + "/sys/" + path; }

    QTemporaryDir m_dir;
};
