/*
 * Pins down the exact French text that the wording functions give for frames, dropped bytes and
 * clock times. The frame and dropped-byte tests are driven by tables: a data function fills the
 * rows, and the test function of the same name runs once per row and compares the wording with the
 * expected text. The clock test stands alone and checks a list of instants against Qt's own
 * local-time conversion. It changes the process's time zone while it runs and puts it back before
 * comparing.
 */
#include "support/bytes.h"
#include "wording/trafficwording.h"

#include <QDateTime>
#include <QTest>

#include <ctime>

using namespace orvix9;

// Lets DropReason travel through a column of the test table. The macro specialises a template, so
// it has to stand at global scope with the qualified name.
Q_DECLARE_METATYPE(orvix9::DropReason)

// What the frame monitor says of each kind of frame, in the direction it
// travels: the device sends status and request frames, the panel output frames,
// and anything else is named for what it is.
class TestTrafficWording : public QObject
{
    Q_OBJECT

private slots:
    void framesInFrench_data();
    void framesInFrench();
    void droppedBytesInFrench_data();
    void droppedBytesInFrench();
    void clockTimeIsLocalTimeOfDay();
};

// The low four bits of the first byte are the function and the high four the address, which is not
// the unit number: 0x81 is function 1 at unit 4, 0x42 function 2 at unit 3, and 0x30 names no
// unit. The second byte is a mask with bit 0 for channel 1, so 0x05 reads 1, 3 and 0x22 reads 2,
// 6.
void TestTrafficWording::framesInFrench_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("sent");
    // Compared character by character, so the no-break spaces before the colons count: an ordinary
    // space there fails the row.
    QTest::addColumn<QString>("meaning");

    // From the device.
    QTest::newRow("status, unit 0")
        << bytes({0x01, 0x05, 0x69}) << false << QStringLiteral("état unité 0\u00A0: entrées 1, 3");
    QTest::newRow("status, every input, any trailer")
        << bytes({0x81, 0xFF, 0x00}) << false
        << QStringLiteral("état unité 4\u00A0: entrées 1, 2, 3, 4, 5, 6, 7, 8 — ignorée\u00A0: seule "
                          "l'unité 0 est affichée");
    QTest::newRow("0x11 0x00 is a status, not a request")
        << bytes({0x11, 0x00, 0x69}) << false
        << QStringLiteral("état unité 1\u00A0: aucune entrée — ignorée\u00A0: seule l'unité 0 est affichée");
    QTest::newRow("status, address naming no unit")
        << bytes({0x31, 0x05, 0x69}) << false
        << QStringLiteral("état adresse 0x30 (aucune unité)\u00A0: entrées 1, 3 — ignorée\u00A0: aucune unité "
                          "à cette adresse");
    QTest::newRow("request, unit 0")
        << bytes({0x00, 0x00, 0x69}) << false << QStringLiteral("demande unité 0");
    QTest::newRow("request, unit 4, any trailer")
        << bytes({0x80, 0x00, 0x12}) << false
        << QStringLiteral("demande unité 4 — ignorée\u00A0: seule l'unité 0 reçoit une réponse");
    QTest::newRow("request, address naming no unit")
        << bytes({0xF0, 0x00, 0x69}) << false
        << QStringLiteral("demande adresse 0xf0 (aucune unité) — ignorée\u00A0: aucune unité à cette "
                          "adresse, donc pas de réponse");
    QTest::newRow("request with a data byte")
        << bytes({0x00, 0x07, 0x69}) << false
        << QStringLiteral(
               "trame sans signification\u00A0: fonction 0 avec la donnée 0x07, pas une demande");
    QTest::newRow("function 2 from the device")
        << bytes({0x02, 0x04, 0x69}) << false
        << QStringLiteral("trame sans signification\u00A0: fonction 2 (des sorties\u00A0: un écho de la "
                          "ligne\u202F?)");
    QTest::newRow("function 10 from the device")
        << bytes({0x0A, 0x00, 0x69}) << false
        << QStringLiteral("trame sans signification\u00A0: fonction 10 (des sorties\u00A0: un écho de la "
                          "ligne\u202F?)");
    QTest::newRow("function 5") << bytes({0x05, 0x00, 0x69}) << false
                                << QStringLiteral("trame sans signification\u00A0: fonction 5");
    QTest::newRow("function 15, no unit")
        << bytes({0x3F, 0xFF, 0xFF}) << false
        << QStringLiteral("trame sans signification\u00A0: fonction 15");

    // From the panel.
    QTest::newRow("outputs 2 and 6, None")
        << bytes({0x0A, 0x22, 0x69}) << true << QStringLiteral("sorties unité 0\u00A0: 2, 6, None");
    QTest::newRow("outputs 1 and 8")
        << bytes({0x02, 0x81, 0x69}) << true << QStringLiteral("sorties unité 0\u00A0: 1, 8");
    QTest::newRow("None only") << bytes({0x0A, 0x00, 0x69}) << true
                               << QStringLiteral("sorties unité 0\u00A0: None");
    // Functions 2 and 10 both carry outputs, and 10 adds None. With an empty mask, 0x0A therefore
    // still lists None where 0x02 says aucune.
    QTest::newRow("no output") << bytes({0x02, 0x00, 0x69}) << true
                               << QStringLiteral("sorties unité 0\u00A0: aucune");
    QTest::newRow("unit 3, every output")
        << bytes({0x42, 0xFF, 0x69}) << true
        << QStringLiteral("sorties unité 3\u00A0: 1, 2, 3, 4, 5, 6, 7, 8");
    QTest::newRow("answer to an address naming no unit")
        << bytes({0x32, 0x01, 0x69}) << true
        << QStringLiteral("sorties adresse 0x30 (aucune unité)\u00A0: 1");
    // Direction decides the meaning: received, these same bytes would be a status with input 1
    // active.
    QTest::newRow("a status frame sent") << bytes({0x01, 0x01, 0x69}) << true
                                         << QStringLiteral("trame sans signification\u00A0: fonction 1");
}

