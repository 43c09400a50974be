#pragma once

#include "pseudoterminal.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// COM 1 to COM 8 laid out for a test, from a pattern such as "p-fp": 'p' a
// pseudo-terminal, 'f' a regular file (opens, but is no serial device), '-'
// (or nothing) a path that does not exist.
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
            }
            paths << path;
        }
        pointPortsAt(paths);
    }

    // The device on COM n, when it is a pseudo-terminal.
    PseudoTerminal &com(int n) { return *m_ptys[n - 1]; }
    bool hasDevice(int n) const { return m_ptys[n - 1] != nullptr; }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<PseudoTerminal> m_ptys[8];
};
