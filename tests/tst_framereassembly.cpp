#include "protocol/framereassembler.h"
#include "support/bytes.h"

#include <QTest>

#include <optional>

using namespace orvix9;

namespace {

constexpr int Gap = int(FrameReassembler::ResyncGap.count());
constexpr int Window = FrameReassembler::RealignWindow;

// The frame cutter as the panel uses it, with a clock and a line the test
// moves, and what came out of it.
struct Cutter
{
    std::int64_t now = 1000;
    // Arrived from the line, not read yet.
    std::int64_t waiting = 0;
    QByteArray frames;
    QList<int> quietDrops;
    QList<int> realignDrops;
    FrameReassembler reassembler{[this] { return now; },
                                 [this](std::span<const std::uint8_t> bytes, DropReason reason) {
                                     (reason == DropReason::QuietLine ? quietDrops : realignDrops)
                                         << static_cast<int>(bytes.size());
                                 },
                                 [this] { return waiting; }, frame::hasKnownShape};

    void feed(const QByteArray &block)
    {
        reassembler.feed(std::span(reinterpret_cast<const std::uint8_t *>(block.constData()),
                                   static_cast<std::size_t>(block.size())),
                         [this](const frame::Bytes &bytes) {
                             for (std::uint8_t b : bytes)
                                 frames += static_cast<char>(b);
                             return true;
                         });
    }
    // Every byte is in a frame handed on, dropped, or held for the next read.
    qsizetype accountedFor() const
    {
        qsizetype n = frames.size() + reassembler.pendingCount();
        for (int count : quietDrops + realignDrops)
            n += count;
        return n;
    }
};

QByteArray statuses(std::initializer_list<int> masks, int header = 0x01)
{
    QByteArray out;
    for (int mask : masks)
        out += bytes({header, mask, 0x69});
    return out;
}

const QByteArray Request = bytes({0x00, 0x00, 0x69});

} // namespace

class TestFrameReassembly : public QObject
{
    Q_OBJECT

private slots:
    void fragmentIsDroppedOnlyWhenTheLineIsQuiet_data();
    void fragmentIsDroppedOnlyWhenTheLineIsQuiet();
    void readerWithoutAViewOfTheLineGoesByAge();
    void framingRealignsWhileTheDeviceTalks_data();
    void framingRealignsWhileTheDeviceTalks();
    void framingComesBackAfterASlipForEveryUnitAndMask_data();
    void framingComesBackAfterASlipForEveryUnitAndMask();
    void wellFormedFramesNeverMoveACleanStream_data();
    void wellFormedFramesNeverMoveACleanStream();
    void panelsOwnFramesNeverMoveACleanStream_data();
    void panelsOwnFramesNeverMoveACleanStream();
};

void TestFrameReassembly::fragmentIsDroppedOnlyWhenTheLineIsQuiet_data()
{
    QTest::addColumn<int>("elapsedMs");           // after the fragment was read
    QTest::addColumn<std::optional<int>>("look"); // bytes waiting when the line is looked at
    QTest::addColumn<QByteArray>("frames");
    QTest::addColumn<int>("dropped");

    // The device sends 01 05, then 69 01 02 69. Framing afresh would cut the
    // second read into 69 01 02 and hold 69.
    const QByteArray whole = bytes({0x01, 0x05, 0x69, 0x01, 0x02, 0x69});
    const QByteArray afresh = bytes({0x69, 0x01, 0x02});

    // The program was held up; the rest of the frame came in time and waits.
    QTest::newRow("late, not looked at") << Gap + 50 << std::optional<int>() << whole << 0;
    QTest::newRow("late, rest waiting") << Gap + 50 << std::optional<int>(1) << whole << 0;
    QTest::newRow("late, a long backlog waiting")
        << 10 * Gap << std::optional<int>(4096) << whole << 0;
    // Nothing waiting, but the gap has not passed.
    QTest::newRow("looked at soon") << 20 << std::optional<int>(0) << whole << 0;
    QTest::newRow("looked at, at the gap") << Gap << std::optional<int>(0) << whole << 0;
    // The line really was quiet: framing starts afresh on the next bytes.
    QTest::newRow("quiet past the gap") << Gap + 1 << std::optional<int>(0) << afresh << 2;
    QTest::newRow("quiet long past the gap") << 100 * Gap << std::optional<int>(0) << afresh << 2;
}

