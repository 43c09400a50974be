#include "protocol/frame.h"
#include "protocol/trafficrecorder.h"
#include "line/trafficcsv.h"
#include "line/trafficlog.h"
#include "ui/trafficmodel.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdint>
#include <ctime>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace orvix9;

// The recorder and the monitor's rows, on a clock the test moves by hand.
namespace {

struct Fixture
{
    std::int64_t now = 5000;
    // 2026-12-16 13:03:07.250 UTC, when the recorder starts.
    std::int64_t wall = 1'797'426'187'250;
    TrafficRecorder recorder{[this] { return now; }, TrafficRecorder::DefaultCapacity,
                             [this] { return wall; }};
    TrafficModel model{recorder};

    // Everything but the local time of day, which depends on when the test runs.
    QStringList row(int r) const { return model.rowCells(r).mid(TrafficModel::Time); }
    void drop(std::initializer_list<std::uint8_t> bytes, DropReason reason)
    {
        const std::vector<std::uint8_t> held(bytes);
        recorder.bytesDropped(held, reason);
    }
    // Status frames of unit 0 told apart by their input mask.
    void receiveStatuses(int count, int firstMask = 0)
    {
        for (int i = 0; i < count; ++i)
            recorder.frameReceived(
                frame::statusFrame(0x00, static_cast<std::uint8_t>((firstMask + i) & 0xFF)));
    }
};

// Whether the test's time zone took: Qt follows TZ where the C library
// tells the local time, not where the system's own API does.
bool frenchTime()
{
    return QDateTime::fromMSecsSinceEpoch(1'797'426'187'250).offsetFromUtc() == 3600;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(absent)");
}

// A disk that fills up: it takes so many bytes, then refuses the rest.
class FillingDevice : public QIODevice
{
public:
    explicit FillingDevice(qint64 room) : m_room(room) { open(WriteOnly | Unbuffered); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 size) override
    {
        if (size > m_room) {
            setErrorString(QStringLiteral("Il n'y a plus de place sur le périphérique"));
            return -1;
        }
        m_room -= size;
        return size;
    }

private:
    qint64 m_room;
};

} // namespace

class TestTrafficModel : public QObject
{
    Q_OBJECT

private slots:
    void trafficBecomesRowsInOneBatch();
    void bufferKeepsTheNewestEntries();
    void countersCountEverything();
    void newConnectionStartsAfresh();
    void pauseHoldsRowsBackAndClearEmpties();
    void portEventsShowAsRows();
    void csvReadsBackInColumns();
    void continuousRecordingWritesEveryEntryAsItComes();
    void continuousRecordingStopsOnceWhenWritingFails();

    // Local time as in France, summer and winter, wherever the test runs.
    void initTestCase()
    {
        qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
#ifdef Q_OS_UNIX
        tzset();
#endif
    }
};

void TestTrafficModel::trafficBecomesRowsInOneBatch()
{
    Fixture f;
    QSignalSpy inserted(&f.model, &QAbstractItemModel::rowsInserted);
    QVERIFY(inserted.isValid());

    f.now += 12;
    f.recorder.frameReceived({0x00, 0x00, 0x69});
    f.recorder.frameSent({0x02, 0x22, 0x69});
    f.now += 250;
    f.drop({0x31, 0x05}, DropReason::QuietLine);
    f.recorder.frameReceived({0x01, 0x05, 0x69});
    // Nothing shows until the display catches up, then all of it at once.
    QCOMPARE(f.model.rowCount(), 0);
    f.model.refresh();
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(f.model.rowCount(), 4);

    QCOMPARE(f.row(0), (QStringList{"12", "reçue", "00 00 69", "demande unité 0"}));
    QCOMPARE(f.row(1), (QStringList{"12", "envoyée", "02 22 69", "sorties unité 0\u00A0: 2, 6"}));
    // A drop is no frame: no direction, but the bytes it lost.
    QCOMPARE(f.row(2), (QStringList{"262", "", "31 05",
                                    "2 octets perdus\u00A0: trame inachevée, la ligne s'est tue"}));
    QCOMPARE(f.row(3), (QStringList{"262", "reçue", "01 05 69", "état unité 0\u00A0: entrées 1, 3"}));
    QCOMPARE(f.model.data(f.model.index(3, TrafficModel::Meaning)).toString(),
             QStringLiteral("état unité 0\u00A0: entrées 1, 3"));
}

