#include "app/application.h"
#include "support/gui.h"
#include "support/ports.h"
#include "ui/look.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

using namespace orvix9;

namespace {

QRadioButton *option(int n)
{
    return gui::control<QRadioButton>("frmPort", QStringLiteral("Option%1").arg(n));
}
QPushButton *okButton() { return gui::control<QPushButton>("frmPort", "CmdOk"); }
QPushButton *cancelButton() { return gui::control<QPushButton>("frmPort", "CmdAnnuler"); }
QWidget *portWindow() { return gui::window("frmPort"); }
QWidget *mainWindow() { return gui::window("frmMain"); }

QString enabledOptions()
{
    QString text;
    for (int n = 1; n <= 8; ++n)
        text += option(n)->isEnabled() ? QString::number(n) : QStringLiteral("-");
    return text;
}

} // namespace

class TestPortWindow : public QObject
{
    Q_OBJECT

private slots:
    // As the program's main() does, before any window is made.
    void initTestCase() { orvix9::look::useStyle(); }
    void startUpShowsThePortWindowAlone();
    void probeOffersThePortsThatOpen_data();
    void probeOffersThePortsThatOpen();
    void choosingAPortOpensItAndShowsThePanel_data();
    void choosingAPortOpensItAndShowsThePanel();
    void theLastOptionClickedIsThePortOpened();
    void nothingIsReadBeforeThePortIsOpen();
    void okOnAPortGoneSinceTheProbeStaysHere();
    void theProgramEnds_data();
    void theProgramEnds();
};

