#include "serial/portwatch.h"
#include "serial/serialport.h"
#include "support/events.h"
#include "support/fakeport.h"
#include "support/opencount.h"
#include "support/program.h"

#include <QDir>
#include <QFileInfo>
#include <QHostInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextLayout>
#include <QStyleOption>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QToolTip>

#include <memory>
#include <optional>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvix9;

namespace {

QRadioButton *option(int n) { return Program::option(n); }
QPushButton *okButton() { return Program::ok(); }
QPushButton *cancelButton() { return Program::cancel(); }
QWidget *portWindow() { return Program::portWindow(); }
QWidget *mainWindow() { return Program::mainWindow(); }
QString enabledOptions() { return Program::enabledOptions(); }

// The number of a process that has just ended.
pid_t deadProcess()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// The program runs as `nobody` while this lives, and as root again after.
class AsNobody
{
public:
    AsNobody() : m_done(::setegid(65534) == 0 && ::seteuid(65534) == 0) {}
    ~AsNobody()
    {
        [[maybe_unused]] const int user = ::seteuid(0);
        [[maybe_unused]] const int group = ::setegid(0);
    }
    AsNobody(const AsNobody &) = delete;
    AsNobody &operator=(const AsNobody &) = delete;
    bool done() const { return m_done; }

private:
    bool m_done;
};

QString withoutJoiners(QString text) { return text.remove(QChar(0x2060)); }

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
    void theNoteSuggestsNoPortThePanelRefuses();
    void aPinIntoAFolderNotMadeYetIsFollowed_data();
    void aPinIntoAFolderNotMadeYetIsFollowed();
    void aNetworkPortThatCannotBeChosenSaysWhy_data();
    void aNetworkPortThatCannotBeChosenSaysWhy();
    void theWindowLivesWhileADeviceServerIsReached();
    void okOnAPortGoneSinceTheProbeStaysHere();
    void okOnATerminalNumberGivenToAnotherIsRefused();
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
    QVERIFY(postedEventsHandled());
    QVERIFY(!ports.com(1).slaveIsOpen());
    QCOMPARE(gui::indicators(), QByteArray("........"));

    gui::click(okButton());
    QTRY_COMPARE(gui::indicators(), QByteArray("RbRbbbbb"));
}

