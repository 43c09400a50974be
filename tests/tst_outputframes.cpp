/*
 * Checks the bytes sent for a set of output boxes, with lambdas in place of the line and a
 * RecordingPanel in place of the window. SendOutputs reads the boxes, writes the frame byte by
 * byte through the first callback, and calls the second when the frame is complete. A last test
 * makes the write fail.
 */
#include "protocol/outputs.h"
#include "support/recordingpanel.h"

#include <QTest>

using namespace orvix9;

class TestOutputFrames : public QObject
{
    Q_OBJECT

private slots:
    void clickSendsWholeOutputState_data();
    void clickSendsWholeOutputState();
    void failedWriteEndsTheFrame();
};

void TestOutputFrames::clickSendsWholeOutputState_data()
{
    QTest::addColumn<QList<int>>("checked"); // 0 is "None", 1 to 8 the outputs
    QTest::addColumn<QByteArray>("sent");

    // The length is given because the second byte is zero: without it the literal would be cut
    // there, to one byte.
    QTest::newRow("nothing checked") << QList<int>{} << QByteArray("\x02\x00\x69", 3);
    QTest::newRow("Player 2") << QList<int>{2} << QByteArray("\x02\x02\x69", 3);
    QTest::newRow("Player 2 and None") << QList<int>{2, 0} << QByteArray("\x0A\x02\x69", 3);
    // Output n is bit n - 1 of the second byte: 1 and 8 give 0x01 | 0x80 = 0x81.
    QTest::newRow("Player 1 and Top 4") << QList<int>{1, 8} << QByteArray("\x02\x81\x69", 3);
    QTest::newRow("None only") << QList<int>{0} << QByteArray("\x0A\x00\x69", 3);
    QTest::newRow("everything") << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}
                                << QByteArray("\x0A\xFF\x69", 3);
}

void TestOutputFrames::clickSendsWholeOutputState()
{
    QFETCH(QList<int>, checked);
    QFETCH(QByteArray, sent);

    LastFrame declarations;
    // Anything but 0, so that the check after sending proves the address was stored.
    declarations.UnitAddress = 0x40;
    RecordingPanel panel;
    for (int box : checked)
        panel.checked[box] = true;
    QByteArray line;
    QList<qsizetype> handedOn; // what the line held at each end of frame
    Outputs outputs(
        declarations, panel,
        [&](std::uint8_t b) {
            line += static_cast<char>(b);
            return true;
        },
        [&] { handedOn << line.size(); });

    outputs.SendOutputs(0);
    QCOMPARE(line, sent);
    // Handed on once, whole.
    QCOMPARE(handedOn, QList<qsizetype>{3});
    QCOMPARE(declarations.UnitAddress, std::int16_t(0));
    QCOMPARE(static_cast<quint8>(declarations.TxFrame[1]), static_cast<quint8>(sent[1]));
    QCOMPARE(outputs.OutputMask(0), static_cast<quint8>(sent[1]));
}

void TestOutputFrames::failedWriteEndsTheFrame()
{
    LastFrame declarations;
    RecordingPanel panel;
    int attempts = 0;
    Outputs outputs(declarations, panel, [&](std::uint8_t) {
        ++attempts;
        // The first byte is refused, so one attempt means the other two were not tried.
        return false;
    });
    outputs.SendOutputs(0);
    QCOMPARE(attempts, 1);
}

QTEST_APPLESS_MAIN(TestOutputFrames)
#include "tst_outputframes.moc"
