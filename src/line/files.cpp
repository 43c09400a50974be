#include "line/files.h"

#include "wording/filetexts.h"

#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace orvix9::files {

namespace {

bool fail(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

// The cause of a failure that the system has just met, or Qt's text when it
// gave no number.
QString cause(const QFileDevice &file, int systemError)
{
    return wording::fileCause(systemError, file.errorString());
}

} // namespace

QString refusal(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isFile())
        return {};
    if (info.isDir())
        return wording::isFolder();
    return wording::notRegularFile();
}

bool isBeingRecorded(const QString &path)
{
#ifdef Q_OS_UNIX
    // A recording holds an exclusive lock on its file (TrafficLog): a shared
    // one is refused while it runs, whatever program asks.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
#else
    Q_UNUSED(path);
    return false;
#endif
}

qint64 write(QIODevice &device, const QByteArray &data, QString *reason)
{
#ifdef Q_OS_UNIX
    // Qt returns a short count with no text when the disk fills part-way;
    // the system's own number says why.
    auto *file = qobject_cast<QFileDevice *>(&device);
    if (file && file->handle() >= 0 && (file->openMode() & QIODevice::Unbuffered)) {
        qint64 written = 0;
        while (written < data.size()) {
            const ssize_t n = ::write(file->handle(), data.constData() + written,
                                      static_cast<size_t>(data.size() - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                const int systemError = n < 0 ? errno : ENOSPC;
                if (reason)
                    *reason = wording::fileCause(systemError);
                return written;
            }
            written += n;
        }
        return written;
    }
#endif
    const qint64 n = device.write(data);
    if (n == data.size())
        return n;
    if (reason) {
        auto *failed = qobject_cast<QFileDevice *>(&device);
        *reason = failed ? cause(*failed, 0) : device.errorString();
        if (reason->isEmpty())
            *reason = wording::fileCause(0);
    }
    return std::max<qint64>(n, 0);
}

bool save(const QString &path, const QByteArray &contents, QString *error)
{
    if (const QString refused = refusal(path); !refused.isEmpty())
        return fail(error, refused);
    if (isBeingRecorded(path))
        return fail(error, wording::beingRecorded());
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(error, cause(file, errno));
    QString reason;
    if (write(file, contents, &reason) != contents.size()) {
        file.cancelWriting();
        return fail(error, reason);
    }
    errno = 0;
    // commit() closes the file, then puts it in place of the old one; the
    // old one stays on any failure.
    if (!file.commit())
        return fail(error, cause(file, errno));
    return true;
}

} // namespace orvix9::files
