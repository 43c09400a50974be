#pragma once

#include "pseudoterminal.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// COM 1 to COM 8 laid out for a test, from a pattern such as "p-fp": 'p' a
// pseudo-terminal, 'f' a regular file (no serial device), 'l' a link that
// stands for a device node, where a device is plugged in and pulled out,
// '-' (or nothing) a path that does not exist.
class TestPorts
{
public:
    explicit TestPorts(const QString &pattern)
    {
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

    // A new device behind the link of COM n.
    PseudoTerminal &plug(int n)
    {
        m_ptys[n - 1] = std::make_unique<PseudoTerminal>();
        QFile::remove(link(n));
        QFile::link(m_ptys[n - 1]->path(), link(n));
        return *m_ptys[n - 1];
    }
    // The device behind the link of COM n goes: its node with it, or alone,
    // leaving the link to nothing.
    void unplug(int n, bool keepLink = false)
    {
        if (!keepLink)
            QFile::remove(link(n));
        m_ptys[n - 1].reset();
    }
    QString link(int n) const { return m_dir.filePath(QStringLiteral("com%1").arg(n)); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<PseudoTerminal> m_ptys[8];
};
