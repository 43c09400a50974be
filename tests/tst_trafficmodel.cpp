#include "protocol/frame.h"
#include "protocol/trafficrecorder.h"
#include "line/trafficcsv.h"
#include "line/trafficlog.h"
#include "line/trafficsearch.h"
#include "protocol/trafficclassifier.h"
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

// Plays a stream written as words: "+N" moves the clock N ms on, "r010569"
// and "s020069" are a frame received and sent, "dq31" and "dr0f05" bytes
// dropped (the line went quiet, the framing realigned), "open", "close" and
// "lost" the port's events.
void play(Fixture &f, const QString &stream)
{
    for (const QString &word : stream.split(u' ', Qt::SkipEmptyParts)) {
        const auto hex = [&word](int from) {
            const QByteArray bytes = QByteArray::fromHex(word.mid(from).toLatin1());
            return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
        };
        const auto frameOf = [&hex] {
            const std::vector<std::uint8_t> bytes = hex(1);
            return frame::Bytes{bytes.at(0), bytes.at(1), bytes.at(2)};
        };
        if (word.startsWith(u'+'))
            f.now += word.mid(1).toInt();
        else if (word.startsWith(u'r'))
            f.recorder.frameReceived(frameOf());
        else if (word.startsWith(u's'))
            f.recorder.frameSent(frameOf());
        else if (word.startsWith(QStringLiteral("dq")))
            f.recorder.bytesDropped(hex(2), DropReason::QuietLine);
        else if (word.startsWith(QStringLiteral("dr")))
            f.recorder.bytesDropped(hex(2), DropReason::Realigned);
        else if (word == QStringLiteral("open"))
            f.recorder.portOpened(1, "/dev/ttyUSB0");
        else if (word == QStringLiteral("close"))
            f.recorder.portClosed();
        else if (word == QStringLiteral("lost"))
            f.recorder.portLost("débranché");
        else
            QFAIL(qPrintable(QStringLiteral("no such step: ") + word));
    }
}

// A class as one letter: '.' nothing to see, 'c' a change, and the
// anomalies: 'D' dropped, 'R' realigned, 'U' unknown shape, 'O' another
// unit, 'N' no answer, 'G' gap, 'L' port lost; '?' not settled yet.
QChar letterOf(const TrafficClass &what)
{
    switch (what.anomaly) {
    case Anomaly::None:
        return what.change ? u'c' : u'.';
    case Anomaly::Dropped:
        return u'D';
    case Anomaly::Realigned:
        return u'R';
    case Anomaly::UnknownShape:
        return u'U';
    case Anomaly::OtherUnit:
        return u'O';
    case Anomaly::Unanswered:
        return u'N';
    case Anomaly::Gap:
        return u'G';
    case Anomaly::PortLost:
        return u'L';
    }
    return u'!';
}

// Nine statuses 10 ms apart: the line streams.
QString streaming(const QString &status = QStringLiteral("r010069"))
{
    return (status + QStringLiteral(" +10 ")).repeated(9);
}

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
    void rowsAreClassedAndFiltered_data();
    void rowsAreClassedAndFiltered();
    void classesFollowTheRecorderAcrossWrapsAndConnections();
    void filterKeepsPauseAndClear();
    void clearIsUndoneOnceWhileTheRowsAreHeld();
    void anomaliesAreFoundBothWays();
    void searchFindsBytesAndWords_data();
    void searchFindsBytesAndWords();
    void timeOfDayLeadsToItsRow();
    void stopAtAnomalyFreezesAndLosesNothing_data();
    void stopAtAnomalyFreezesAndLosesNothing();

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

    QVERIFY(text.startsWith("\xEF\xBB\xBF" "Date et heure;Temps (ms);Sens;Octets;Signification;"
                            "Date et heure (tableur)\r\n"));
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
        {"Date et heure", "Temps (ms)", "Sens", "Octets", "Signification", "Date et heure (tableur)"},
        {"2026-12-16T14:03:07.250+01:00", "0", "", "",
         "port COM 3 ouvert\u00A0: /dev/ttyUSB0, 9600 bauds 8N1", "16/12/2026 14:03:07"},
        {"2026-12-16T14:03:07.262+01:00", "12", "reçue", "01 05 69", "état unité 0\u00A0: entrées 1, 3",
         "16/12/2026 14:03:07"},
        {"2026-12-16T14:03:07.512+01:00", "262", "", "31",
         "1 octet perdu\u00A0: trame inachevée, la ligne s'est tue", "16/12/2026 14:03:07"},
        {"2026-12-16T14:03:07.512+01:00", "262", "envoyée", "0a 22 69",
         "sorties unité 0\u00A0: 2, 6, None", "16/12/2026 14:03:07"},
        {"2026-12-16T14:03:07.512+01:00", "262", "", "",
         "port COM 3 perdu\u00A0: erreur «\u00A0E/S\u00A0»\u202F; le \"câble\"\nretiré",
         "16/12/2026 14:03:07"},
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

