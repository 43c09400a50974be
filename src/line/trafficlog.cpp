#include "line/trafficlog.h"

#include "line/files.h"
#include "line/pcapng.h"
#include "line/trafficcsv.h"
#include "protocol/trafficrecorder.h"
#include "wording/filetexts.h"

#include <QFile>

#include <algorithm>
#include <cerrno>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orvix9 {

namespace {

// A burst fills a second with far more rows than the line rate does: beyond
// this much, they go out at once, and memory stays put.
constexpr qsizetype MaxWaiting = 256 * 1024;

#ifdef Q_OS_UNIX
// The file at `path` opened for a recording: created if need be, locked
// against any other recording, then emptied (never before the lock, which
// would empty another recording's file). -1 with the reason otherwise.
int openLocked(const QString &path, struct stat *identity, QString *error)
{
    // O_NONBLOCK: a named pipe put there since it was looked at must not
    // hold the program until something reads it.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        *error = wording::fileCause(errno);
        return -1;
    }
    const auto refuse = [fd, error](const QString &reason) {
        ::close(fd);
        *error = reason;
        return -1;
    };
    if (::fstat(fd, identity) != 0)
        return refuse(wording::fileCause(errno));
    if (!S_ISREG(identity->st_mode))
        return refuse(wording::notRegularFile());
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return refuse(errno == EWOULDBLOCK ? wording::beingRecorded() : wording::fileCause(errno));
    if (::ftruncate(fd, 0) != 0)
        return refuse(wording::fileCause(errno));
    return fd;
}
#endif

} // namespace

TrafficLog::TrafficLog(TrafficRecorder &recorder, QObject *parent)
    : QObject(parent), m_recorder(recorder)
{
    m_write.setSingleShot(true);
    m_write.setInterval(WriteIntervalMs);
    connect(&m_write, &QTimer::timeout, this, &TrafficLog::writeOut);
    m_watch.setInterval(WatchIntervalMs);
    connect(&m_watch, &QTimer::timeout, this, &TrafficLog::watch);
}

TrafficLog::~TrafficLog() { stop(); }

bool TrafficLog::start(const QString &path, QString *error, std::optional<std::uint64_t> from)
{
    // Its own file is locked by itself until it lets go.
    stop();
    QString reason = files::refusal(path);
    auto file = std::make_unique<QFile>(path);
    bool opened = false;
#ifdef Q_OS_UNIX
    struct stat identity{};
    const int fd = reason.isEmpty() ? openLocked(path, &identity, &reason) : -1;
    // Unbuffered: each write goes to the system at once, and a failure shows
    // on the write that met it.
    opened = fd >= 0 &&
             file->open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle);
    if (fd >= 0 && !opened) {
        ::close(fd);
        reason = wording::fileCause(0, file->errorString());
    }
#else
    if (reason.isEmpty()) {
        opened = file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
        if (!opened)
            reason = wording::fileCause(0, file->errorString());
    }
#endif
    if (!opened) {
        if (error)
            *error = reason;
        return false;
    }
    if (!start(std::move(file), path, error, from))
        return false;
#ifdef Q_OS_UNIX
    m_watched = true;
    m_fileDevice = static_cast<std::uint64_t>(identity.st_dev);
    m_fileNumber = static_cast<std::uint64_t>(identity.st_ino);
    m_watch.start();
#endif
    return true;
}

bool TrafficLog::start(std::unique_ptr<QIODevice> device, const QString &name, QString *error,
                       std::optional<std::uint64_t> from)
{
    stop();
    m_pcapng = name.endsWith(QStringLiteral(".pcapng"), Qt::CaseInsensitive);
    m_runFirst.reset();
    const QByteArray header = m_pcapng ? pcapng::header(m_recorder) : csv::header();
    QString reason;
    if (files::write(*device, header, &reason) != header.size()) {
        // Nothing but a whole header, or nothing at all.
        if (auto *file = qobject_cast<QFileDevice *>(device.get()))
            file->resize(0);
        if (error)
            *error = reason;
        return false;
    }
    m_device = std::move(device);
    m_name = name;
    m_written = header.size();
    if (from) {
        m_starting = true;
        m_failure.clear();
        for (std::uint64_t n = std::max(*from, m_recorder.first()); n < m_recorder.end() && m_device;
             ++n)
            take(n);
        if (m_device)
            writeOut();
        m_starting = false;
        if (!m_device) {
            if (error)
                *error = m_failure;
            return false;
        }
    }
    m_recorder.setTap([this](std::uint64_t number) { take(number); });
    return true;
}

