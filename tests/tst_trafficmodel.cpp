#include "protocol/frame.h"
#include "protocol/trafficrecorder.h"
#include "ui/trafficmodel.h"

#include <QSignalSpy>
#include <QTest>

#include <cstdint>

using namespace orvix9;

// The recorder and the monitor's rows, on a clock the test moves by hand.
namespace {

struct Fixture
{
    std::int64_t now = 5000;
    TrafficRecorder recorder{[this] { return now; }};
    TrafficModel model{recorder};

    QStringList row(int r) const { return model.rowCells(r); }
    // Status frames of unit 0 told apart by their input mask.
    void receiveStatuses(int count, int firstMask = 0)
    {
        for (int i = 0; i < count; ++i)
            recorder.frameReceived(
                frame::statusFrame(0x00, static_cast<std::uint8_t>((firstMask + i) & 0xFF)));
    }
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
    f.recorder.bytesDropped(2, DropReason::QuietLine);
    f.recorder.frameReceived({0x01, 0x05, 0x69});
    // Nothing shows until the display catches up, then all of it at once.
    QCOMPARE(f.model.rowCount(), 0);
    f.model.refresh();
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(f.model.rowCount(), 4);

    QCOMPARE(f.row(0), (QStringList{"12", "reçue", "00 00 69", "demande unité 0"}));
    QCOMPARE(f.row(1), (QStringList{"12", "envoyée", "02 22 69", "sorties unité 0\u00A0: 2, 6"}));
    QCOMPARE(f.row(2), (QStringList{"262", "reçue", "",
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
    QCOMPARE(f.row(0).at(TrafficModel::Bytes), QStringLiteral("01 07 69"));
    const int newest = capacity + 6;
    QCOMPARE(f.row(capacity - 1).at(TrafficModel::Bytes),
             QStringLiteral("01 %1 69").arg(newest & 0xFF, 2, 16, QLatin1Char('0')));

    // Full, the rows move on as the entries do.
    f.receiveStatuses(3, 0x40);
    f.model.refresh();
    QCOMPARE(f.model.rowCount(), capacity);
    QCOMPARE(f.row(0).at(TrafficModel::Bytes), QStringLiteral("01 0a 69"));
    QCOMPARE(f.row(capacity - 1).at(TrafficModel::Bytes), QStringLiteral("01 42 69"));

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
    f.recorder.bytesDropped(2, DropReason::QuietLine);
    f.recorder.bytesDropped(1, DropReason::Realigned);
    f.now += 1000;

    const TrafficRecorder::Counters &counters = f.recorder.counters();
    QCOMPARE(counters.received, 1LL);
    QCOMPARE(counters.sent, 2LL);
    QCOMPARE(counters.droppedBytes, 3LL);
    QCOMPARE(counters.lastReceived.value_or(-1), std::int64_t{40});
    QCOMPARE(f.recorder.elapsed() - *counters.lastReceived, std::int64_t{1060});

    // More than one entry holds is counted whole and shown in as many rows.
    f.recorder.bytesDropped(70'000, DropReason::Realigned);
    QCOMPARE(counters.droppedBytes, 70'003LL);
    f.model.refresh();
    QCOMPARE(f.model.rowCount(), 7);
    QCOMPARE(f.row(5).last(), QStringLiteral("65535 octets perdus\u00A0: réalignement sur les trames"));
    QCOMPARE(f.row(6).last(), QStringLiteral("4465 octets perdus\u00A0: réalignement sur les trames"));
}

void TestTrafficModel::newConnectionStartsAfresh()
{
    Fixture f;
    f.receiveStatuses(3);
    f.recorder.bytesDropped(1, DropReason::QuietLine);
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
    QCOMPARE(f.row(0).at(TrafficModel::Bytes), QStringLiteral("01 05 69"));
    f.model.setPaused(false);
    QCOMPARE(f.model.rowCount(), static_cast<int>(TrafficRecorder::DefaultCapacity));

    f.model.clear();
    QCOMPARE(f.model.rowCount(), 0);
    f.receiveStatuses(2, 0x21);
    f.model.refresh();
    QCOMPARE(f.model.rowCount(), 2);
    QCOMPARE(f.row(0).at(TrafficModel::Bytes), QStringLiteral("01 21 69"));
    QCOMPARE(f.recorder.counters().received, 100'012LL);
}

QTEST_MAIN(TestTrafficModel)
#include "tst_trafficmodel.moc"