void TestTrafficModel::rowsAreClassedAndFiltered_data()
{
    QTest::addColumn<QString>("stream");
    QTest::addColumn<QString>("classes");

    QTest::newRow("the first status, then changes of inputs only")
        << "r010069 r010069 r010169 r010169 r010069" << "c.c.c";
    QTest::newRow("a request answered at once; the same outputs again are no change")
        << "s020169 +10 r000069 s020169 +20 r000069 +100 s020169" << "c....";
    QTest::newRow("answered at 100 ms, not at 101")
        << "r000069 +100 s020069 +5 r000069 +101 s020169" << ".cNc";
    QTest::newRow("no answer, told by the next entry")
        << "r000069 +150 r010069" << "Nc";
    QTest::newRow("no answer, told by the clock on a quiet line")
        << "r000069 +101" << "N";
    QTest::newRow("a request whose time runs yet holds the rows after it")
        << "r000069 +50 r010069" << "??";
    QTest::newRow("two requests, one answer: the second waits")
        << "r000069 r000069 s020069 +200" << ".Nc";
    QTest::newRow("other units and addresses that name none")
        << "r110169 r100069 r310169 r800069 r010169" << "OOOOc";
    QTest::newRow("frames of no known shape; the panel's own echoed is known")
        << "r000769 r050069 r0a0168 r020069 r0a0169" << "UUU..";
    QTest::newRow("bytes dropped, a long run in several entries")
        << "dq31 dr0f dr0102030405" << "DRRR";
    QTest::newRow("a gap on a streaming line")
        << streaming() + "+140 r010069 +10 r010069" << "c........G.";
    QTest::newRow("no gap before the line streams")
        << QString("r010069 +10 ").repeated(8) + "+400 r010069" << "c........";
    QTest::newRow("a slow stream's gap is four of its intervals")
        << QString("r010069 +200 ").repeated(9) + "+600 r010069 " + QString("r010069 +200 ").repeated(8) + "+801 r010069"
        << "c........." + QString(".").repeated(8) + "G";
    QTest::newRow("after a gap the line streams again before the next one")
        << streaming() + "+200 r010069 +10 r010069 +300 r010069" << "c........G..";
    QTest::newRow("a frame's own fault comes before the gap")
        << streaming() + "+200 r050069" << "c........U";
    QTest::newRow("the port's events; a new connection compares afresh")
        << "open r010169 close +10 open r010169 lost" << "ccL";
    QTest::newRow("a request the port closed on is no anomaly")
        << "r000069 close +500" << ".c";
}

void TestTrafficModel::rowsAreClassedAndFiltered()
{
    QFETCH(QString, stream);
    QFETCH(QString, classes);

    Fixture f;
    play(f, stream);
    TrafficClassifier classifier(f.recorder);
    classifier.update();
    QString seen;
    for (std::uint64_t n = f.recorder.first(); n < f.recorder.end(); ++n)
        seen += n >= classifier.settledEnd() ? QChar(u'?') : letterOf(classifier.classOf(n));
    QCOMPARE(seen, classes);

    // Each view shows the settled entries of its kind, in order; all of
    // them, settled or not, when every frame is shown.
    f.model.refresh();
    const auto shown = [&f] {
        QString letters;
        for (int row = 0; row < f.model.rowCount(); ++row)
            letters += letterOf(f.model.classAt(row));
        return letters;
    };
    const QString settled = QString(seen).remove(u'?');
    QCOMPARE(f.model.rowCount(), classes.size());
    QCOMPARE(shown().left(settled.size()), settled);
    f.model.setFilter(TrafficModel::Filter::ChangesAndAnomalies);
    QCOMPARE(shown(), QString(settled).remove(u'.'));
    f.model.setFilter(TrafficModel::Filter::AnomaliesOnly);
    QCOMPARE(shown(), QString(settled).remove(u'.').remove(u'c'));
    // What is counted is everything, whatever is shown.
    long long received = 0;
    for (std::uint64_t n = f.recorder.first(); n < f.recorder.end(); ++n)
        received += f.recorder.at(n).kind == TrafficEntry::Kind::Received ? 1 : 0;
    QCOMPARE(f.recorder.counters().received, received);
}

