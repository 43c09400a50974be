/*
 * Table-driven checks of the three-byte frames: one slot builds output frames and compares their
 * bytes, one maps addresses to unit indexes and back, one sorts received frames into statuses,
 * requests and noise. QtTest calls the "_data" slot first, then the slot of the same name once per
 * row. The slots share no state and need no application object.
 */
#include "protocol/frame.h"

#include <QTest>

using namespace orvix9;

class TestFrame : public QObject
{
    Q_OBJECT

private slots:
    void outputFrameBytes_data();
    void outputFrameBytes();
    void unitAddressing_data();
    void unitAddressing();
    void receivedFrameKinds_data();
    void receivedFrameKinds();
};

void TestFrame::outputFrameBytes_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<bool>("none");
    QTest::addColumn<int>("mask");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("unit 0, Player 1 and Top 4")
        << 0x00 << false << 0x81 << QByteArray("\x02\x81\x69", 3);
    // The length is given because of the zero byte: without it the array would end after 0x0A.
    // None adds 0x08 to the header: 0x00 + 0x08 + 0x02 = 0x0A.
    QTest::newRow("unit 0, None only") << 0x00 << true << 0x00 << QByteArray("\x0A\x00\x69", 3);
    QTest::newRow("unit 3, all outputs") << 0x40 << false << 0xFF << QByteArray("\x42\xFF\x69", 3);
    QTest::newRow("unit 4, None and Player 2")
        << 0x80 << true << 0x02 << QByteArray("\x8A\x02\x69", 3);
}

void TestFrame::outputFrameBytes()
{
    QFETCH(int, address);
    QFETCH(bool, none);
    QFETCH(int, mask);
    QFETCH(QByteArray, expected);

    const frame::Bytes bytes = frame::outputFrame(static_cast<std::uint8_t>(address), none,
                                                  static_cast<std::uint8_t>(mask));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(bytes.data()), 3), expected);
}

void TestFrame::unitAddressing_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("unit"); // -1: names no unit

    // Units 1 to 4 each have one bit of the high nibble: nibble 4 is address 0x40, unit 3. Two
    // bits together name no unit.
    const int units[16] = {0, 1, 2, -1, 3, -1, -1, -1, 4, -1, -1, -1, -1, -1, -1, -1};
    for (int nibble = 0; nibble < 16; ++nibble)
        QTest::addRow("0x%02X", nibble << 4) << (nibble << 4) << units[nibble];
}

void TestFrame::unitAddressing()
{
    QFETCH(int, address);
    QFETCH(int, unit);

    const auto index = frame::unitIndexFor(static_cast<std::uint8_t>(address));
    QCOMPARE(index.value_or(-1), unit);
    // Only an address that names a unit has a way back.
    if (index)
        QCOMPARE(frame::unitAddressFor(*index), address);
}

void TestFrame::receivedFrameKinds_data()
{
    QTest::addColumn<int>("header");
    QTest::addColumn<int>("data");
    QTest::addColumn<bool>("status");
    QTest::addColumn<bool>("request");

    QTest::newRow("status of unit 0") << 0x01 << 0x05 << true << false;
    QTest::newRow("status of unit 1, nothing active, not a request")
        << 0x11 << 0x00 << true << false;
    // A request needs both function 0 and a zero data byte; a status goes by its function alone,
    // whatever its data or address.
    QTest::newRow("request of unit 4") << 0x80 << 0x00 << false << true;
    QTest::newRow("function 0 with data is noise") << 0x00 << 0x07 << false << false;
    QTest::newRow("function 5 is noise") << 0x05 << 0x00 << false << false;
    QTest::newRow("our own output frame is noise") << 0x02 << 0x00 << false << false;
    QTest::newRow("status from an address naming no unit") << 0x31 << 0xFF << true << false;
}

void TestFrame::receivedFrameKinds()
{
    QFETCH(int, header);
    QFETCH(int, data);
    QFETCH(bool, status);
    QFETCH(bool, request);

    QCOMPARE(frame::isStatus(static_cast<std::uint8_t>(header)), status);
    QCOMPARE(frame::isRequest(static_cast<std::uint8_t>(header), static_cast<std::uint8_t>(data)),
             request);
}

QTEST_APPLESS_MAIN(TestFrame)
#include "tst_frame.moc"