void TrafficLog::stop()
{
    if (!m_device)
        return;
    m_recorder.setTap({});
    m_write.stop();
    if (!writeOut())
        return;
    m_watch.stop();
    m_watched = false;
    m_device->close();
    m_device.reset();
}

void TrafficLog::take(std::uint64_t number)
{
    if (m_pcapng) {
        std::uint64_t first = number;
        // The recorder keeps a long run of dropped bytes in several entries:
        // the packet that holds the run so far, still waiting, takes this one
        // too; once written, the rest of the run goes in a packet of its own.
        if (m_runFirst && m_runEnd == number && !m_rowEnds.isEmpty() &&
            m_recorder.holds(*m_runFirst) && pcapng::continuesRun(m_recorder, number)) {
            first = *m_runFirst;
            m_rowEnds.removeLast();
            m_waiting.truncate(m_rowEnds.isEmpty() ? 0 : m_rowEnds.last());
        }
        const QByteArray packet = pcapng::packet(m_recorder, first, number + 1);
        m_runFirst = first;
        m_runEnd = number + 1;
        if (packet.isEmpty()) {
            m_runFirst.reset();
            return;
        }
        m_waiting += packet;
    } else {
        m_waiting += csv::row(m_recorder, number);
    }
    m_rowEnds << m_waiting.size();
    if (m_waiting.size() >= MaxWaiting)
        writeOut();
    else if (!m_write.isActive())
        m_write.start();
}

bool TrafficLog::fileStillThere() const
{
#ifdef Q_OS_UNIX
    if (!m_watched)
        return true;
    auto *file = static_cast<QFile *>(m_device.get());
    struct stat open{};
    struct stat named{};
    if (::fstat(file->handle(), &open) == 0 && open.st_nlink == 0)
        return false;
    return ::stat(QFile::encodeName(m_name).constData(), &named) == 0 &&
           static_cast<std::uint64_t>(named.st_dev) == m_fileDevice &&
           static_cast<std::uint64_t>(named.st_ino) == m_fileNumber;
#else
    // Windows refuses to delete or replace a file that is open for writing.
    return true;
#endif
}

void TrafficLog::watch()
{
    if (m_device && !fileStillThere())
        fail(wording::recordingFileGone(), false);
}

bool TrafficLog::writeOut()
{
    if (!m_device)
        return false;
    if (!fileStillThere()) {
        fail(wording::recordingFileGone(), false);
        return false;
    }
    if (m_waiting.isEmpty())
        return true;
    QString reason;
    const qint64 written = files::write(*m_device, m_waiting, &reason);
    if (written == m_waiting.size()) {
        m_written += written;
        m_waiting.clear();
        m_rowEnds.clear();
        m_runFirst.reset();
        return true;
    }
    // The disk took part of a row: the file is cut back to the last row it
    // took whole, so that its last line means what it says.
    qsizetype whole = 0;
    for (const qsizetype end : std::as_const(m_rowEnds)) {
        if (end > written)
            break;
        whole = end;
    }
    if (whole != written) {
        auto *file = qobject_cast<QFileDevice *>(m_device.get());
        if (!file || !file->resize(m_written + whole))
            reason += QStringLiteral(", ") + wording::lastRowCut();
    }
    fail(reason, true);
    return false;
}

void TrafficLog::fail(const QString &reason, bool fileKept)
{
    m_recorder.setTap({});
    m_write.stop();
    m_watch.stop();
    m_watched = false;
    m_waiting.clear();
    m_rowEnds.clear();
    m_runFirst.reset();
    m_device.reset();
    const QString why = reason.isEmpty() ? wording::fileCause(0) : reason;
    if (m_starting)
        m_failure = why;
    else
        emit failed(why, fileKept);
}

} // namespace orvix9