void TestTrafficModel::bufferKeepsTheNewestEntries()
{
    Fixture f;
    const int capacity = static_cast<int>(TrafficRecorder::DefaultCapacity);
    QCOMPARE(capacity, 100'000);

    // Half, shown; then past the bound: the oldest go first, shown or not.
    f.receiveStatuses(capacity / 2);
    f.model.refresh();
    QCOMPARE(f.model.rowCount(), capacity / 2);
    f.receiveStatuses(capacity / 2 + 7, capacity / 2);
    f.model.refresh();
    QCOMPARE(f.model.rowCount(), capacity);
    QCOMPARE(f.recorder.end() - f.recorder.first(), TrafficRecorder::DefaultCapacity);
    // Entry 7 (mask 0x07) is the oldest left; the newest is last.
    QCOMPARE(f.model.cellText(0, TrafficModel::Bytes), QStringLiteral("01 07 69"));
    const int newest = capacity + 6;
    QCOMPARE(f.model.cellText(capacity - 1, TrafficModel::Bytes),
             QStringLiteral("01 %1 69").arg(newest & 0xFF, 2, 16, QLatin1Char('0')));

    // Full, the rows move on as the entries do.
    f.receiveStatuses(3, 0x40);
    f.model.refresh();
    QCOMPARE(f.model.rowCount(), capacity);
    QCOMPARE(f.model.cellText(0, TrafficModel::Bytes), QStringLiteral("01 0a 69"));
    QCOMPARE(f.model.cellText(capacity - 1, TrafficModel::Bytes), QStringLiteral("01 42 69"));

    // Wrapping twice over while nobody looks: the rows are the last ones.
    f.receiveStatuses(2 * capacity + 3);
    f.model.refresh();
    QCOMPARE(f.model.rowCount(), capacity);
    QCOMPARE(f.recorder.counters().received, 3LL * capacity + 13);
}

void TestTrafficModel::countersCountEverything()
{
    Fixture f;
    QVERIFY(!f.recorder.counters().lastReceived);
    f.now += 40;
    f.recorder.frameReceived({0x01, 0x00, 0x69});
    f.recorder.frameSent({0x02, 0x00, 0x69});
    f.recorder.frameSent({0x02, 0x01, 0x69});
    f.now += 60;
    f.drop({0x31, 0x05}, DropReason::QuietLine);
    f.drop({0xF7}, DropReason::Realigned);
    f.now += 1000;

    const TrafficRecorder::Counters &counters = f.recorder.counters();
    QCOMPARE(counters.received, 1LL);
    QCOMPARE(counters.sent, 2LL);
    QCOMPARE(counters.droppedBytes, 3LL);
    QCOMPARE(counters.lastReceived.value_or(-1), std::int64_t{40});
    QCOMPARE(f.recorder.elapsed() - *counters.lastReceived, std::int64_t{1060});

    // More than one entry holds is counted whole and shown in as many rows,
    // every byte in them.
    f.drop({1, 2, 3, 4, 5, 6, 7}, DropReason::Realigned);
    QCOMPARE(counters.droppedBytes, 10LL);
    f.model.refresh();
    QCOMPARE(f.model.rowCount(), 8);
    QCOMPARE(f.row(5).mid(2), (QStringList{"01 02 03", "3 octets perdus\u00A0: réalignement sur les trames"}));
    QCOMPARE(f.row(7).mid(2), (QStringList{"07", "1 octet perdu\u00A0: réalignement sur les trames"}));
}

void TestTrafficModel::newConnectionStartsAfresh()
{
    Fixture f;
    f.receiveStatuses(3);
    f.drop({0x01}, DropReason::QuietLine);
    f.model.refresh();
    QCOMPARE(f.model.rowCount(), 4);

    f.now += 30'000;
    f.recorder.restart();
    f.model.refresh();
    QCOMPARE(f.model.rowCount(), 0);
    QCOMPARE(f.recorder.counters().received, 0LL);
    QCOMPARE(f.recorder.counters().droppedBytes, 0LL);
    QVERIFY(!f.recorder.counters().lastReceived);

    // Times count from the new opening.
    f.now += 8;
    f.recorder.frameReceived({0x00, 0x00, 0x69});
    f.model.refresh();
    QCOMPARE(f.model.rowCount(), 1);
    QCOMPARE(f.row(0).first(), QStringLiteral("8"));
}

void TestTrafficModel::pauseHoldsRowsBackAndClearEmpties()
{
    Fixture f;
    f.receiveStatuses(5);
    f.model.refresh();
    f.model.setPaused(true);
    f.receiveStatuses(10);
    f.model.refresh();
    // Counted, not shown.
    QCOMPARE(f.model.rowCount(), 5);
    QCOMPARE(f.recorder.counters().received, 15LL);
    f.model.setPaused(false);
    QCOMPARE(f.model.rowCount(), 15);

    // While paused, rows the recorder lets go of leave all the same.
    f.model.setPaused(true);
    f.receiveStatuses(static_cast<int>(TrafficRecorder::DefaultCapacity) - 5);
    f.model.refresh();
    QCOMPARE(f.model.rowCount(), 5);
    QCOMPARE(f.model.cellText(0, TrafficModel::Bytes), QStringLiteral("01 05 69"));
    f.model.setPaused(false);
    QCOMPARE(f.model.rowCount(), static_cast<int>(TrafficRecorder::DefaultCapacity));

    f.model.clear();
    QCOMPARE(f.model.rowCount(), 0);
    f.receiveStatuses(2, 0x21);
    f.model.refresh();
    QCOMPARE(f.model.rowCount(), 2);
    QCOMPARE(f.model.cellText(0, TrafficModel::Bytes), QStringLiteral("01 21 69"));
    QCOMPARE(f.recorder.counters().received, 100'012LL);
}

void TestTrafficModel::portEventsShowAsRows()
{
    Fixture f;
    f.recorder.frameReceived({0x01, 0x00, 0x69});
    f.now += 1000;
    f.recorder.portOpened(3, "/dev/ttyUSB0");
    QVERIFY(f.recorder.line().open);
    f.now += 40;
    f.recorder.frameReceived({0x11, 0x01, 0x69});
    f.now += 2;
    f.recorder.portLost("Le périphérique a disparu");
    QVERIFY(!f.recorder.line().open);
    QCOMPARE(f.recorder.line().portNumber, 3);
    f.model.refresh();

    // A port opened starts afresh: what came before goes.
    QCOMPARE(f.model.rowCount(), 3);
    QCOMPARE(f.row(0), (QStringList{"0", "", "", "port COM 3 ouvert\u00A0: /dev/ttyUSB0, 9600 bauds 8N1"}));
    QCOMPARE(f.row(1), (QStringList{"40", "reçue", "11 01 69",
                                    "état unité 1\u00A0: entrées 1 — ignorée\u00A0: seule l'unité 0 est "
                                    "affichée"}));
    QCOMPARE(f.row(2), (QStringList{"42", "", "", "port COM 3 perdu\u00A0: Le périphérique a disparu"}));
    // The time of day, on the wall clock, in local time.
    if (frenchTime())
        QCOMPARE(f.model.rowCells(1).first(), QStringLiteral("14:03:07.290"));

    // The words stay with their entry until it leaves the buffer.
    f.now += 10;
    f.recorder.portOpened(4, "/dev/ttyUSB1");
    f.recorder.portClosed();
    f.model.refresh();
    QCOMPARE(f.model.rowCount(), 2);
    QCOMPARE(f.row(0).last(), QStringLiteral("port COM 4 ouvert\u00A0: /dev/ttyUSB1, 9600 bauds 8N1"));
    QCOMPARE(f.row(1).last(), QStringLiteral("port COM 4 fermé"));
}

void TestTrafficModel::csvReadsBackInColumns()
{
    if (!frenchTime())
        QSKIP("the time zone cannot be set for this test here");
    Fixture f;
    f.recorder.portOpened(3, "/dev/ttyUSB0");
    f.now += 12;
    f.recorder.frameReceived({0x01, 0x05, 0x69});
    f.now += 250;
    f.drop({0x31}, DropReason::QuietLine);
    f.recorder.frameSent({0x0A, 0x22, 0x69});
    // A reason with every character that needs quoting.
    f.recorder.portLost("erreur «\u00A0E/S\u00A0»\u202F; le \"câble\"\nretiré");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("trames.csv"));
    QByteArray text = csv::header();
    for (std::uint64_t n = f.recorder.first(); n < f.recorder.end(); ++n)
        text += csv::row(f.recorder, n);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(text), text.size());
    file.close();

    QVERIFY(text.startsWith("\xEF\xBB\xBF" "Date et heure;Temps (ms);Sens;Octets;Signification\r\n"));
    QCOMPARE(csv::isoTime(1'782'907'200'005), QStringLiteral("2026-07-01T14:00:00.005+02:00"));

    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        QSKIP("python3 is not installed: the file cannot be read back with its csv module");
    QProcess reader;
    reader.start(python, {QStringLiteral("-c"),
                          QStringLiteral("import csv, json, sys\n"
                                         "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                                         "    print(json.dumps(list(csv.reader(f, delimiter=';'))))"),
                          path});
    QVERIFY(reader.waitForFinished(60'000));
    QCOMPARE(reader.exitCode(), 0);
    const QJsonArray rows = QJsonDocument::fromJson(reader.readAllStandardOutput()).array();
    QList<QStringList> read;
    for (const auto &row : rows)
        read << row.toVariant().toStringList();
    const QList<QStringList> expected{
        {"Date et heure", "Temps (ms)", "Sens", "Octets", "Signification"},
        {"2026-12-16T14:03:07.250+01:00", "0", "", "",
         "port COM 3 ouvert\u00A0: /dev/ttyUSB0, 9600 bauds 8N1"},
        {"2026-12-16T14:03:07.262+01:00", "12", "reçue", "01 05 69", "état unité 0\u00A0: entrées 1, 3"},
        {"2026-12-16T14:03:07.512+01:00", "262", "", "31",
         "1 octet perdu\u00A0: trame inachevée, la ligne s'est tue"},
        {"2026-12-16T14:03:07.512+01:00", "262", "envoyée", "0a 22 69",
         "sorties unité 0\u00A0: 2, 6, None"},
        {"2026-12-16T14:03:07.512+01:00", "262", "", "",
         "port COM 3 perdu\u00A0: erreur «\u00A0E/S\u00A0»\u202F; le \"câble\"\nretiré"},
    };
    QCOMPARE(read, expected);
}

void TestTrafficModel::continuousRecordingWritesEveryEntryAsItComes()
{
    Fixture f;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("continu.csv"));
    // Replaced, not added to.
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("ancien\n") == 7);
    old.close();
    f.recorder.portOpened(1, "/dev/pts/3");
    f.receiveStatuses(2);

    TrafficLog log(f.recorder);
    QVERIFY(log.start(path));
    QVERIFY(log.isRecording());
    const std::uint64_t from = f.recorder.end();
    f.receiveStatuses(300);
    f.recorder.portClosed();
    QByteArray expected = csv::header();
    for (std::uint64_t n = from; n < f.recorder.end(); ++n)
        expected += csv::row(f.recorder, n);
    // Written out without waiting for the end.
    QTRY_COMPARE(contents(path), expected);

    log.stop();
    QVERIFY(!log.isRecording());
    f.receiveStatuses(1);
    QCOMPARE(contents(path), expected);

#ifdef Q_OS_UNIX
    // A named pipe would hold the program until something read it.
    const QString fifo = dir.filePath(QStringLiteral("tube"));
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QString error;
    QVERIFY(!log.start(fifo, &error));
    QVERIFY2(error.contains(QStringLiteral("pas un fichier ordinaire")), qPrintable(error));
    QVERIFY(!log.isRecording());
#endif
}

void TestTrafficModel::continuousRecordingStopsOnceWhenWritingFails()
{
    Fixture f;
    TrafficLog log(f.recorder);
    QSignalSpy failed(&log, &TrafficLog::failed);
    QVERIFY(failed.isValid());
    // Room for the header and a few rows.
    QVERIFY(log.start(std::make_unique<FillingDevice>(csv::header().size() + 300),
                      QStringLiteral("plein.csv")));
    f.receiveStatuses(10);
    QVERIFY(failed.wait());
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().first().toString(),
             QStringLiteral("Il n'y a plus de place sur le périphérique"));
    QVERIFY(!log.isRecording());

    // The recording is over; the recorder goes on.
    f.receiveStatuses(5000);
    QCOMPARE(f.recorder.counters().received, 5010LL);
    log.stop();
    QCOMPARE(failed.size(), 1);
}

QTEST_MAIN(TestTrafficModel)
#include "tst_trafficmodel.moc"
