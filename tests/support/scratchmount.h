#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

#include <unistd.h>

// A small tmpfs of the test's own, for a disk that fills up or a folder that
// even root cannot write to. Mounting needs root: elsewhere mount() says
// why, for the test to skip with it. Unmounted when destroyed.
class ScratchMount
{
public:
    ScratchMount() = default;
    ~ScratchMount()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("--lazy"), m_path});
    }
    ScratchMount(const ScratchMount &) = delete;
    ScratchMount &operator=(const ScratchMount &) = delete;

    // A tmpfs of sizeKb at path (made if need be); read-only once mounted if
    // asked, with whatever prepare() put in it first.
    template<typename Prepare>
    bool mount(const QString &path, int sizeKb, bool readOnly, Prepare prepare)
    {
        if (::geteuid() != 0) {
            m_problem = QStringLiteral("needs root to mount a small tmpfs");
            return false;
        }
        if (!QDir().mkpath(path)) {
            m_problem = QStringLiteral("cannot make %1").arg(path);
            return false;
        }
        if (QProcess::execute(QStringLiteral("mount"),
                              {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                               QStringLiteral("size=%1k,mode=0777").arg(sizeKb),
                               QStringLiteral("orvix9-test-scratch"), path}) != 0) {
            m_problem = QStringLiteral("mount refused here (a container without the right?)");
            return false;
        }
        m_mounted = true;
        m_path = path;
        prepare();
        if (readOnly &&
            QProcess::execute(QStringLiteral("mount"),
                              {QStringLiteral("-o"), QStringLiteral("remount,ro"), path}) != 0) {
            m_problem = QStringLiteral("cannot make the tmpfs read-only");
            return false;
        }
        return true;
    }
    bool mount(const QString &path, int sizeKb, bool readOnly = false)
    {
        return mount(path, sizeKb, readOnly, [] {});
    }
    QString problem() const { return m_problem; }

private:
    QString m_path;
    bool m_mounted = false;
    QString m_problem;
};

// Fills the file system that holds folder to the last byte; true once it is
// full.
inline bool fillUp(const QString &folder)
{
    QFile filler(QDir(folder).filePath(QStringLiteral("filler")));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, '\0');
    while (filler.write(block) == block.size()) {
    }
    // What is left of the last page, if any.
    while (filler.write("x", 1) == 1) {
    }
    return true;
}
