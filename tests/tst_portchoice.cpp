// The choice of a port on its own, on a made-up machine: the port window and
// the choice behind it, without the panel or the line, and without waiting
// for the system to tell of a port plugged in or pulled out.

#include "app/portchoice.h"
#include "support/gui.h"
#include "support/opencount.h"
#include "support/ports.h"

#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>

using namespace orvix9;

namespace {

QRadioButton *option(int n)
{
    return gui::control<QRadioButton>("frmPort", QStringLiteral("Option%1").arg(n));
}

QPushButton *okButton() { return gui::control<QPushButton>("frmPort", "CmdOk"); }

QString enabledOptions()
{
    QString text;
    for (int n = 1; n <= PortCount; ++n)
        text += option(n)->isEnabled() ? QString::number(n) : QStringLiteral("-");
    return text;
}

QMessageBox *message()
{
    const QWidget *window = gui::window("frmPort");
    return window ? window->findChild<QMessageBox *>() : nullptr;
}

} // namespace

class TestPortChoice : public QObject
{
    Q_OBJECT

private slots:
    void aPortTakenSinceTheProbeIsShownTaken();
    void closingTheMessageLooksAgain_data();
    void closingTheMessageLooksAgain();
};

void TestPortChoice::aPortTakenSinceTheProbeIsShownTaken()
{
    TestPorts devices("pp");
    Declarations declarations;
    SerialPort line;
    PortChoice choice(declarations, line);
    QSignalSpy confirmed(&choice, &PortChoice::confirmed);
    QVERIFY(confirmed.isValid());
    choice.start();
    QCOMPARE(enabledOptions(), QStringLiteral("12------"));

    gui::click(option(1));
    QCOMPARE(declarations.PortNumber, 1);
    gui::click(okButton());
    QCOMPARE(confirmed.size(), 1);
    const QString path = devices.com(1).path();
    QCOMPARE(confirmed[0].mid(0, 2), (QVariantList{1, path}));
    QVERIFY(!confirmed[0][2].toString().isEmpty());

    // Another program takes the port between the probe and the open: the
    // system's tables show the same device, so only the failed open itself
    // can say it is taken.
    SerialPort other;
    other.setDevicePath(path);
    QCOMPARE(other.open(), SerialPort::OpenResult::Opened);
    line.setDevicePath(path);
    const SerialPort::OpenResult opened = line.open();
    QVERIFY(opened != SerialPort::OpenResult::Opened);
    choice.openFailed(1, path, opened);

    QCOMPARE(enabledOptions(), QStringLiteral("-2------"));
    QVERIFY(!option(1)->isChecked());
    QVERIFY(!okButton()->isEnabled());
    QCOMPARE(declarations.PortNumber, 0);
    // The message says why, in the words of the port's tooltip.
    const QString reason = option(1)->toolTip().section(u'\n', -1);
    QVERIFY2(reason.startsWith(QStringLiteral("Port utilisé par un autre programme")),
             qPrintable(reason));
    QVERIFY(message() && message()->isVisible());
    QVERIFY2(message()->text().startsWith(
                 QStringLiteral("Impossible d'ouvrir le port COM 1 (%1)\u00A0:\n").arg(path)),
             qPrintable(message()->text()));
    QVERIFY2(message()->text().endsWith(reason), qPrintable(message()->text()));
}

void TestPortChoice::closingTheMessageLooksAgain_data()
{
    QTest::addColumn<QString>("when");
    QTest::addColumn<bool>("looks");

    QTest::newRow("the port window is up") << "up" << true;
    // While the panel runs, the port is left alone, and so is every other.
    QTest::newRow("the line is open") << "line open" << false;
    QTest::newRow("the port window is hidden") << "hidden" << false;
    QTest::newRow("the program ends") << "ends" << false;
}

void TestPortChoice::closingTheMessageLooksAgain()
{
    QFETCH(QString, when);
    QFETCH(bool, looks);

    // Pinned: COM 2 stays COM 2 whatever comes and goes before it.
    TestPorts devices("ll");
    QVERIFY(devices.system().isValid());
    devices.plug(1);
    Declarations declarations;
    SerialPort line;
    PortChoice choice(declarations, line, devices.root());
    choice.start();
    gui::click(option(1));
    QCOMPARE(declarations.PortNumber, 1);
    choice.tellUser(QStringLiteral("Le port COM 1 est à vérifier."));
    QVERIFY(message() && message()->isVisible());

    PseudoTerminal elsewhere;
    if (when == "line open") {
        line.setDevicePath(elsewhere.path());
        QCOMPARE(line.open(), SerialPort::OpenResult::Opened);
    } else if (when == "hidden") {
        gui::window("frmPort")->hide();
    } else if (when == "ends") {
        declarations.StopRequested = true;
    }
    // The chosen device goes and another comes. The event loop does not run
    // until the message is closed, so the system's notices of it wait: only
    // the close can make the ports be looked at.
    devices.unplug(1);
    PseudoTerminal &second = devices.plug(2);
    OpenCount secondOpens(second.path());
    message()->accept();

    if (looks) {
        QCOMPARE(enabledOptions(), QStringLiteral("-2------"));
        QCOMPARE(secondOpens.count(), 1);
        // The choice went with its port.
        QVERIFY(!option(1)->isChecked());
        QVERIFY(!okButton()->isEnabled());
        QCOMPARE(declarations.PortNumber, 0);
    } else {
        QCOMPARE(enabledOptions(), QStringLiteral("1-------"));
        QCOMPARE(secondOpens.count(), 0);
        QCOMPARE(declarations.PortNumber, 1);
    }
}

QTEST_MAIN(TestPortChoice)
#include "tst_portchoice.moc"
