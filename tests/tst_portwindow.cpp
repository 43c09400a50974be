#include "serial/portwatch.h"
#include "serial/serialport.h"
#include "support/fakesystem.h"
#include "support/opencount.h"
#include "support/program.h"

#include <QMessageBox>
#include <QPushButton>
#include <QStyleOption>
#include <QTimer>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace orvix9;

namespace {

QRadioButton *option(int n) { return Program::option(n); }
QPushButton *okButton() { return Program::ok(); }
QPushButton *cancelButton() { return Program::cancel(); }
QWidget *portWindow() { return Program::portWindow(); }
QWidget *mainWindow() { return Program::mainWindow(); }
QString enabledOptions() { return Program::enabledOptions(); }

} // namespace

class TestPortWindow : public QObject
{
    Q_OBJECT

private slots:
    void startUpShowsThePortWindowAlone();
    void probeOffersThePortsThatOpen_data();
    void probeOffersThePortsThatOpen();
    void choosingAPortOpensItAndShowsThePanel_data();
    void choosingAPortOpensItAndShowsThePanel();
    void theLastOptionClickedIsThePortOpened();
    void nothingIsReadBeforeThePortIsOpen();
    void aPortThatCannotBeChosenSaysWhy_data();
    void aPortThatCannotBeChosenSaysWhy();
    void theWindowFollowsPlugging_data();
    void theWindowFollowsPlugging();
    void devicesBeyondCom8AreNamed();
    void okOnAPortGoneSinceTheProbeStaysHere();
    void theProgramEnds_data();
    void theProgramEnds();
};

void TestPortWindow::startUpShowsThePortWindowAlone()
{
    TestPorts ports("p");
    Program program;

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

    // "Ok" is disabled: the focus starts on "Annuler", and shows without a
    // Tab first.
    QTRY_COMPARE(QApplication::focusWidget(), cancelButton());
    QStyleOption focused;
    focused.initFrom(cancelButton());
    QVERIFY(focused.state & QStyle::State_HasFocus);
    QVERIFY(focused.state & QStyle::State_KeyboardFocusChange);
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
    Program program;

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
            QVERIFY2(tip.contains(QStringLiteral("Ce n'est pas un port série")), qPrintable(tip));
    }
}

void TestPortWindow::choosingAPortOpensItAndShowsThePanel_data()
{
    QTest::addColumn<QString>("how");

    QTest::newRow("click and Ok") << "click";
    QTest::newRow("double-click") << "double-click";
    QTest::newRow("Return on Ok") << "Return";
    QTest::newRow("keypad Enter on Ok") << "Enter";
}

void TestPortWindow::choosingAPortOpensItAndShowsThePanel()
{
    QFETCH(QString, how);

    TestPorts ports("-p");
    Program program;

    QVERIFY(QTest::qWaitForWindowActive(portWindow()));
    if (how == "double-click") {
        gui::doubleClick(option(2));
    } else {
        gui::click(option(2));
        QVERIFY(option(2)->isChecked());
        QVERIFY(okButton()->isEnabled());
        QVERIFY(!ports.com(2).slaveIsOpen());
        if (how == "click") {
            gui::click(okButton());
        } else {
            // Neither button is the default: Return on the option itself
            // confirms nothing.
            QCOMPARE(QApplication::focusWidget(), option(2));
            QTest::keyClick(option(2), Qt::Key_Return);
            QVERIFY(portWindow()->isVisible());
            QVERIFY(!ports.com(2).slaveIsOpen());
            // Tab from the last option comes round to "Ok".
            option(2)->setFocus(Qt::OtherFocusReason);
            for (int tabs = 0; tabs < 10 && QApplication::focusWidget() != okButton(); ++tabs)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), okButton());
            if (how == "Return")
                QTest::keyClick(okButton(), Qt::Key_Return);
            else
                QTest::keyClick(okButton(), Qt::Key_Enter, Qt::KeypadModifier);
        }
    }

    QVERIFY(ports.com(2).slaveIsOpen());
    QVERIFY(mainWindow()->isVisible());
    QVERIFY(!portWindow()->isVisible());
    QCOMPARE(mainWindow()->windowTitle(), QStringLiteral("Programme de test de l'ORVIX 9"));
}

