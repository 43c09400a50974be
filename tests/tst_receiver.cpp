#include "protocol/frame.h"
#include "protocol/outputs.h"
#include "protocol/receiver.h"
#include "support/bytes.h"
#include "support/recordingpanel.h"

#include <QTest>

using namespace orvix9;

namespace {

// The receive path with a recording panel and line, and a clock the test moves.
struct Fixture
{
    LastFrame declarations;
    RecordingPanel panel;
    QByteArray line;
    Outputs outputs{declarations, panel, [this](std::uint8_t b) {
                        line += static_cast<char>(b);
                        return true;
                    }};
    std::int64_t now = 1000;
    // Arrived from the line, not read yet.
    std::int64_t waiting = 0;
    // How long handling one frame takes, window events included.
    std::int64_t msPerFrame = 0;
    int framesSeen = 0;
    int stopAfter = -1;
    Receiver receiver{declarations,
                      panel,
                      outputs,
                      [this] {
                          now += msPerFrame;
                          return stopAfter < 0 || framesSeen++ < stopAfter;
                      },
                      [this] { return now; },
                      [this] { return waiting; }};

    void receive(const QByteArray &block)
    {
        receiver.ReceiveBlock(std::span(reinterpret_cast<const std::uint8_t *>(block.constData()),
                                        static_cast<std::size_t>(block.size())));
    }
    int statusFramesShown() const { return panel.setInputCalls / 8; }
};

} // namespace

class TestReceiver : public QObject
{
    Q_OBJECT

private slots:
    void blockIsDispatched_data();
    void blockIsDispatched();
    void framesSurviveAnySplit_data();
    void framesSurviveAnySplit();
    void staleFragmentIsDroppedAfterQuiet_data();
    void staleFragmentIsDroppedAfterQuiet();
    void slowBlockDoesNotAgeTheFragmentAfterIt();
    void stopDropsTheRestOfTheBlock();
    void lastFrameIsKeptInDeclarations();
    void openedMidFrameComesRightForEveryTrailer_data();
    void openedMidFrameComesRightForEveryTrailer();
};

void TestReceiver::blockIsDispatched_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<QByteArray>("colours");
    QTest::addColumn<QByteArray>("sent");

    QTest::newRow("status lights all eight")
        << bytes({0x01, 0xFF, 0x00}) << QByteArray("RRRRRRRR") << QByteArray();
    QTest::newRow("second status overrides the first")
        << bytes({0x01, 0x01, 0x69, 0x01, 0x02, 0x69}) << QByteArray("bRbbbbbb") << QByteArray();
    QTest::newRow("trailer is not examined")
        << bytes({0x01, 0x05, 0xFF}) << QByteArray("RbRbbbbb") << QByteArray();
    QTest::newRow("request is answered")
        << bytes({0x00, 0x00, 0x69}) << QByteArray("........") << bytes({0x02, 0x00, 0x69});
    QTest::newRow("request, then status") << bytes({0x00, 0x00, 0x69, 0x01, 0x05, 0x69})
                                          << QByteArray("RbRbbbbb") << bytes({0x02, 0x00, 0x69});
    QTest::newRow("function 0 with data, and function 5, are noise")
        << bytes({0x00, 0x07, 0x69, 0x05, 0x00, 0x69}) << QByteArray("........") << QByteArray();
    QTest::newRow("status from an address naming no unit")
        << bytes({0x31, 0xFF, 0x69}) << QByteArray("........") << QByteArray();
    QTest::newRow("status of units 1 to 4 changes nothing")
        << bytes({0x11, 0xFF, 0x69, 0x21, 0xFF, 0x69, 0x41, 0xFF, 0x69, 0x81, 0xFF, 0x69})
        << QByteArray("........") << QByteArray();
    QTest::newRow("requests of units 1 to 4 and of no unit send nothing")
        << bytes({0x10, 0, 0x69, 0x20, 0, 0x69, 0x40, 0, 0x69, 0x80, 0, 0x69, 0x30, 0, 0x69})
        << QByteArray("........") << QByteArray();
}

void TestReceiver::blockIsDispatched()
{
    QFETCH(QByteArray, block);
    QFETCH(QByteArray, colours);
    QFETCH(QByteArray, sent);

    Fixture f;
    f.receive(block);
    QCOMPARE(f.panel.inputColours(), colours);
    QCOMPARE(f.line, sent);
}