void TestFrameReassembly::fragmentIsDroppedOnlyWhenTheLineIsQuiet()
{
    QFETCH(int, elapsedMs);
    QFETCH(std::optional<int>, look);
    QFETCH(QByteArray, frames);
    QFETCH(int, dropped);

    Cutter c;
    c.feed(bytes({0x01, 0x05}));
    c.now += elapsedMs;
    if (look) {
        c.waiting = *look;
        const auto again = c.reassembler.checkQuiet();
        // While a fragment is held, whoever looks is told when to look again.
        QCOMPARE(again.has_value(), c.reassembler.pendingCount() > 0);
        c.waiting = 0;
    }
    c.feed(bytes({0x69, 0x01, 0x02, 0x69}));
    QCOMPARE(c.frames, frames);
    QCOMPARE(c.quietDrops, dropped ? QList<int>{dropped} : QList<int>{});
    QVERIFY(c.realignDrops.isEmpty());
    QCOMPARE(c.accountedFor(), 6);
}

void TestFrameReassembly::readerWithoutAViewOfTheLineGoesByAge()
{
    // The simulator's case: it reads everything itself, at once.
    QList<int> drops;
    std::int64_t now = 0;
    FrameReassembler reassembler([&now] { return now; },
                                 [&drops](std::span<const std::uint8_t> bytes, DropReason) {
                                     drops << static_cast<int>(bytes.size());
                                 });
    const std::uint8_t one[] = {0x01};
    reassembler.feed(one, [](const frame::Bytes &) { return true; });
    now += Gap;
    reassembler.feed(one, [](const frame::Bytes &) { return true; });
    QVERIFY(drops.isEmpty());
    now += Gap + 1;
    reassembler.feed(one, [](const frame::Bytes &) { return true; });
    QCOMPARE(drops, QList<int>{2});
    QCOMPARE(reassembler.pendingCount(), 1);
}

void TestFrameReassembly::framingRealignsWhileTheDeviceTalks_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QList<int>>("realigned"); // bytes dropped by each move
    QTest::addColumn<int>("framesHanded");
    QTest::addColumn<QByteArray>("tail"); // the last frames handed on

    // Masks whose bytes never read as a header that makes sense.
    const QByteArray ten = statuses({0x02, 0x04, 0x06, 0x08, 0x0A, 0x0C, 0x0E, 0x12, 0x14, 0x16});
    const QByteArray lastFive = ten.right(15);

    // A stray byte: the next frames read 05 01 02, then 69 01 xx, none of
    // which makes sense; a window of them and the framing moves one byte on.
    QTest::newRow("stray byte before statuses")
        << bytes({0x05}) + ten << QList<int>{1} << 10 << lastFive;
    // The first slipped frame, 01 01 02, happens to make sense: the window
    // starts after it.
    QTest::newRow("stray byte that reads as a status")
        << bytes({0x01}) + ten << QList<int>{1} << 10 << ten.right(3 * (10 - Window));
    // A lost byte slips the other way: two bytes on.
    QByteArray lost = ten;
    lost.remove(5, 1);
    QTest::newRow("lost byte") << lost << QList<int>{2} << 2 + (Window - 1) + (10 - 2 - Window)
                               << ten.right(3 * (10 - 2 - Window));
    // Requests make sense too, as do other units' statuses.
    QByteArray mixed;
    for (int i = 0; i < 4; ++i)
        mixed += Request + statuses({0x22, 0x24}, 0x41);
    QTest::newRow("stray byte among requests and unit 3's statuses")
        << bytes({0x69}) + mixed << QList<int>{1} << 12 << mixed.right(3 * 6);

    // Never moved: a stream that makes sense, and noise that makes sense in
    // no alignment (frames the panel does not know, 05 00 69, read 00 69 05
    // and 69 05 00 one and two bytes on).
    QTest::newRow("clean stream") << ten + Request + statuses({0x01, 0x11, 0x81}) + ten
                                  << QList<int>{} << 24 << lastFive;
    QTest::newRow("frames the panel does not know")
        << bytes({0x05, 0x00, 0x69}).repeated(12) << QList<int>{} << 12
        << bytes({0x05, 0x00, 0x69});
    QTest::newRow("noise") << QByteArray(36, char(0x69)) << QList<int>{} << 12
                           << bytes({0x69, 0x69, 0x69});

    // A frame the panel does not know among the slipped statuses: the move
    // waits for a window whose frames, one byte on, all make sense.
    const QByteArray before = statuses({0x02, 0x04, 0x06});
    const QByteArray after = statuses({0x08, 0x0A, 0x0C, 0x0E, 0x12, 0x14, 0x16, 0x18});
    QTest::newRow("unknown frame inside the window")
        << bytes({0x05}) + before + bytes({0x07, 0x00, 0x69}) + after << QList<int>{1} << 12
        << after.right(3 * (8 - Window));
}