void TestPortWindow::theLastOptionClickedIsThePortOpened()
{
    TestPorts ports("p-p");
    Program program;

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
    Program program;

    // The device talks before the user has confirmed: the bytes wait on the
    // line, untouched, until the port is opened.
    ports.com(1).write(QByteArray("\x01\x05\x69", 3));
    gui::click(option(1));
    QTest::qWait(20);
    QCOMPARE(gui::indicators(), QByteArray("........"));

    gui::click(okButton());
    QTRY_COMPARE(gui::indicators(), QByteArray("RbRbbbbb"));
}

void TestPortWindow::aPortThatCannotBeChosenSaysWhy_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("words");

    QTest::newRow("absent") << "missing"
                            << "Port absent : rien n'est branché à cet endroit";
    QTest::newRow("no chip: the system answers EIO")
        << "locked"
        << "Aucun matériel derrière ce port (Input/output error)";
    QTest::newRow("no chip: a UART of type 0")
        << "type0"
        << "Aucun matériel derrière ce port (le système n'y a trouvé aucun circuit";
    QTest::newRow("in use by another program") << "busy"
                                               << "Port utilisé par un autre programme";
    QTest::newRow("access refused") << "refused"
                                    << "Accès au port refusé";
    QTest::newRow("a regular file") << "file"
                                    << "Ce n'est pas un port série";
    QTest::newRow("a folder") << "folder"
                              << "Ce n'est pas un port série (Is a directory)";
    QTest::newRow("a socket") << "socket"
                              << "Ce n'est pas un port série";
    QTest::newRow("a device that is no terminal") << "/dev/null"
                                                  << "Ce n'est pas un port série";
    QTest::newRow("the system's console") << "console"
                                          << "Console du système";
}