void TestPortWindow::aPortThatCannotBeChosenSaysWhy_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("words");

    QTest::newRow("absent") << "missing"
                            << "Port absent\u00A0: rien n'est branché à cet endroit";
    QTest::newRow("a symbolic-link loop")
        << "loop"
        << "Liens symboliques en boucle\u00A0: ce chemin ne mène à aucun appareil (Too many "
           "levels of symbolic links)";
    QTest::newRow("/dev/tty, the program's own terminal")
        << "/dev/tty"
        << "Ce n'est pas un port série\u00A0: c'est le terminal du programme lui-même";
    QTest::newRow("a lock left by a process that has ended")
        << "stale lock"
        << "Port verrouillé par un programme qui n'existe plus (Permission error while "
           "locking the device)\nLe fichier de verrou %1 reste du processus %2, qui n'existe "
           "plus. Pour libérer le port, le supprimer en administrateur\u00A0: sudo rm %1";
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

    if (kind == "refused" && ::geteuid() == 0)
        QSKIP("root may open any device; the refusal needs a normal user");
    // Qt removes a lock whose process is gone when it may: the lock must be
    // one this user may not remove, left by another user.
    if (kind == "stale lock" && ::geteuid() != 0)
        QSKIP("a lock this user may not remove is made by another user, as root");
    if (kind == "/dev/tty" && !QFileInfo::exists(kind))
        QSKIP("this system has no /dev/tty");
    FakePort port(kind);
    QVERIFY(port.isValid());
    FakeSystem &system = port.system();
    PseudoTerminal &pty = port.device();
    const QString path = port.path();
    SerialPort other;
    QString lockFile;
    std::optional<AsNobody> nobody;
    if (kind == "stale lock") {
        lockFile = SerialPort::lockFilePath(path);
        QVERIFY(!lockFile.isEmpty() && !QFile::exists(lockFile));
        const pid_t gone = deadProcess();
        QFile lock(lockFile);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(gone) + "\nsomeprogram\n\n");
        lock.close();
        words = words.arg(lockFile).arg(gone);
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0666) == 0);
        QVERIFY(::chmod(QFile::encodeName(system.root()).constData(), 0755) == 0);
        nobody.emplace();
        QVERIFY(nobody->done());
    } else if (kind == "busy") {
        other.setDevicePath(path);
        QCOMPARE(other.open(), SerialPort::OpenResult::Opened);
    }
    pointPortsAt({path});
    OpenCount opens(pty.path());

    {
        Program program(system.root());

        QVERIFY(!option(1)->isEnabled());
        const QString tip = option(1)->toolTip();
        QVERIFY2(tip.startsWith(QStringLiteral("COM 1\u00A0: %1\n").arg(path)), qPrintable(tip));
        QVERIFY2(tip.contains(words), qPrintable(tip));
#ifdef Q_OS_LINUX
        if (kind == "refused")
            QVERIFY2(tip.contains(QStringLiteral("«\u00A0dialout\u00A0»")), qPrintable(tip));
#endif
    }
    nobody.reset();
    if (!lockFile.isEmpty())
        QVERIFY(QFile::remove(lockFile));
    if (kind == "console" || kind == "type0")
        QCOMPARE(opens.count(), 0);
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

    TestPorts ports(where == "machine" ? "uu" : "ll");
    FakeSystem &system = ports.system();
    QVERIFY(system.isValid());
    const auto plug = [&](int n) -> PseudoTerminal & { return ports.plug(n); };
    const auto unplug = [&](int n) { ports.unplug(n, where == "terminal"); };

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

    // While the panel runs, nothing else is looked at or opened: a watch of
    // the test's own on the same folder hears of the plug, and the program
    // would have heard of it by then.
    PortWatch heard;
    heard.watch({where == "machine" ? system.root() + "/dev" : QFileInfo(ports.link(2)).path()});
    QSignalSpy plugged(&heard, &PortWatch::changed);
    PseudoTerminal &second = plug(2);
    OpenCount secondOpens(second.path());
    QVERIFY(plugged.wait());
    QVERIFY(postedEventsHandled());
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

    const QString note = withoutJoiners(gui::control<QLabel>("frmPort", "Label1")->toolTip());
    QVERIFY2(note.contains(system.node("ttyUSB8") + ", " + system.node("ttyUSB9")),
             qPrintable(note));
    QVERIFY2(note.contains(QStringLiteral("ORVIX9_COM1=") + system.node("ttyUSB8")),
             qPrintable(note));
    // Each slot names its adapter and what it is; none opens (they are files).
    const QString tip = option(3)->toolTip();
    QVERIFY2(tip.startsWith(QStringLiteral("COM 3\u00A0: ") + system.node("ttyUSB2")),
             qPrintable(tip));
    QVERIFY2(tip.contains(QStringLiteral("FT232R USB UART (0403:6001)")), qPrintable(tip));
    QVERIFY2(tip.contains(QStringLiteral("/dev/serial/by-id/usb-FT232R_USB_UART_1-3-if00-port0")),
             qPrintable(tip));
}