void TestTrafficWording::framesInFrench()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, sent);
    QFETCH(QString, meaning);

    // The casts are needed because QByteArray holds char, and braces refuse the narrowing to an
    // unsigned byte. Each row has to give exactly three bytes, since the hex comparison below uses
    // the whole array.
    const frame::Bytes three{static_cast<std::uint8_t>(frame[0]),
                             static_cast<std::uint8_t>(frame[1]),
                             static_cast<std::uint8_t>(frame[2])};
    QCOMPARE(sent ? wording::sent(three) : wording::received(three), meaning);
    QCOMPARE(wording::hex(three), QString::fromLatin1(frame.toHex(' ')));
}

void TestTrafficWording::droppedBytesInFrench_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<DropReason>("reason");
    QTest::addColumn<QString>("meaning");

    // The two rows cover the plural and the singular as well as two reasons: 2 octets perdus, 1
    // octet perdu.
    QTest::newRow("quiet line") << 2 << DropReason::QuietLine
                                << QStringLiteral(
                                       "2 octets perdus\u00A0: trame inachevée, la ligne s'est tue");
    QTest::newRow("one byte, realigned")
        << 1 << DropReason::Realigned
        << QStringLiteral("1 octet perdu\u00A0: réalignement sur les trames");
}

void TestTrafficWording::droppedBytesInFrench()
{
    QFETCH(int, count);
    QFETCH(DropReason, reason);
    QFETCH(QString, meaning);

    QCOMPARE(wording::dropped(count, reason), meaning);
}

// A row's time of day in a row of instants as a streaming line brings
// them: within a second, across one, before 1970, and across the hour
// that summer time skips and the one it repeats, in a zone that has both.
void TestTrafficWording::clockTimeIsLocalTimeOfDay()
{
    // A null value means TZ was unset, which the restoring step tells apart from a TZ set to
    // nothing.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Europe/Paris");
    ::tzset();
    const auto instant = [](const char *utc) {
        return QDateTime::fromString(QString::fromLatin1(utc), Qt::ISODateWithMs)
            .toMSecsSinceEpoch();
    };
    const std::int64_t instants[] = {
        instant("2026-12-17T09:15:59.998Z"), instant("2026-12-17T09:15:59.999Z"),
        instant("2026-12-17T09:16:00.000Z"), instant("2026-12-17T09:16:00.007Z"),
        instant("1969-12-31T23:59:59.001Z"), instant("1969-12-31T23:59:59.999Z"),
        instant("1970-01-01T00:00:00.000Z"),
        // 02:00 in Paris does not exist on that day, 02:00 to 03:00 happens twice
        // in October.
        instant("2026-03-29T00:59:59.999Z"), instant("2026-03-29T01:00:00.000Z"),
        instant("2026-10-25T00:59:59.500Z"), instant("2026-10-25T01:00:00.500Z"),
        instant("2026-10-25T00:59:59.500Z")};
    QStringList expected;
    QStringList worded;
    // The order matters: the last instant steps back across the October change. If the offset of
    // the instant before it were kept, 00:59:59.500Z would read 01:59:59.500 in Paris instead of
    // 02:59:59.500.
    for (const std::int64_t ms : instants) {
        expected << QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss.zzz"));
        worded << wording::clockTime(ms);
    }
    // Restored before the comparisons, because a failing QCOMPARE returns at once and would leave
    // the Paris zone to whatever runs next.
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    ::tzset();
    QCOMPARE(worded, expected);
#ifdef Q_OS_UNIX
    // The rows above did cross both changes. Windows takes its zone from the
    // system, not from TZ: there they are plain instants.
    QCOMPARE(expected.mid(7, 2), (QStringList{"01:59:59.999", "03:00:00.000"}));
    // 02:59:59.500 is still summer time, two hours ahead of UTC; one second later the clock is one
    // hour ahead and reads 02:00:00.500.
    QCOMPARE(expected.mid(9, 2), (QStringList{"02:59:59.500", "02:00:00.500"}));
#endif
}

QTEST_APPLESS_MAIN(TestTrafficWording)
#include "tst_trafficwording.moc"
