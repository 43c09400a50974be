#include "line/files.h"
#include "line/trafficcsv.h"
#include "line/trafficlog.h"
#include "protocol/frame.h"
#include "protocol/trafficrecorder.h"
#include "wording/filetexts.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// The files the line's traffic and reports are kept in, on real file systems
// that fill up, refuse, vanish or are shared: what is kept is whole, and what
// is lost is said, in French, by its cause.

using namespace orvix9;

namespace {

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(absent)");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A folder in the test's own temporary folder, with a small tmpfs of its own
// mounted on it when asked (root only): a disk that really fills up, or
// really is read-only. Unmounted when the test ends.
struct Place
{
    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("d"));
    bool mounted = false;

    // Empty when the place is ready; otherwise why it could not be made.
    QString make(const QByteArray &tmpfsOptions = {}, unsigned long flags = 0)
    {
        if (!dir.isValid() || !QDir().mkdir(folder))
            return QStringLiteral("no temporary folder");
        if (tmpfsOptions.isEmpty())
            return {};
        if (geteuid() != 0)
            return QStringLiteral("mounting a small tmpfs takes root");
        if (mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", flags,
                  tmpfsOptions.constData()) != 0)
            return QStringLiteral("no tmpfs could be mounted here: %1")
                .arg(QString::fromLocal8Bit(std::strerror(errno)));
        mounted = true;
        return {};
    }
    QString file(const QString &name = QStringLiteral("trames.csv")) const
    {
        return folder + u'/' + name;
    }
    ~Place()
    {
        if (mounted)
            umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
    }
};

// The process may write no file beyond `bytes` while it lives: a disk that
// fills part-way through a write, for any user.
class SizeLimit
{
public:
    explicit SizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~SizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    SizeLimit(const SizeLimit &) = delete;
    SizeLimit &operator=(const SizeLimit &) = delete;

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
};

struct Line
{
    std::int64_t now = 0;
    TrafficRecorder recorder{[this] { return now; }};

    void receive(int count)
    {
        for (int i = 0; i < count; ++i, now += 5)
            recorder.frameReceived(frame::statusFrame(0x00, static_cast<std::uint8_t>(i & 0xFF)));
    }
    // The header and the rows from entry `from` on, as a recording writes them.
    QByteArray file(std::uint64_t from) const
    {
        QByteArray bytes = csv::header();
        for (std::uint64_t n = from; n < recorder.end(); ++n)
            bytes += csv::row(recorder, n);
        return bytes;
    }
};

// The file is the header and the first rows from entry `from`, each whole;
// how many, or -1 when it ends anywhere else.
int wholeRows(const QByteArray &file, const Line &line, std::uint64_t from)
{
    QByteArray expected = csv::header();
    for (std::uint64_t n = from;; ++n) {
        if (expected == file)
            return static_cast<int>(n - from);
        if (n == line.recorder.end() || expected.size() > file.size())
            return -1;
        expected += csv::row(line.recorder, n);
    }
}

} // namespace

class TestRecordingFiles : public QObject
{
    Q_OBJECT

private slots:
    void failedSaveNamesTheCause_data();
    void failedSaveNamesTheCause();
    void fullDiskKeepsWholeRowsAndSaysSo_data();
    void fullDiskKeepsWholeRowsAndSaysSo();
    void deletedOrReplacedFileStopsTheRecording_data();
    void deletedOrReplacedFileStopsTheRecording();
    void secondRecordingIntoTheFileIsRefused();
};

void TestRecordingFiles::failedSaveNamesTheCause_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("cause");

    QTest::newRow("a full disk") << "full tmpfs" << "disque plein";
    QTest::newRow("a read-only file system") << "read-only tmpfs"
                                             << "système de fichiers en lecture seule";
    QTest::newRow("a folder it may not write") << "no permission" << "permission refusée";
    QTest::newRow("a folder that is not there") << "missing folder" << "dossier absent";
    QTest::newRow("past the size limit") << "size limit" << "fichier trop grand";
}

// What orvix9-test's reports and the monitor's "Enregistrer…" go
// through: the old file stays, nothing half-written is left beside it, and
// the reason is the cause in French, never "Unknown error".
void TestRecordingFiles::failedSaveNamesTheCause()
{
    QFETCH(QString, place);
    QFETCH(QString, cause);

    Place where;
    QString unmade;
    if (place == "full tmpfs")
        unmade = where.make("size=16k");
    else if (place == "read-only tmpfs")
        unmade = where.make("size=16k", MS_RDONLY);
    else
        unmade = where.make();
    if (!unmade.isEmpty())
        QSKIP(qPrintable(unmade));
    const QByteArray before("ancien contenu\n");
    QString path = where.file();
    if (place == "no permission") {
        if (geteuid() == 0)
            QSKIP("root may write anywhere; the read-only row stands for a refusal");
        QVERIFY(writeFile(path, before));
        QVERIFY(QFile::setPermissions(where.folder, QFile::ReadOwner | QFile::ExeOwner));
    } else if (place == "missing folder") {
        path = where.folder + QStringLiteral("/absent/trames.csv");
    } else if (place != "read-only tmpfs") {
        QVERIFY(writeFile(path, before));
    }
    const auto writable = qScopeGuard(
        [&] { QFile::setPermissions(where.folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); });

    const QByteArray rows(64 * 1024, 'x');
    QString error;
    bool saved = true;
    if (place == "size limit") {
        const SizeLimit limit(4096);
        saved = files::save(path, rows, &error);
    } else {
        saved = files::save(path, rows, &error);
    }
    QVERIFY(!saved);
    QVERIFY2(error.startsWith(cause), qPrintable(error));
    const QString message = wording::cannotSave(path, error);
    QVERIFY2(message.contains(path) && message.endsWith(error), qPrintable(message));

    if (place == "read-only tmpfs" || place == "missing folder")
        return;
    QCOMPARE(contents(path), before);
    QCOMPARE(QDir(where.folder).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 1);
}