void TestTrafficModel::classesFollowTheRecorderAcrossWrapsAndConnections()
{
    std::int64_t now = 0;
    TrafficRecorder recorder([&now] { return now; }, 10);
    TrafficClassifier classifier(recorder);
    // More than the recorder holds between two looks: the first status seen
    // is a change again, there being nothing left to compare it with.
    for (int i = 0; i < 25; ++i)
        recorder.frameReceived({0x01, 0x04, 0x69});
    classifier.update();
    QVERIFY(classifier.classOf(recorder.first()).change);
    QVERIFY(!classifier.classOf(recorder.first() + 1).change);
    QCOMPARE(classifier.settledEnd(), recorder.end());
    // An entry the recorder let go of has no class.
    QVERIFY(!classifier.classOf(recorder.first() - 1).change);

    // A request waiting for its answer when a new connection starts: the
    // new connection's times start again, and do not settle it.
    recorder.frameReceived({0x00, 0x00, 0x69});
    classifier.update();
    QCOMPARE(classifier.settledEnd(), recorder.end() - 1);
    now = 5;
    recorder.restart();
    recorder.frameReceived({0x01, 0x04, 0x69});
    now = 1000;
    classifier.update();
    QCOMPARE(classifier.settledEnd(), recorder.end());
    QVERIFY(classifier.classOf(recorder.first()).change);
}

void TestTrafficModel::filterKeepsPauseAndClear()
{
    Fixture f;
    play(f, "r010069 r010069 dq31 r010169");
    f.model.refresh();
    f.model.clear();
    play(f, "r010169 r010269 r010269");
    f.model.refresh();
    f.model.setPaused(true);
    play(f, "dr05 r010369");
    f.model.refresh();
    QCOMPARE(f.model.rowCount(), 3);
    // Changes and anomalies among the same rows: those before the clear stay
    // away, those the pause holds back stay back.
    f.model.setFilter(TrafficModel::Filter::ChangesAndAnomalies);
    QCOMPARE(f.model.rowCount(), 1);
    QCOMPARE(f.model.cellText(0, TrafficModel::Bytes), QStringLiteral("01 02 69"));
    f.model.setPaused(false);
    QCOMPARE(f.model.rowCount(), 3);
    QCOMPARE(f.model.cellText(1, TrafficModel::Bytes), QStringLiteral("05"));
    f.model.setFilter(TrafficModel::Filter::All);
    QCOMPARE(f.model.rowCount(), 5);

    // Full, the filtered rows leave with their entries.
    f.model.setFilter(TrafficModel::Filter::AnomaliesOnly);
    QCOMPARE(f.model.rowCount(), 1);
    f.receiveStatuses(static_cast<int>(TrafficRecorder::DefaultCapacity));
    play(f, "dq07");
    f.model.refresh();
    QCOMPARE(f.model.rowCount(), 1);
    QCOMPARE(f.model.cellText(0, TrafficModel::Bytes), QStringLiteral("07"));
    QCOMPARE(f.model.rowOf(f.recorder.end() - 1), 0);
    QCOMPARE(f.model.rowOf(f.recorder.end() - 2), -1);
}

void TestTrafficModel::clearIsUndoneOnceWhileTheRowsAreHeld()
{
    std::int64_t now = 0;
    TrafficRecorder recorder([&now] { return now; }, 10);
    TrafficModel model(recorder);
    QVERIFY(!model.canUndoClear());
    for (int i = 0; i < 6; ++i)
        recorder.frameReceived({0x01, static_cast<std::uint8_t>(i), 0x69});
    model.refresh();
    model.clear();
    QCOMPARE(model.rowCount(), 0);
    for (int i = 6; i < 9; ++i)
        recorder.frameReceived({0x01, static_cast<std::uint8_t>(i), 0x69});
    model.refresh();
    QCOMPARE(model.rowCount(), 3);
    // Back come the rows cleared, before those that came since, once.
    QVERIFY(model.canUndoClear());
    model.undoClear();
    QCOMPARE(model.rowCount(), 9);
    QCOMPARE(model.cellText(0, TrafficModel::Bytes), QStringLiteral("01 00 69"));
    QVERIFY(!model.canUndoClear());

    // Rows the recorder let go of since do not come back; once all of them
    // are gone, there is nothing to undo.
    model.clear();
    for (int i = 9; i < 15; ++i)
        recorder.frameReceived({0x01, static_cast<std::uint8_t>(i), 0x69});
    model.refresh();
    QVERIFY(model.canUndoClear());
    model.undoClear();
    QCOMPARE(model.rowCount(), 10);
    QCOMPARE(model.cellText(0, TrafficModel::Bytes), QStringLiteral("01 05 69"));
    model.clear();
    for (int i = 15; i < 25; ++i)
        recorder.frameReceived({0x01, static_cast<std::uint8_t>(i), 0x69});
    model.refresh();
    QVERIFY(!model.canUndoClear());
    model.undoClear();
    QCOMPARE(model.rowCount(), 10);
    QCOMPARE(model.cellText(0, TrafficModel::Bytes), QStringLiteral("01 0f 69"));
}