void TestPortWindow::theNoteSuggestsNoPortThePanelRefuses()
{
    // Every slot pinned: the console's UART, which would have been COM 1,
    // is left without a number along with an adapter.
    FakeSystem system;
    PseudoTerminal pty;
    QVERIFY(system.isValid() && pty.isValid());
    system.addUart(0, true, pty.path());
    system.setConsole("ttyS0");
    system.plugUsb("ttyUSB0", "1-2");
    pointPortsAt({});

    Program program(system.root());

    const QString note = gui::control<QLabel>("frmPort", "Label1")->toolTip();
    const QString plain = withoutJoiners(note);
    QVERIFY2(plain.contains(QStringLiteral("ORVIX9_COM1=") + system.node("ttyUSB0")),
             qPrintable(plain));
    QVERIFY2(!plain.contains(QStringLiteral("ttyS0")), qPrintable(plain));

    // However narrow the tooltip, its lines break between the paths, never
    // inside one.
    // A label shows a line feed as a line separator.
    QTextLayout layout(QString(note).replace(u'\n', QChar::LineSeparator), QToolTip::font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(1);
        lines << withoutJoiners(note.mid(line.textStart(), line.textLength())).trimmed();
    }
    layout.endLayout();
    QVERIFY2(lines.contains(system.node("ttyUSB0") + u'.'), qPrintable(lines.join(u'|')));
    QVERIFY2(lines.contains(QStringLiteral("ORVIX9_COM1=") + system.node("ttyUSB0")),
             qPrintable(lines.join(u'|')));
}

void TestPortWindow::aPinIntoAFolderNotMadeYetIsFollowed_data()
{
    QTest::addColumn<QStringList>("folders");

    // As /dev/serial/by-id, which appears with the first adapter plugged in.
    QTest::newRow("its folder") << QStringList{"by-id"};
    QTest::newRow("its folder and the one above") << QStringList{"serial", "serial/by-id"};
}

void TestPortWindow::aPinIntoAFolderNotMadeYetIsFollowed()
{
    QFETCH(QStringList, folders);

    QTemporaryDir dir;
    PseudoTerminal pty;
    QVERIFY(dir.isValid() && pty.isValid());
    const QString link = dir.filePath(folders.last() + "/link");
    pointPortsAt({link});

    Program program;
    QCOMPARE(enabledOptions(), QStringLiteral("--------"));
    for (const QString &folder : folders)
        QVERIFY(QDir(dir.path()).mkdir(folder));
    QVERIFY(QFile::link(pty.path(), link));

    QTRY_COMPARE(enabledOptions(), QStringLiteral("1-------"));
}

void TestPortWindow::aNetworkPortThatCannotBeChosenSaysWhy_data()
{
    // %1: a port where nothing listens.
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("words");

    QTest::newRow("nothing listens there")
        << "tcp://127.0.0.1:%1" << "Connexion refusée : aucun serveur n'écoute à cette adresse";
    QTest::newRow("a name nobody has") << "rfc2217://orvix9-absent.invalid:%1"
                                       << "Nom de serveur inconnu";
    QTest::newRow("no address") << "tcp://orvix9-serveur"
                                << "Adresse réseau invalide : il manque le port";
}

void TestPortWindow::aNetworkPortThatCannotBeChosenSaysWhy()
{
    QFETCH(QString, address);
    QFETCH(QString, words);

    // A resolver that cannot be reached says nothing about a name.
    if (address.contains(QLatin1String(".invalid")) &&
        QHostInfo::fromName(QStringLiteral("orvix9-absent.invalid")).error() !=
            QHostInfo::HostNotFound)
        QSKIP("the system's resolver does not answer here");
    quint16 freePort = 0;
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        freePort = server.serverPort();
    }
    if (address.contains(QLatin1String("%1")))
        address = address.arg(freePort);
    pointPortsAt({address});
    Program program;

    QTRY_VERIFY_WITH_TIMEOUT(option(1)->toolTip().contains(words), 30000);
    QVERIFY(!option(1)->isEnabled());
    QVERIFY2(withoutJoiners(option(1)->toolTip()).startsWith(QStringLiteral("COM 1 : %1").arg(address)),
             qPrintable(option(1)->toolTip()));
}