void TestFrameReassembly::framingRealignsWhileTheDeviceTalks()
{
    QFETCH(QByteArray, stream);
    QFETCH(QList<int>, realigned);
    QFETCH(int, framesHanded);
    QFETCH(QByteArray, tail);

    // However the stream is cut into reads.
    for (const int size : {int(stream.size()), 1, 2, 4, 7}) {
        Cutter c;
        for (qsizetype at = 0; at < stream.size(); at += size)
            c.feed(stream.mid(at, size));
        QCOMPARE(c.realignDrops, realigned);
        QVERIFY(c.quietDrops.isEmpty());
        QCOMPARE(c.frames.size(), 3 * framesHanded);
        QVERIFY2(c.frames.endsWith(tail), qPrintable(c.frames.toHex(' ')));
        QCOMPARE(c.accountedFor(), stream.size());
    }
}

void TestFrameReassembly::framingComesBackAfterASlipForEveryUnitAndMask_data()
{
    QTest::addColumn<int>("trailer");
    QTest::addColumn<int>("slipFrame"); // frames sent whole before the slip
    QTest::addColumn<int>("within");    // frames after the slip to be right again

    // Right again within two windows, whether frames in a row have taught
    // the trailer or the first frame's gives a guess of it. Trailers that are
    // themselves a status header (01, 11, 21, 41, 81) are left out: with some
    // masks, frames one byte on are statuses that end in the trailer too.
    for (const int trailer : {0x69, 0x00, 0x10, 0x02, 0x5A, 0xFF}) {
        const QByteArray name = QByteArray::number(trailer, 16).rightJustified(2, '0');
        QTest::newRow("trailer " + name + ", learnt") << trailer << 25 << 2 * Window;
        QTest::newRow("trailer " + name + ", guessed") << trailer << 3 << 2 * Window;
    }
}

void TestFrameReassembly::framingComesBackAfterASlipForEveryUnitAndMask()
{
    QFETCH(int, trailer);
    QFETCH(int, slipFrame);
    QFETCH(int, within);

    // The device repeats one unit's status, with unit 0's request every tenth
    // frame; one byte, anywhere in a frame, is lost or slips in. A request is
    // answered again once the framing is right.
    constexpr int Frames = 50;
    for (int unit = 0; unit < 5; ++unit) {
        for (int mask = 0; mask < 256; ++mask) {
            QList<QByteArray> sent;
            for (int f = 0; f < Frames; ++f) {
                sent << (f % 10 == 9 ? bytes({0x00, 0x00, trailer})
                                     : bytes({frame::unitAddressFor(unit) | 1, mask, trailer}));
            }
            const QByteArray clean = sent.join();
            for (int at = 3 * slipFrame; at < 3 * slipFrame + 3; ++at) {
                for (const bool lost : {true, false}) {
                    QByteArray stream = clean;
                    if (lost)
                        stream.remove(at, 1);
                    else
                        stream.insert(at, char(0xA5));
                    Cutter c;
                    c.feed(stream);
                    const QByteArray before = clean.left(3 * slipFrame);
                    const QByteArray after = clean.mid(3 * (slipFrame + within));
                    const QByteArray what = QStringLiteral("unit %1, mask %2, %3 at byte %4: ")
                                                .arg(unit)
                                                .arg(mask, 2, 16, QLatin1Char('0'))
                                                .arg(lost ? "lost" : "added")
                                                .arg(at)
                                                .toLatin1() +
                                            c.frames.toHex(' ');
                    QVERIFY2(c.frames.startsWith(before), what.constData());
                    QVERIFY2(c.frames.endsWith(after), what.constData());
                    // Until the trailer is learnt, a mask that is a status
                    // header makes the frames one byte on read as a device's
                    // too (01 69 01 from 01 01 69): the framing may stop
                    // there on its way back.
                    const auto data = static_cast<std::uint8_t>(mask);
                    const bool twoReadings = slipFrame < 2 * Window && frame::isStatus(data) &&
                                             frame::unitIndexFor(frame::addressOf(data));
                    QVERIFY2(c.realignDrops.size() == 1 ||
                                 (twoReadings && c.realignDrops.size() == 2),
                             what.constData());
                    QCOMPARE(c.accountedFor(), stream.size());
                }
            }
        }
    }
}