void TestReceiver::framesSurviveAnySplit_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QList<int>>("reads"); // sizes, repeated until the stream ends
    QTest::addColumn<int>("statusFrames");
    QTest::addColumn<int>("answers");
    QTest::addColumn<QByteArray>("colours");

    const QByteArray three = bytes({0x01, 0x01, 0x69, 0x01, 0x02, 0x69, 0x01, 0x04, 0x69});
    QTest::newRow("1+1+1") << bytes({0x01, 0x05, 0x69}) << QList<int>{1} << 1 << 0
                           << QByteArray("RbRbbbbb");
    QTest::newRow("2+1") << bytes({0x01, 0x05, 0x69}) << QList<int>{2, 1} << 1 << 0
                         << QByteArray("RbRbbbbb");
    QTest::newRow("4+5") << three << QList<int>{4, 5} << 3 << 0 << QByteArray("bbRbbbbb");
    QTest::newRow("7+2") << three << QList<int>{7, 2} << 3 << 0 << QByteArray("bbRbbbbb");

    // A long mixed stream, in odd chunks that never line up with frames.
    QByteArray mixed;
    for (int i = 0; i < 1000; ++i)
        mixed += i % 2 ? bytes({0x00, 0x00, 0x69}) : bytes({0x01, i % 256, 0x69});
    mixed += bytes({0x01, 0x80, 0x69});
    QTest::newRow("long stream in odd chunks")
        << mixed << QList<int>{1, 2, 4, 5, 7, 11, 13} << 501 << 500 << QByteArray("bbbbbbbR");
    QTest::newRow("long stream in one read")
        << mixed << QList<int>{int(mixed.size())} << 501 << 500 << QByteArray("bbbbbbbR");
}

void TestReceiver::framesSurviveAnySplit()
{
    QFETCH(QByteArray, stream);
    QFETCH(QList<int>, reads);
    QFETCH(int, statusFrames);
    QFETCH(int, answers);
    QFETCH(QByteArray, colours);

    Fixture f;
    f.panel.checked[2] = true; // "Player 2": the answers carry it
    for (qsizetype at = 0, i = 0; at < stream.size(); ++i) {
        const int size = reads[i % reads.size()];
        f.receive(stream.mid(at, size));
        at += size;
        // A split costs nothing but a moment: only whole frames are handled.
        QVERIFY(f.receiver.pendingCount() <= 2);
    }
    QCOMPARE(f.statusFramesShown(), statusFrames);
    QCOMPARE(f.line, bytes({0x02, 0x02, 0x69}).repeated(answers));
    QCOMPARE(f.panel.inputColours(), colours);
    QCOMPARE(f.receiver.pendingCount(), 0);
}

void TestReceiver::staleFragmentIsDroppedAfterQuiet_data()
{
    QTest::addColumn<int>("quietMs");
    QTest::addColumn<QByteArray>("colours");
    QTest::addColumn<int>("pending");

    // A stray 0x01, then two status frames 0x01 0x05 0x69. Soon after, the
    // stray byte is taken as the start of a frame, as it may well be: the
    // frames read 01 01 05 (input 1), 69 01 05 (noise), and 69 waits.
    QTest::newRow("soon after") << 20 << QByteArray("Rbbbbbbb") << 1;
    QTest::newRow("at the gap") << int(FrameReassembler::ResyncGap.count())
                                << QByteArray("Rbbbbbbb") << 1;
    // After a quiet line, framing starts afresh on the new bytes.
    QTest::newRow("after a quiet line")
        << int(FrameReassembler::ResyncGap.count()) + 1 << QByteArray("RbRbbbbb") << 0;
}

void TestReceiver::staleFragmentIsDroppedAfterQuiet()
{
    QFETCH(int, quietMs);
    QFETCH(QByteArray, colours);
    QFETCH(int, pending);

    Fixture f;
    f.receive(bytes({0x01}));
    f.now += quietMs;
    // The program looks at the line, finds nothing waiting.
    (void)f.receiver.checkQuiet();
    f.receive(bytes({0x01, 0x05, 0x69, 0x01, 0x05, 0x69}));
    QCOMPARE(f.panel.inputColours(), colours);
    QCOMPARE(f.receiver.pendingCount(), pending);
}

void TestReceiver::slowBlockDoesNotAgeTheFragmentAfterIt()
{
    // A block whose frames take longer to handle than the gap, ending one
    // byte into a request whose rest is read straight after: that rest came
    // while the block was handled, and completes the frame.
    Fixture f;
    f.msPerFrame = 40;
    const QByteArray requests = bytes({0x00, 0x00, 0x69}).repeated(4);
    f.receive(requests.left(10));
    f.receive(requests.mid(10));
    QCOMPARE(f.line, bytes({0x02, 0x00, 0x69}).repeated(4));
}

void TestReceiver::stopDropsTheRestOfTheBlock()
{
    Fixture f;
    f.stopAfter = 1;
    f.receive(bytes({0x01, 0x01, 0x69, 0x00, 0x00, 0x69, 0x01, 0x02, 0x69}));
    QCOMPARE(f.panel.inputColours(), QByteArray("Rbbbbbbb"));
    QCOMPARE(f.line, QByteArray());
}