void TestPortWindow::startUpShowsThePortWindowAlone()
{
    TestPorts ports("p");
    Application app;
    app.start();

    QWidget *window = portWindow();
    QVERIFY(window && window->isVisible());
    QVERIFY(!mainWindow()->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("Sélection du port de communication"));
    QCOMPARE(window->pos(), QPoint(0, 0));
    QCOMPARE(window->size(), QSize(393, 158));
    QCOMPARE(window->minimumSize(), window->maximumSize());
    QVERIFY(
        !(window->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(window->palette().color(QPalette::Window), QColor(150, 147, 253));
    QCOMPARE(okButton()->palette().color(QPalette::Button), QColor(197, 207, 237));
    QCOMPARE(gui::control<QLabel>("frmPort", "Label1")->text(),
             QStringLiteral("Sélectionner le port de communication :"));

    // Tab order: the buttons first, then the options; neither button is a
    // default button.
    QWidget *expected[] = {okButton(), cancelButton(), option(1), option(2), option(3),
                           option(4),  option(5),      option(6), option(7), option(8)};
    for (int i = 0; i < 10; ++i)
        QCOMPARE(gui::nextInTabOrder(expected[i]), expected[(i + 1) % 10]);
    QVERIFY(!okButton()->isDefault() && !okButton()->autoDefault());
    QVERIFY(!cancelButton()->isDefault() && !cancelButton()->autoDefault());
}

void TestPortWindow::probeOffersThePortsThatOpen_data()
{
    QTest::addColumn<QString>("ports");
    QTest::addColumn<QString>("offered");

    QTest::newRow("none opens") << "--------"
                                << "--------";
    QTest::newRow("COM 1 and COM 3") << "p-p"
                                     << "1-3-----";
    // One port that fails for another reason than absence hides nothing after
    // it.
    QTest::newRow("a failing port does not end the probe") << "pf-p---p"
                                                           << "1--4---8";
}

void TestPortWindow::probeOffersThePortsThatOpen()
{
    QFETCH(QString, ports);
    QFETCH(QString, offered);

    TestPorts testPorts(ports);
    Application app;
    app.start();

    QCOMPARE(enabledOptions(), offered);
    QVERIFY(!okButton()->isEnabled());
    for (int n = 1; n <= 8; ++n) {
        QVERIFY2(!option(n)->isChecked(), qPrintable(QStringLiteral("COM %1 selected").arg(n)));
        // Probed ports are closed again.
        if (testPorts.hasDevice(n))
            QVERIFY(!testPorts.com(n).slaveIsOpen());
        // The tooltip names the device and says why a port is not offered.
        const QString tip = option(n)->toolTip();
        QVERIFY2(
            tip.contains(qEnvironmentVariable(qPrintable(QStringLiteral("ORVIX9_COM%1").arg(n)))),
            qPrintable(tip));
        const QChar kind = n <= ports.size() ? ports[n - 1] : QChar('-');
        if (kind == '-')
            QVERIFY2(tip.contains(QStringLiteral("absent")), qPrintable(tip));
        if (kind == 'f')
            QVERIFY2(tip.contains(QStringLiteral("occupé ou accès refusé")), qPrintable(tip));
    }
}

void TestPortWindow::choosingAPortOpensItAndShowsThePanel_data()
{
    QTest::addColumn<bool>("doubleClick");

    QTest::newRow("click and Ok") << false;
    QTest::newRow("double-click") << true;
}

void TestPortWindow::choosingAPortOpensItAndShowsThePanel()
{
    QFETCH(bool, doubleClick);

    TestPorts ports("-p");
    Application app;
    app.start();

    if (doubleClick) {
        gui::doubleClick(option(2));
    } else {
        gui::click(option(2));
        QVERIFY(option(2)->isChecked());
        QVERIFY(okButton()->isEnabled());
        QVERIFY(!ports.com(2).slaveIsOpen());
        gui::click(okButton());
    }

    QVERIFY(ports.com(2).slaveIsOpen());
    QVERIFY(mainWindow()->isVisible());
    QVERIFY(!portWindow()->isVisible());
    QCOMPARE(mainWindow()->windowTitle(), QStringLiteral("Programme de test de l'ORVIX 9"));
}

void TestPortWindow::theLastOptionClickedIsThePortOpened()
{
    TestPorts ports("p-p");
    Application app;
    app.start();

    gui::click(option(1));
    gui::click(option(3));
    QVERIFY(!option(1)->isChecked());
    gui::click(okButton());

    QVERIFY(ports.com(3).slaveIsOpen());
    QVERIFY(!ports.com(1).slaveIsOpen());
}

void TestPortWindow::nothingIsReadBeforeThePortIsOpen()
{
    TestPorts ports("p");
    Application app;
    app.start();

    // The device talks before the user has confirmed: the bytes wait on the
    // line, untouched, until the port is opened.
    ports.com(1).write(QByteArray("\x01\x05\x69", 3));
    gui::click(option(1));
    QTest::qWait(20);
    QCOMPARE(gui::indicators(), QByteArray("........"));

    gui::click(okButton());
    QTRY_COMPARE(gui::indicators(), QByteArray("RbRbbbbb"));
}

void TestPortWindow::okOnAPortGoneSinceTheProbeStaysHere()
{
    TestPorts ports("pp");
    Application app;
    app.start();
    gui::click(option(1));
    ports.com(1).closeMaster(); // the device vanishes

    gui::click(okButton());

    QVERIFY(portWindow()->isVisible());
    QVERIFY(!mainWindow()->isVisible());
    auto *message = portWindow()->findChild<QMessageBox *>();
    QVERIFY(message);
    QVERIFY2(message->text().contains(QStringLiteral("COM 1")), qPrintable(message->text()));
    // Probed again: the port that went is no longer offered, the other is.
    QCOMPARE(enabledOptions(), QStringLiteral("-2------"));
    QVERIFY(!okButton()->isEnabled());
}

void TestPortWindow::theProgramEnds_data()
{
    QTest::addColumn<QString>("how");

    QTest::newRow("Annuler") << "cancel";
    QTest::newRow("port window's close box") << "closePortWindow";
    QTest::newRow("panel's close box") << "closePanel";
}

void TestPortWindow::theProgramEnds()
{
    QFETCH(QString, how);

    TestPorts ports("p");
    Application app;
    app.start();
    if (how == "closePanel") {
        gui::click(option(1));
        gui::click(okButton());
        QVERIFY(ports.com(1).slaveIsOpen());
    }

    // The receive loop returns only when the program ends.
    QTimer::singleShot(0, &app, [how] {
        if (how == "cancel")
            gui::click(cancelButton());
        else if (how == "closePortWindow")
            portWindow()->close();
        else
            mainWindow()->close();
    });
    QCOMPARE(app.ReceiveLoop(), 0);

    QVERIFY(!portWindow()->isVisible());
    QVERIFY(!mainWindow()->isVisible());
    QVERIFY(!ports.com(1).slaveIsOpen());
}

QTEST_MAIN(TestPortWindow)
#include "tst_portwindow.moc"