void TestRecordingFiles::fullDiskKeepsWholeRowsAndSaysSo_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("cause");

    QTest::newRow("a full disk") << "tmpfs" << "disque plein";
    // A limit that falls inside a row, for any user.
    QTest::newRow("past the size limit") << "size limit" << "fichier trop grand";
}

// The disk takes part of the rows and then no more: the file ends on the
// last whole row, so that its last line means what it says, and the
// recording stops once with the cause.
void TestRecordingFiles::fullDiskKeepsWholeRowsAndSaysSo()
{
    QFETCH(QString, place);
    QFETCH(QString, cause);

    Place where;
    if (const QString unmade = where.make(place == "tmpfs" ? "size=16k" : QByteArray());
        !unmade.isEmpty())
        QSKIP(qPrintable(unmade));
    Line line;
    TrafficLog log(line.recorder);
    QSignalSpy failed(&log, &TrafficLog::failed);
    const QString path = where.file();
    QVERIFY(log.start(path));
    const std::uint64_t from = line.recorder.end();
    {
        std::optional<SizeLimit> limit;
        if (place == "size limit")
            limit.emplace(4096 + 37);
        // Far more than the disk takes, in one write.
        line.receive(2000);
        QVERIFY(failed.wait(30000));
    }
    QCOMPARE(failed.size(), 1);
    const QString reason = failed.first().at(0).toString();
    QVERIFY2(reason.startsWith(cause), qPrintable(reason));
    QCOMPARE(failed.first().at(1).toBool(), true);
    QVERIFY(!log.isRecording());

    const QByteArray kept = contents(path);
    const int rows = wholeRows(kept, line, from);
    QVERIFY2(rows > 0, kept.right(120).constData());
    QVERIFY(rows < 2000);

    // Stopped for good: later traffic goes nowhere, and nothing more is said.
    line.receive(10);
    log.stop();
    QCOMPARE(failed.size(), 1);
    QCOMPARE(contents(path), kept);
}

void TestRecordingFiles::deletedOrReplacedFileStopsTheRecording_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("quiet");

    QTest::newRow("deleted, the line goes on") << "deleted" << false;
    QTest::newRow("deleted, the line quiet") << "deleted" << true;
    QTest::newRow("replaced by another file") << "replaced" << false;
}

// Rows written into a deleted file are read by nobody: the recording notices
// that the file at its name is no longer its own, even when nothing is
// coming, stops and says so.
void TestRecordingFiles::deletedOrReplacedFileStopsTheRecording()
{
    QFETCH(QString, what);
    QFETCH(bool, quiet);

    Place where;
    QVERIFY(where.make().isEmpty());
    const QString path = where.file();
    Line line;
    TrafficLog log(line.recorder);
    QSignalSpy failed(&log, &TrafficLog::failed);
    QVERIFY(log.start(path));
    const std::uint64_t from = line.recorder.end();
    line.receive(20);
    QTRY_COMPARE_WITH_TIMEOUT(contents(path), line.file(from), 30000);

    if (what == "deleted") {
        QVERIFY(QFile::remove(path));
    } else {
        const QString other = where.file(QStringLiteral("autre.csv"));
        QVERIFY(writeFile(other, "un autre fichier\n"));
        QCOMPARE(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
    }
    if (!quiet)
        line.receive(20);
    QVERIFY(failed.wait(30000));
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().at(0).toString(), wording::recordingFileGone());
    QCOMPARE(failed.first().at(1).toBool(), false);
    QVERIFY(!log.isRecording());
    if (what == "replaced")
        QCOMPARE(contents(path), QByteArray("un autre fichier\n"));

    // The name is free again for a new recording.
    QVERIFY(log.start(path));
    log.stop();
}

// Two recordings into one file (two panels, or a link to it) would write
// over each other: the second is refused, and says why, while the first
// goes on whole; once the first stops, the file is free.
void TestRecordingFiles::secondRecordingIntoTheFileIsRefused()
{
    Place where;
    QVERIFY(where.make().isEmpty());
    const QString path = where.file();
    const QString link = where.file(QStringLiteral("lien.csv"));
    QVERIFY(QFile::link(path, link));
    Line first;
    Line second;
    TrafficLog recording(first.recorder);
    TrafficLog other(second.recorder);
    QVERIFY(recording.start(path));
    const std::uint64_t from = first.recorder.end();
    first.receive(30);
    QTRY_COMPARE_WITH_TIMEOUT(contents(path), first.file(from), 30000);

    for (const QString &target : {path, link}) {
        QString error;
        QVERIFY(!other.start(target, &error));
        QCOMPARE(error, wording::beingRecorded());
        QVERIFY(!other.isRecording());
    }
    second.receive(30);
    first.receive(30);
    recording.stop();
    QCOMPARE(contents(path), first.file(from));

    QVERIFY(other.start(link));
    other.stop();
}

QTEST_MAIN(TestRecordingFiles)
#include "tst_recordingfiles.moc"