void TestReceiver::lastFrameIsKeptInDeclarations()
{
    Fixture f;
    f.panel.checked[0] = true; // "None"
    f.receive(bytes({0x00, 0x00, 0x69}));
    QCOMPARE(f.declarations.TxFrame, (std::array<std::int16_t, 3>{0x0A, 0x00, 0x69}));
    QCOMPARE(f.declarations.UnitIndex, std::int16_t(0));

    f.receive(bytes({0x21, 0x00, 0x69}));
    QCOMPARE(f.declarations.UnitAddress, std::int16_t(0x20));
    QCOMPARE(f.declarations.UnitIndex, std::int16_t(2));

    f.receive(bytes({0x30, 0x00, 0x69}));
    QCOMPARE(f.declarations.UnitAddress, std::int16_t(0x30));
    QCOMPARE(f.declarations.UnitIndex, std::int16_t(frame::NoUnit));
    QCOMPARE(f.line, bytes({0x0A, 0x00, 0x69}));
}

void TestReceiver::openedMidFrameComesRightForEveryTrailer_data()
{
    QTest::addColumn<int>("offset"); // bytes of the device's first frame missed
    QTest::addColumn<int>("mask");   // -1: the inputs change from frame to frame

    for (const int offset : {0, 1, 2}) {
        for (const int mask : {0x00, 0x05, 0x80, 0xFF, -1}) {
            const QByteArray name = "opened " + QByteArray::number(offset) + " byte(s) in, inputs " +
                                    (mask < 0 ? QByteArray("changing")
                                              : QByteArray::number(mask, 16).rightJustified(2, '0'));
            QTest::newRow(name.constData()) << offset << mask;
        }
    }
}

void TestReceiver::openedMidFrameComesRightForEveryTrailer()
{
    QFETCH(int, offset);
    QFETCH(int, mask);

    // The device streams with no gap, as it does every 5 ms: unit 0's status,
    // with a request every tenth frame. The line is opened `offset` bytes into
    // one of its frames, wherever it is in its round of ten; it is read a few
    // bytes at a time, as the bytes come.
    constexpr int Frames = 60;
    // The first request may come ten frames in: once it is in the window, the
    // framing has seen what tells the alignments apart.
    constexpr int RightFrom = 10 + FrameReassembler::RealignWindow;
    const QByteArray answer = bytes({0x02, 0x04, 0x69}); // "Player 3" checked
    for (int trailer = 0; trailer < 256; ++trailer) {
        // Statuses of unit 0 with no input active, and requests, ending in
        // a trailer that is itself a status header (01 00 01, 00 00 01): two
        // bytes on, the stream reads as statuses ending in 00 just as well
        // (01 01 00 and 01 00 00), and nothing on the line tells them apart.
        const auto byte = static_cast<std::uint8_t>(trailer);
        if (mask == 0 && offset > 0 && frame::isStatus(byte) &&
            frame::unitIndexFor(frame::addressOf(byte)))
            continue;
        for (int phase = 0; phase < 10; ++phase) {
            QList<QByteArray> sent;
            for (int f = 0; f < Frames; ++f) {
                const int inputs = mask < 0 ? (f * 37) % 256 : mask;
                sent << ((f + phase) % 10 == 9 ? bytes({0x00, 0x00, trailer})
                                               : bytes({0x01, inputs, trailer}));
            }
            const QByteArray stream = sent.join().mid(offset);

            Fixture f;
            f.panel.checked[3] = true;
            struct : TrafficListener
            {
                QList<QByteArray> frames;
                void frameReceived(const frame::Bytes &b) override
                {
                    frames << bytes({b[0], b[1], b[2]});
                }
                void frameSent(const frame::Bytes &) override {}
                void bytesDropped(std::span<const std::uint8_t>, DropReason) override {}
            } heard;
            f.receiver.setListener(&heard);
            for (qsizetype at = 0; at < stream.size(); at += 4)
                f.receive(stream.mid(at, 4));

            const QList<QByteArray> right = sent.mid(RightFrom);
            int requests = 0;
            for (const QByteArray &each : right)
                requests += each[0] == 0 ? 1 : 0;
            const QByteArray what =
                QStringLiteral("trailer %1, request at frame %2 of ten: ")
                    .arg(trailer, 2, 16, QLatin1Char('0'))
                    .arg(9 - phase)
                    .toLatin1() +
                QByteArrayList(heard.frames.mid(0, RightFrom + 2)).join().toHex(' ');
            QVERIFY2(heard.frames.size() >= right.size() &&
                         heard.frames.mid(heard.frames.size() - right.size()) == right,
                     what.constData());
            // Every request from then on answered, and the inputs shown.
            QVERIFY2(f.line.endsWith(answer.repeated(requests)), what.constData());
            const QByteArray status = sent.last()[0] == 0 ? sent[Frames - 2] : sent.last();
            std::array<RecordingPanel::Colour, 8> shown{};
            for (int k = 1; k <= frame::ChannelCount; ++k) {
                shown[static_cast<std::size_t>(k - 1)] =
                    frame::isSet(static_cast<std::uint8_t>(status[1]), k) ? RecordingPanel::Red
                                                                           : RecordingPanel::Black;
            }
            QVERIFY2(f.panel.inputs == shown, what.constData());
        }
    }
}

QTEST_APPLESS_MAIN(TestReceiver)
#include "tst_receiver.moc"