void TestTrafficModel::anomaliesAreFoundBothWays()
{
    Fixture f;
    play(f, "r010069 dq31 r010069 r010169 r110069 r010169 r000069 +150 r010169");
    f.model.refresh();
    // Rows 1 (dropped), 4 (unit 1), 6 (no answer).
    QCOMPARE(f.model.nextAnomaly(-1, true), 1);
    QCOMPARE(f.model.nextAnomaly(1, true), 4);
    QCOMPARE(f.model.nextAnomaly(4, true), 6);
    QCOMPARE(f.model.nextAnomaly(6, true), -1);
    QCOMPARE(f.model.nextAnomaly(f.model.rowCount(), false), 6);
    QCOMPARE(f.model.nextAnomaly(4, false), 1);
    QCOMPARE(f.model.nextAnomaly(1, false), -1);
    QCOMPARE(f.model.anomalyCount(), 3);
    QCOMPARE(f.model.anomaliesBefore(6), 2);
    // What makes the request an anomaly is said in its row.
    QCOMPARE(f.model.cellText(6, TrafficModel::Meaning),
             QStringLiteral("demande unité 0 — sans réponse dans les 100\u00A0ms"));
    QVERIFY(f.model.data(f.model.index(6, 0), Qt::ForegroundRole).isValid());
    QVERIFY(!f.model.data(f.model.index(5, 0), Qt::ForegroundRole).isValid());

    // Among the changes: the first status, the drop, the new inputs, unit
    // 1, the request.
    f.model.setFilter(TrafficModel::Filter::ChangesAndAnomalies);
    QCOMPARE(f.model.rowCount(), 5);
    QCOMPARE(f.model.nextAnomaly(-1, true), 1);
    QCOMPARE(f.model.nextAnomaly(1, true), 3);
    QCOMPARE(f.model.anomaliesBefore(4), 2);
}

void TestTrafficModel::searchFindsBytesAndWords_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("from");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<int>("found");

    // Rows: 0 état 01 05, 1 demande, 2 sorties 02 05, 3 dropped 01 05,
    // 4 état 01 00, 5 état unité 1, 6 demande unanswered.
    QTest::newRow("bytes, from the top") << "01 05" << -1 << true << 0;
    QTest::newRow("bytes, the next one, dropped bytes too") << "01 05" << 0 << true << 3;
    QTest::newRow("bytes, round the end") << "01 05" << 3 << true << 0;
    QTest::newRow("bytes, backward") << "01 05" << 3 << false << 0;
    QTest::newRow("bytes, backward round the start") << "0105" << 0 << false << 3;
    QTest::newRow("bytes across a frame") << "05 69" << 0 << true << 2;
    QTest::newRow("one byte in hex with its prefix") << "0x11" << -1 << true << 5;
    QTest::newRow("words, without case or accents") << "ETAT  unite 1" << -1 << true << 5;
    QTest::newRow("words as they stand, any spaces") << "unité 0 : entrées 1, 3" << 2 << true << 0;
    QTest::newRow("words, not in another order") << "entrées unité" << -1 << true << -1;
    QTest::newRow("the direction is a word") << "envoyee" << -1 << true << 2;
    QTest::newRow("an anomaly's own words") << "sans réponse" << -1 << true << 6;
    QTest::newRow("only the row itself matches") << "sorties" << 2 << true << 2;
    QTest::newRow("nothing matches") << "01 06" << -1 << true << -1;
    QTest::newRow("nothing to look for") << "  " << -1 << true << -1;
}

void TestTrafficModel::searchFindsBytesAndWords()
{
    QFETCH(QString, query);
    QFETCH(int, from);
    QFETCH(bool, forward);
    QFETCH(int, found);

    Fixture f;
    play(f, "r010569 r000069 s020569 dq0105 r010069 r110069 r000069 +200");
    f.model.refresh();
    QCOMPARE(f.model.find(TrafficSearch(query), from, forward), found);
}