void TestFrameReassembly::wellFormedFramesNeverMoveACleanStream_data()
{
    QTest::addColumn<QByteArray>("stream");

    // What the device said first teaches its trailer, or gives a guess of it.
    const QByteArray device = statuses({0x05, 0x05, 0x05, 0x05, 0x05});
    QByteArray taught;
    for (int i = 0; i < 2 * Window; ++i)
        taught += bytes({0x01, 0x05, 0x00});

    // Each of these, repeated, reads one byte on as a status of a unit.
    const QList<QByteArray> heartbeats{
        bytes({0x02, 0x11, 0x69}), // unit 0's outputs, given back by the adapter
        bytes({0x0A, 0x01, 0x69}), // the same with "None"
        bytes({0x00, 0x01, 0x69}), // a request with data
        bytes({0x0F, 0x11, 0x69}), // function 15
        bytes({0x31, 0x01, 0x69}), // a status of an address that names no unit
        bytes({0x05, 0x01, 0x69}), // function 5
    };
    for (const QByteArray &beat : heartbeats) {
        const QByteArray name = beat.toHex(' ');
        QTest::newRow(name + ", five after statuses") << device + beat.repeated(5) + device;
        QTest::newRow(name + ", for good") << beat.repeated(200);
        QTest::newRow(name + ", among statuses")
            << (device + beat.repeated(3)).repeated(10) + Request;
    }
    // A device whose trailer is 00, and the panel's frames given back, which
    // end in 69.
    QTest::newRow("echoes after trailer 00") << taught + bytes({0x02, 0x11, 0x69}).repeated(40);
    QTest::newRow("heartbeat with trailer 00") << taught + bytes({0x05, 0x01, 0x00}).repeated(40);
    QTest::newRow("heartbeat with trailer 00 from the start")
        << bytes({0x05, 0x01, 0x00}).repeated(40);
    // A mask of 69 reads, two bytes on, as a request with data ending in 69.
    QTest::newRow("mask 69, trailer 00") << bytes({0x01, 0x69, 0x00}).repeated(40);
    // Every function from 2 to 15, data that is a status header of each unit.
    QByteArray functions = device;
    for (int function = 2; function <= 15; ++function) {
        for (const int data : {0x01, 0x11, 0x21, 0x41, 0x81})
            functions += bytes({function, data, 0x69}).repeated(Window + 1);
    }
    QTest::newRow("functions 2 to 15") << functions;
}

void TestFrameReassembly::wellFormedFramesNeverMoveACleanStream()
{
    QFETCH(QByteArray, stream);

    for (const int size : {int(stream.size()), 1, 5}) {
        Cutter c;
        for (qsizetype at = 0; at < stream.size(); at += size)
            c.feed(stream.mid(at, size));
        QVERIFY(c.realignDrops.isEmpty());
        QCOMPARE(c.frames, stream);
    }
}

void TestFrameReassembly::panelsOwnFramesNeverMoveACleanStream_data()
{
    QTest::addColumn<int>("before"); // the device's frames before the first burst
    QTest::addColumn<bool>("none");  // the "None" box checked

    // Whether the device's trailer is learnt yet, or still guessed from the
    // first frame.
    for (const int before : {2 * Window, 1}) {
        for (const bool none : {false, true}) {
            const QByteArray name = (before > 1 ? QByteArray("trailer learnt") : "trailer guessed") +
                                    (none ? ", \"None\" checked" : "");
            QTest::newRow(name.constData()) << before << none;
        }
    }
}

void TestFrameReassembly::panelsOwnFramesNeverMoveACleanStream()
{
    QFETCH(int, before);
    QFETCH(bool, none);

    // A half-duplex adapter gives back each frame the panel writes; the panel
    // writes a burst of them (clicks, answers) between the device's statuses,
    // and the request after each burst must still read as one. The panel's
    // frames end in 69 whatever the device's trailer.
    for (int trailer = 0; trailer < 256; ++trailer) {
        for (const int mask : {0x00, 0x01, 0x11, 0x69, 0xFF}) {
            const QByteArray device = bytes({0x01, 0x05, trailer});
            const QByteArray request = bytes({0x00, 0x00, trailer});
            QByteArray stream = device.repeated(before);
            for (int burst = 0; burst < 4; ++burst) {
                stream += bytes({none ? 0x0A : 0x02, mask, 0x69}).repeated(5) + request +
                          device.repeated(3);
            }
            for (const int size : {int(stream.size()), 1, 4}) {
                Cutter c;
                for (qsizetype at = 0; at < stream.size(); at += size)
                    c.feed(stream.mid(at, size));
                const QByteArray what = QStringLiteral("trailer %1, mask %2, reads of %3: ")
                                            .arg(trailer, 2, 16, QLatin1Char('0'))
                                            .arg(mask, 2, 16, QLatin1Char('0'))
                                            .arg(size)
                                            .toLatin1() +
                                        c.frames.toHex(' ');
                QVERIFY2(c.realignDrops.isEmpty(), what.constData());
                QVERIFY2(c.frames == stream, what.constData());
            }
        }
    }
}

QTEST_APPLESS_MAIN(TestFrameReassembly)
#include "tst_framereassembly.moc"