// A device server that takes the connection and never answers: the open
// waits for it without holding the window still, and ends with the reason
// once the server hangs up.
void TestPortWindow::theWindowLivesWhileADeviceServerIsReached()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> clients;
    connect(&server, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket *client = server.nextPendingConnection())
            clients << client;
    });
    const QString address = QStringLiteral("rfc2217://127.0.0.1:%1").arg(server.serverPort());
    pointPortsAt({address});
    Program program;
    QTRY_VERIFY_WITH_TIMEOUT(option(1)->isEnabled(), 30000);
    gui::click(option(1));
    gui::click(okButton());

    auto *connecting = gui::control<QLabel>("frmPort", "LabelConnexion");
    QVERIFY(connecting);
    QVERIFY(connecting->isVisible());
    QCOMPARE(connecting->text(), QStringLiteral("Connexion en cours…"));
    QVERIFY2(withoutJoiners(connecting->toolTip()).contains(address), qPrintable(connecting->toolTip()));
    QVERIFY(!okButton()->isEnabled());
    QVERIFY(!option(1)->isEnabled());
    QVERIFY(cancelButton()->isEnabled());
    QVERIFY(!mainWindow()->isVisible());
    // The window's own event loop turns meanwhile.
    QTimer ticker;
    int ticksWhileConnecting = 0;
    connect(&ticker, &QTimer::timeout, this,
            [&] { ticksWhileConnecting += connecting->isVisible(); });
    ticker.start(10);
    QTRY_VERIFY_WITH_TIMEOUT(ticksWhileConnecting >= 3, 20000);
    QVERIFY(!Program::message());

    // The open's connection is the one that offered Telnet options; the
    // probes' say nothing. The server hangs up on it.
    const auto opening = [&clients]() -> QTcpSocket * {
        for (QTcpSocket *client : std::as_const(clients)) {
            if (client->bytesAvailable() > 0)
                return client;
        }
        return nullptr;
    };
    QTRY_VERIFY_WITH_TIMEOUT(opening(), 20000);
    opening()->disconnectFromHost();
    QTRY_VERIFY_WITH_TIMEOUT(Program::message(), 30000);
    const QString text = Program::message()->text();
    QVERIFY2(text.contains(QStringLiteral("COM 1")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Le serveur a fermé la connexion")), qPrintable(text));
    QVERIFY(!connecting->isVisible());
    QVERIFY(portWindow()->isVisible());
    QVERIFY(!mainWindow()->isVisible());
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

// Between the look and Ok, the chosen terminal went and another program's
// took its number: the same path, the same device number, the same inode.
// Opened, that program's terminal would be set raw at 9600 baud under it.
void TestPortWindow::okOnATerminalNumberGivenToAnotherIsRefused()
{
    TestPorts ports("pp");
    Program program;
    const QString path = ports.com(1).path();
    gui::click(option(1));
    QVERIFY(option(1)->isChecked());

    const timespec offered = nodeStamp(path);
    ports.unplug(1);
    waitPast(offered);
    // The lowest free number goes to the next terminal made, unless a test
    // running beside this one takes it first.
    std::vector<std::unique_ptr<PseudoTerminal>> others;
    while (others.size() < 64 && (others.empty() || others.back()->path() != path))
        others.push_back(std::make_unique<PseudoTerminal>());
    if (others.back()->path() != path)
        QSKIP("another process took the terminal's number");
    PseudoTerminal &other = *others.back();

    gui::click(okButton());

    QVERIFY(!mainWindow()->isVisible());
    QVERIFY(portWindow()->isVisible());
    QVERIFY(!other.slaveIsOpen());
    auto *message = portWindow()->findChild<QMessageBox *>();
    QVERIFY(message);
    QVERIFY2(message->text().contains(QStringLiteral("COM 1")), qPrintable(message->text()));
    QVERIFY2(message->text().contains(QStringLiteral("Port changé, choisissez à nouveau")),
             qPrintable(message->text()));
    // Looked at again, the terminal there is offered for what it is, and the
    // choice is the user's to make again.
    QCOMPARE(enabledOptions(), QStringLiteral("12------"));
    QVERIFY(!option(1)->isChecked());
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