void TestTrafficModel::timeOfDayLeadsToItsRow()
{
    if (!frenchTime())
        QSKIP("the time zone cannot be set for this test here");
    QCOMPARE(parseTimeOfDay(QStringLiteral("14:03")), std::optional<int>(50'580'000));
    QCOMPARE(parseTimeOfDay(QStringLiteral(" 14h03 ")), std::optional<int>(50'580'000));
    QCOMPARE(parseTimeOfDay(QStringLiteral("14:03:07,25")), std::optional<int>(50'587'250));
    QCOMPARE(parseTimeOfDay(QStringLiteral("14:03:07.250")), std::optional<int>(50'587'250));
    for (const char *wrong : {"", "14", "24:00", "14:60", "14:03:07.2500", "demain"})
        QVERIFY2(!parseTimeOfDay(QString::fromLatin1(wrong)), wrong);

    // From 23:59:59.000 to 00:00:01.000 the next day, local time.
    Fixture f;
    f.wall = 1'797'461'999'000;
    f.recorder.restart();
    play(f, "r010069 +500 r010169 +500 r010269 +500 r010369 +500 r010469");
    f.model.refresh();
    QCOMPARE(f.model.cellText(0, TrafficModel::Clock), QStringLiteral("23:59:59.000"));
    const auto rowAt = [&f](const char *time) {
        const int ms = parseTimeOfDay(QString::fromLatin1(time)).value();
        return f.model.rowAtOrAfterTime(
            momentOf(ms, f.model.wallTimeAt(0), f.model.wallTimeAt(f.model.rowCount() - 1)));
    };
    QCOMPARE(rowAt("23:59:59.500"), 1);
    QCOMPARE(rowAt("23:59:59.501"), 2);
    // After midnight: the next day's, not the first day's.
    QCOMPARE(rowAt("00:00:00.500"), 3);
    QCOMPARE(rowAt("00:00:01"), 4);
    // Before the first row, and after the last.
    QCOMPARE(rowAt("12:00"), 0);
    QCOMPARE(rowAt("00:00:02"), 5);
}

void TestTrafficModel::stopAtAnomalyFreezesAndLosesNothing_data()
{
    QTest::addColumn<int>("filter");
    QTest::newRow("every frame shown") << static_cast<int>(TrafficModel::Filter::All);
    QTest::newRow("changes and anomalies") << static_cast<int>(TrafficModel::Filter::ChangesAndAnomalies);
}

void TestTrafficModel::stopAtAnomalyFreezesAndLosesNothing()
{
    QFETCH(int, filter);

    Fixture f;
    f.model.setFilter(static_cast<TrafficModel::Filter>(filter));
    QSignalSpy stopped(&f.model, &TrafficModel::stoppedAtAnomaly);
    QVERIFY(stopped.isValid());
    // An anomaly already there does not trip it.
    play(f, "r010069 dq31 r010169");
    f.model.refresh();
    f.model.setStopAtAnomaly(true);
    const int before = f.model.rowCount();
    play(f, "r010269 r000069 +150 r010369 r010469 dr05 r010569");
    TrafficLog log(f.recorder);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("continu.csv"));
    QVERIFY(log.start(path));
    f.model.refresh();

    // The rows stop at the unanswered request, which is the last shown.
    QCOMPARE(stopped.size(), 1);
    const int row = stopped.first().first().toInt();
    QCOMPARE(row, f.model.rowCount() - 1);
    QCOMPARE(row, before + 1);
    QCOMPARE(f.model.cellText(row, TrafficModel::Bytes), QStringLiteral("00 00 69"));
    QVERIFY(f.model.isPaused());
    QVERIFY(!f.model.stopsAtAnomaly());

    // Underneath, everything goes on: counters, recording, the rows to come.
    f.receiveStatuses(500, 0x10);
    f.model.refresh();
    QCOMPARE(f.model.rowCount(), row + 1);
    QCOMPARE(f.recorder.counters().received, 507LL);
    QCOMPARE(stopped.size(), 1);
    log.stop();
    QCOMPARE(contents(path).count("\r\n"), 1 + 500);
    f.model.setPaused(false);
    // Every status after it a change: the same rows either way.
    QCOMPARE(f.model.rowCount(), before + 6 + 500);
    QCOMPARE(stopped.size(), 1);
}

QTEST_MAIN(TestTrafficModel)
#include "tst_trafficmodel.moc"