void TestPortWindow::aPortThatCannotBeChosenSaysWhy()
{
    QFETCH(QString, kind);
    QFETCH(QString, words);

    FakeSystem system;
    QTemporaryDir dir;
    PseudoTerminal pty;
    QVERIFY(system.isValid() && dir.isValid() && pty.isValid());
    QString path = pty.path();
    SerialPort other;
    int locked = -1;
    int socket = -1;
    if (kind == "missing") {
        path = dir.filePath("gone");
    } else if (kind == "locked") {
        // A terminal pair whose far end was never unlocked.
        locked = ::posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(locked >= 0 && ::grantpt(locked) == 0);
        path = QString::fromLocal8Bit(::ptsname(locked));
    } else if (kind == "type0") {
        system.addUart(2, false, pty.path());
        path = system.node("ttyS2");
    } else if (kind == "busy") {
        other.setDevicePath(path);
        QCOMPARE(other.open(), SerialPort::OpenResult::Opened);
    } else if (kind == "refused") {
        if (::geteuid() == 0)
            QSKIP("root may open any device; the refusal needs a normal user");
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0) == 0);
    } else if (kind == "file") {
        path = dir.filePath("notatty");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (kind == "folder") {
        path = dir.path();
    } else if (kind == "socket") {
        path = dir.filePath("socket");
        socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path);
        QVERIFY(::bind(socket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
    } else if (kind == "/dev/null") {
        path = kind;
    } else if (kind == "console") {
        // Pinned, and a terminal that would open: never touched all the same.
        system.addUart(0, true, pty.path());
        system.setConsole("ttyS0");
        path = system.node("ttyS0");
    }
    pointPortsAt({path});
    OpenCount opens(pty.path());

    {
        Program program(system.root());

        QVERIFY(!option(1)->isEnabled());
        const QString tip = option(1)->toolTip();
        QVERIFY2(tip.startsWith(QStringLiteral("COM 1 : %1\n").arg(path)), qPrintable(tip));
        QVERIFY2(tip.contains(words), qPrintable(tip));
#ifdef Q_OS_LINUX
        if (kind == "refused")
            QVERIFY2(tip.contains(QStringLiteral("« dialout »")), qPrintable(tip));
#endif
    }
    if (kind == "console" || kind == "type0")
        QCOMPARE(opens.count(), 0);
    if (locked >= 0)
        ::close(locked);
    if (socket >= 0)
        ::close(socket);
}

void TestPortWindow::theWindowFollowsPlugging_data()
{
    QTest::addColumn<QString>("where");

    // COM 1 and COM 2 pinned to links; the device goes with its node...
    QTest::newRow("pinned: the link goes") << "link";
    // ...or leaves the link pointing at nothing.
    QTest::newRow("pinned: the terminal goes") << "terminal";
    // Adapters found by the system's tables, in two sockets, nothing pinned.
    QTest::newRow("adapters found in the machine") << "machine";
}

void TestPortWindow::theWindowFollowsPlugging()
{
    QFETCH(QString, where);

    FakeSystem system;
    QVERIFY(system.isValid());
    TestPorts ports("ll");
    std::unique_ptr<PseudoTerminal> adapters[2];
    if (where == "machine")
        unpinPorts();
    const auto plug = [&](int n) -> PseudoTerminal & {
        if (where != "machine")
            return ports.plug(n);
        adapters[n - 1] = std::make_unique<PseudoTerminal>();
        system.plugUsb(QStringLiteral("ttyUSB%1").arg(n - 1), QStringLiteral("1-%1").arg(n + 1),
                       adapters[n - 1]->path());
        return *adapters[n - 1];
    };
    const auto unplug = [&](int n) {
        if (where == "machine") {
            system.unplugUsb(QStringLiteral("ttyUSB%1").arg(n - 1),
                             QStringLiteral("1-%1").arg(n + 1));
            adapters[n - 1].reset();
        } else {
            ports.unplug(n, where == "terminal");
        }
    };

    Program program(system.root());
    QCOMPARE(enabledOptions(), QStringLiteral("--------"));

    PseudoTerminal &first = plug(1);
    OpenCount firstOpens(first.path());
    QTRY_COMPARE(enabledOptions(), QStringLiteral("1-------"));
    QVERIFY2(
        option(1)->toolTip().contains(where == "machine" ? system.node("ttyUSB0") : ports.link(1)),
        qPrintable(option(1)->toolTip()));
    QVERIFY(!first.slaveIsOpen());
    gui::click(option(1));
    QVERIFY(okButton()->isEnabled());

    // Another device comes and goes: the choice stands, and the first device
    // is left alone.
    plug(2);
    QTRY_COMPARE(enabledOptions(), QStringLiteral("12------"));
    unplug(2);
    QTRY_COMPARE(enabledOptions(), QStringLiteral("1-------"));
    QVERIFY(option(1)->isChecked());
    QVERIFY(okButton()->isEnabled());
    QCOMPARE(firstOpens.count(), 1);

    // The chosen one goes: nothing is chosen any more.
    unplug(1);
    QTRY_COMPARE(enabledOptions(), QStringLiteral("--------"));
    QVERIFY(!option(1)->isChecked());
    QVERIFY(!okButton()->isEnabled());

    // Back again: offered, probed once, and it opens when chosen.
    PseudoTerminal &again = plug(1);
    OpenCount againOpens(again.path());
    QTRY_COMPARE(enabledOptions(), QStringLiteral("1-------"));
    QVERIFY(!option(1)->isChecked());
    gui::click(option(1));
    gui::click(okButton());
    QVERIFY(mainWindow()->isVisible());
    QVERIFY(again.slaveIsOpen());
    QCOMPARE(againOpens.count(), 2);

    // While the panel runs, nothing else is looked at or opened.
    PseudoTerminal &second = plug(2);
    OpenCount secondOpens(second.path());
    QTest::qWait(3 * PortWatch::SettleMs);
    QCOMPARE(secondOpens.count(), 0);
}

void TestPortWindow::devicesBeyondCom8AreNamed()
{
    FakeSystem system;
    QVERIFY(system.isValid());
    for (int i = 0; i < 10; ++i)
        system.plugUsb(QStringLiteral("ttyUSB%1").arg(i), QStringLiteral("1-%1").arg(i + 1));
    unpinPorts();

    Program program(system.root());

    const QString note = gui::control<QLabel>("frmPort", "Label1")->toolTip();
    QVERIFY2(note.contains(system.node("ttyUSB8") + ", " + system.node("ttyUSB9")),
             qPrintable(note));
    QVERIFY2(note.contains(QStringLiteral("ORVIX9_COM1=") + system.node("ttyUSB8")),
             qPrintable(note));
    // Each slot names its adapter and what it is; none opens (they are files).
    const QString tip = option(3)->toolTip();
    QVERIFY2(tip.startsWith(QStringLiteral("COM 3 : ") + system.node("ttyUSB2")), qPrintable(tip));
    QVERIFY2(tip.contains(QStringLiteral("FT232R USB UART (0403:6001)")), qPrintable(tip));
    QVERIFY2(tip.contains(QStringLiteral("/dev/serial/by-id/usb-FT232R_USB_UART_1-3-if00-port0")),
             qPrintable(tip));
}

void TestPortWindow::okOnAPortGoneSinceTheProbeStaysHere()
{
    TestPorts ports("pp");
    Program program;
    gui::click(option(1));
    ports.com(1).closeMaster(); // the device vanishes

    gui::click(okButton());

    QVERIFY(portWindow()->isVisible());
    QVERIFY(!mainWindow()->isVisible());
    auto *message = portWindow()->findChild<QMessageBox *>();
    QVERIFY(message);
    QVERIFY2(message->text().contains(QStringLiteral("COM 1")), qPrintable(message->text()));
    // In the words of the port's tooltip.
    const QString reason = option(1)->toolTip().section(u'\n', -1);
    QVERIFY2(reason.startsWith(QStringLiteral("Port absent")), qPrintable(reason));
    QVERIFY2(message->text().contains(reason), qPrintable(message->text()));
    // Probed again: the port that went is no longer offered, the other is.
    QCOMPARE(enabledOptions(), QStringLiteral("-2------"));
    QVERIFY(!okButton()->isEnabled());
}

void TestPortWindow::theProgramEnds_data()
{
    QTest::addColumn<QString>("how");

    QTest::newRow("Annuler") << "cancel";
    QTest::newRow("Return on Annuler") << "Return";
    QTest::newRow("keypad Enter on Annuler") << "Enter";
    QTest::newRow("port window's close box") << "closePortWindow";
    QTest::newRow("panel's close box") << "closePanel";
}

void TestPortWindow::theProgramEnds()
{
    QFETCH(QString, how);

    TestPorts ports("p");
    Program program;
    if (how == "closePanel") {
        gui::click(option(1));
        gui::click(okButton());
        QVERIFY(ports.com(1).slaveIsOpen());
    }

    // The receive loop returns only when the program ends.
    QTimer::singleShot(0, &program.application(), [how] {
        if (how == "cancel")
            gui::click(cancelButton());
        else if (how == "Return")
            QTest::keyClick(cancelButton(), Qt::Key_Return);
        else if (how == "Enter")
            QTest::keyClick(cancelButton(), Qt::Key_Enter, Qt::KeypadModifier);
        else if (how == "closePortWindow")
            portWindow()->close();
        else
            mainWindow()->close();
    });
    QCOMPARE(program.application().ReceiveLoop(), 0);

    QVERIFY(!portWindow()->isVisible());
    QVERIFY(!mainWindow()->isVisible());
    QVERIFY(!ports.com(1).slaveIsOpen());
}

QTEST_MAIN(TestPortWindow)
#include "tst_portwindow.moc"
