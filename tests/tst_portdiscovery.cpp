/*
 * Checks which device each of the eight COM slots gets on a made-up machine. Each table row lists
 * steps that build() turns into a FakeSystem and into ORVIX9_COM variables; PortDiscovery then
 * lays out the ports from that system's root, and the result is compared by device name, mark and
 * leftovers. Pins live in the process environment, so they are cleared around each row. The
 * ordering of names that contain numbers is tested on its own at the end.
 */
#include "serial/portdiscovery.h"
#include "support/fakesystem.h"
#include "support/pseudoterminal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace orvix9;

namespace {

// Builds the machine from lines such as "usb ttyUSB0 1-2" or "pin 5 ttyUSB0".
void build(FakeSystem &system, const QStringList &steps)
{
    // Steps run in order and may build on earlier ones: "uarts 4 none" then "uart 0" adds ttyS0
    // again, this time with a chip. Words are split at single spaces, so no argument may contain
    // one, and an unknown first word is passed over silently: a misspelt step shows only as a
    // wrong layout.
    for (const QString &step : steps) {
        const QStringList w = step.split(u' ');
        if (w[0] == "uarts") { // uarts COUNT chip|none
            for (int k = 0; k < w[1].toInt(); ++k)
                system.addUart(k, w[2] == "chip");
        } else if (w[0] == "uart") { // uart K
            system.addUart(w[1].toInt(), true);
        } else if (w[0] == "usb") { // usb NAME SOCKET
            system.plugUsb(w[1], w[2]);
        } else if (w[0] == "onboard") {
            system.addOnBoardUart(w[1], w[2]);
        } else if (w[0] == "virtual") {
            system.addVirtual(w[1]);
        } else if (w[0] == "console") {
            system.setConsole(w[1]);
        } else if (w[0] == "nonode") {
            system.removeNode(w[1]);
        } else if (w[0] == "pin") { // pin N PATH-UNDER-DEV
            // The path is taken under the made-up /dev, so a pin can name a node or a link in a
            // subfolder, such as serial/by-id.
            qputenv(qPrintable("ORVIX9_COM" + w[1]), system.node(w[2]).toLocal8Bit());
        } else if (w[0] == "pinfile") { // pin N to a regular file
            // Outside the made-up /dev, so only the pin can lead to it. The file is really
            // created: the slot must have an identity exactly when its path exists.
            const QString path = system.root() + "/notatty";
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            qputenv(qPrintable("ORVIX9_COM" + w[1]), path.toLocal8Bit());
        }
    }
}

} // namespace

class TestPortDiscovery : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and each data row, also after a failed check, so
    // a pin does not reach the next one.
    void cleanup() { unpinPorts(); }
    void eachSlotStandsForADevice_data();
    void eachSlotStandsForADevice();
    void aRelativePinIsTakenFromTheWorkingDirectory();
    void naturalOrder_data();
    void naturalOrder();
};

