#pragma once

#include "fakesystem.h"
#include "pseudoterminal.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// The kinds of port that tests set up, in one place.
//
// COM 1 to COM 8 laid out from a pattern such as "p-fp": 'p' a
// pseudo-terminal, 'f' a regular file (no serial device), 'l' a link that
// stands for a device node, where a device is plugged in and pulled out,
// '-' (or nothing) a path that does not exist. With 'u' instead, nothing is
// pinned: COM n is a USB socket of a made-up machine (system(), to start the
// program on), where an adapter is plugged in and pulled out.
class TestPorts
{
public:
    explicit TestPorts(const QString &pattern) : m_pattern(pattern)
    {
        if (pattern.contains(u'u')) {
            unpinPorts();
            return;
        }
        QStringList paths;
        for (int i = 0; i < pattern.size(); ++i) {
            QString path;
            if (pattern[i] == 'p') {
                m_ptys[i] = std::make_unique<PseudoTerminal>();
                path = m_ptys[i]->path();
            } else if (pattern[i] == 'f') {
                path = m_dir.filePath(QStringLiteral("notatty%1").arg(i + 1));
                QFile file(path);
                file.open(QIODevice::WriteOnly);
            } else if (pattern[i] == 'l') {
                path = link(i + 1);
            }
            paths << path;
        }
        pointPortsAt(paths);
    }

    // The device on COM n, when it is a pseudo-terminal.
    PseudoTerminal &com(int n) { return *m_ptys[n - 1]; }
    bool hasDevice(int n) const { return m_ptys[n - 1] != nullptr; }
    // The made-up machine the ports are found in.
    FakeSystem &system() { return m_system; }
    QString root() const { return m_system.root(); }

    // A new device behind the link, or in the socket, of COM n.
    // A pseudo-terminal made after the old one went may take its number and,
    // within one tick of the clock, look like the very same node, which no
    // adapter plugged in again does: plugged over a device still there, the
    // new one is made first; where one was pulled out, once the clock has
    // moved on.
    PseudoTerminal &plug(int n)
    {
        waitPast(m_pulled[n - 1]);
        auto device = std::make_unique<PseudoTerminal>();
        if (m_ptys[n - 1] && isSocket(n))
            m_system.unplugUsb(usbName(n), usbSocket(n));
        m_ptys[n - 1] = std::move(device);
        if (isSocket(n))
            m_system.plugUsb(usbName(n), usbSocket(n), m_ptys[n - 1]->path());
        else
            linkTo(n, m_ptys[n - 1]->path());
        return *m_ptys[n - 1];
    }
    // A device that is not the test's own (a simulator's terminal) behind
    // the link of COM n.
    bool linkTo(int n, const QString &target)
    {
        QFile::remove(link(n));
        return QFile::link(target, link(n));
    }
    // The device behind the link of COM n goes: its node with it, or alone,
    // leaving the link to nothing. An adapter leaves its socket with its node.
    void unplug(int n, bool keepLink = false)
    {
        if (m_ptys[n - 1])
            m_pulled[n - 1] = nodeStamp(m_ptys[n - 1]->path());
        if (isSocket(n)) {
            m_system.unplugUsb(usbName(n), usbSocket(n));
        } else if (!keepLink) {
            QFile::remove(link(n));
        } else if (m_ptys[n - 1]) {
            // The link still names the terminal: that name must stay free of
            // other terminals for as long as the test looks.
            m_ptys[n - 1]->closeMaster();
            m_gone.push_back(std::move(m_ptys[n - 1]));
        }
        m_ptys[n - 1].reset();
    }
    QString link(int n) const { return m_dir.filePath(QStringLiteral("com%1").arg(n)); }

private:
    bool isSocket(int n) const { return n <= m_pattern.size() && m_pattern[n - 1] == u'u'; }
    static QString usbName(int n) { return QStringLiteral("ttyUSB%1").arg(n - 1); }
    static QString usbSocket(int n) { return QStringLiteral("1-%1").arg(n + 1); }

    QString m_pattern;
    QTemporaryDir m_dir;
    FakeSystem m_system;
    std::unique_ptr<PseudoTerminal> m_ptys[8];
    // When the device last pulled out of each was made.
    timespec m_pulled[8] = {};
    std::vector<std::unique_ptr<PseudoTerminal>> m_gone;
};