void TestPortDiscovery::eachSlotStandsForADevice_data()
{
    QTest::addColumn<QStringList>("machine");
    // COM 1 to COM 8: the device's name in /dev, "" for none.
    QTest::addColumn<QStringList>("devices");
    // Per slot: '.' a device, 'p' pinned, 'c' the console, 'n' no chip, '-' none.
    QTest::addColumn<QString>("marks");
    // Devices that were found but got no COM number, in the order expected.
    QTest::addColumn<QStringList>("unplaced");

    QTest::newRow("laptop: 32 ttyS without a chip and one adapter")
        << QStringList{"uarts 32 none", "usb ttyUSB0 1-2", "virtual tty0", "virtual ptmx"}
        << QStringList{"ttyUSB0", "", "", "", "", "", "", ""} << ".-------" << QStringList{};
    // ttyS1 to ttyS3 have no chip, so COM 2 is free for the adapter.
    QTest::newRow("a real ttyS0 and an adapter")
        << QStringList{"uarts 4 none", "uart 0", "usb ttyACM0 1-4"}
        << QStringList{"ttyS0", "ttyACM0", "", "", "", "", "", ""} << "..------" << QStringList{};
    QTest::newRow("ttyS0 is the console")
        << QStringList{"uart 0", "usb ttyUSB0 1-2", "console ttyS0"}
        << QStringList{"ttyS0", "ttyUSB0", "", "", "", "", "", ""} << "c.------" << QStringList{};
    // The slot is both pinned and the console; the mark shows the console, which is tested first.
    QTest::newRow("the console pinned elsewhere is still the console")
        << QStringList{"uart 0", "console ttyS0", "pin 3 ttyS0"}
        << QStringList{"", "", "ttyS0", "", "", "", "", ""} << "--c-----" << QStringList{};
    // The link belongs to the adapter in socket 1-2, ttyUSB0. Pinned to COM 5, it must not appear
    // a second time, so COM 1 goes to ttyUSB1. The slot keeps the link's path, not that of the
    // node behind it.
    QTest::newRow("a pin moves an adapter, found through its link")
        << QStringList{"usb ttyUSB0 1-2", "usb ttyUSB1 1-3",
                       "pin 5 serial/by-id/usb-FT232R_USB_UART_1-2-if00-port0"}
        << QStringList{"ttyUSB1", "", "", "", "usb-FT232R_USB_UART_1-2-if00-port0", "", "", ""}
        << ".---p---" << QStringList{};
    // The kernel named them in the order it found them; the sockets decide.
    QTest::newRow("two adapters swapped between sockets")
        << QStringList{"usb ttyUSB0 1-10", "usb ttyUSB1 1-9"}
        << QStringList{"ttyUSB1", "ttyUSB0", "", "", "", "", "", ""} << "..------" << QStringList{};
    // Sockets 1-1 to 1-8 fill the slots. The two left over follow socket order too: 1-9 (ttyUSB0)
    // comes before 1-10 (ttyUSB1).
    QTest::newRow("ten adapters") << QStringList{"usb ttyUSB9 1-1",  "usb ttyUSB8 1-2",
                                                 "usb ttyUSB7 1-3",  "usb ttyUSB6 1-4",
                                                 "usb ttyUSB5 1-5",  "usb ttyUSB4 1-6",
                                                 "usb ttyUSB3 1-7",  "usb ttyUSB2 1-8",
                                                 "usb ttyUSB1 1-10", "usb ttyUSB0 1-9"}
                                  << QStringList{"ttyUSB9", "ttyUSB8", "ttyUSB7", "ttyUSB6",
                                                 "ttyUSB5", "ttyUSB4", "ttyUSB3", "ttyUSB2"}
                                  << "........" << QStringList{"ttyUSB0", "ttyUSB1"};
    // An adapter whose node is missing gets no slot, while a pin holds its slot even when it names
    // a regular file.
    QTest::newRow("devices that are no serial port")
        << QStringList{"virtual tty0",    "virtual tty1",   "virtual console", "virtual ptmx",
                       "usb ttyUSB0 1-2", "nonode ttyUSB0", "pinfile 2"}
        << QStringList{"", "notatty", "", "", "", "", "", ""} << "-p------" << QStringList{};
    // Unpinned, ttyS2 would be left out for want of a chip; the pin gives it a slot, marked as
    // without hardware.
    QTest::newRow("a pinned UART without a chip")
        << QStringList{"uarts 4 none", "pin 1 ttyS2"}
        << QStringList{"ttyS2", "", "", "", "", "", "", ""} << "n-------" << QStringList{};
    // Adapters and on-board UARTs in the order they sit in the machine, then
    // the UARTs whose own number was taken or is beyond COM 8.
    QTest::newRow("UARTs displaced from their own slot come last")
        << QStringList{"uart 0", "uart 9", "usb ttyUSB0 1-2", "onboard ttyAMA0 3f201000.serial",
                       "pinfile 1"}
        << QStringList{"notatty", "ttyUSB0", "ttyAMA0", "ttyS0", "ttyS9", "", "", ""} << "p....---"
        << QStringList{};
}

void TestPortDiscovery::eachSlotStandsForADevice()
{
    QFETCH(QStringList, machine);
    QFETCH(QStringList, devices);
    QFETCH(QString, marks);
    QFETCH(QStringList, unplaced);

    FakeSystem system;
    QVERIFY(system.isValid());
    // Must come before build(), which sets this row's pins; it also drops pins inherited from the
    // environment the test was started in.
    unpinPorts();
    build(system, machine);

    const PortLayout layout = PortDiscovery(system.root()).layout(8);
    QCOMPARE(layout.ports.size(), 8);
    QStringList found;
    QString foundMarks;
    for (const PortSlot &slot : layout.ports) {
        found << QFileInfo(slot.path).fileName();
        // The order of these tests decides the mark when several hold: console wins over no
        // hardware, and both win over pinned.
        foundMarks += slot.path.isEmpty() ? '-'
                      : slot.console      ? 'c'
                      : slot.noHardware   ? 'n'
                      : slot.pinned       ? 'p'
                                          : '.';
        // Something stands there exactly when the slot names a path.
        QCOMPARE(slot.identity.isEmpty(), !QFileInfo::exists(slot.path));
    }
    QCOMPARE(found, devices);
    QCOMPARE(foundMarks, marks);
    QStringList names;
    for (const QString &path : layout.unplaced)
        names << QFileInfo(path).fileName();
    QCOMPARE(names, unplaced);
}

void TestPortDiscovery::aRelativePinIsTakenFromTheWorkingDirectory()
{
    FakeSystem system;
    system.plugUsb("ttyUSB0", "1-2");
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(system.root() + "/dev"));
    qputenv("ORVIX9_COM2", "ttyUSB0");
    const PortLayout layout = PortDiscovery(system.root()).layout(8);
    // The working directory belongs to the whole process. It is put back before the checks, since
    // a failing one returns from the function at once.
    QDir::setCurrent(before);

    // Pinned to COM 2 and nowhere else; what it is comes with it.
    const PortSlot &com2 = layout.ports[1];
    // The relative name has become a full path, which still holds after the directory is changed
    // back.
    QCOMPARE(com2.path, system.node("ttyUSB0"));
    QVERIFY(layout.ports[0].path.isEmpty());
    QCOMPARE(com2.product, QStringLiteral("FT232R USB UART"));
    QCOMPARE(com2.usbId, QStringLiteral("0403:6001"));
    QCOMPARE(QFileInfo(com2.byId).fileName(), QStringLiteral("usb-FT232R_USB_UART_1-2-if00-port0"));
}

void TestPortDiscovery::naturalOrder_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");

    // Compared character by character, "1-10" would come first, as '1' sorts before '9'. Runs of
    // digits must count as numbers: 9 < 10.
    QTest::newRow("1-9 before 1-10") << "usb1/1-9/1-9:1.0"
                                     << "usb1/1-10/1-10:1.0";
    QTest::newRow("a hub's ports") << "usb1/1-1.2/1-1.2:1.0"
                                   << "usb1/1-1.10/1-1.10:1.0";
    QTest::newRow("ttyUSB2 before ttyUSB10") << "ttyUSB2"
                                             << "ttyUSB10";
    QTest::newRow("a prefix first") << "usb1/1-2"
                                    << "usb1/1-2/1-2:1.0";
}

// Besides a before b, the reverse and the equal case must be false, as a sort requires of its
// comparison.
void TestPortDiscovery::naturalOrder()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QVERIFY(naturalLess(a, b));
    QVERIFY(!naturalLess(b, a));
    QVERIFY(!naturalLess(a, a));
}

QTEST_GUILESS_MAIN(TestPortDiscovery)
#include "tst_portdiscovery.moc"
