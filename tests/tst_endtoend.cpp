#include "app/application.h"
#include "support/bytes.h"
#include "support/gui.h"
#include "support/pseudoterminal.h"
#include "support/simulatorprocess.h"
#include "ui/look.h"

#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

// The whole program, in this process, used as a person would use it: through
// its windows, with the device at the other end of a real terminal line,
// either orvix9-sim (outputs wired back to inputs) or a pseudo-terminal that
// the test speaks on byte by byte.

namespace {

// The program as started on a desktop, and what a person sees of it.
class Program
{
public:
    Program()
    {
        m_application.start();
        portWindow = gui::window("frmPort");
        mainWindow = gui::window("frmMain");
    }

    template<class T> T *find(const char *name) const
    {
        T *found = portWindow ? portWindow->findChild<T *>(QLatin1String(name)) : nullptr;
        return found ? found : mainWindow->findChild<T *>(QLatin1String(name));
    }
    QRadioButton *option(int n) const
    {
        return find<QRadioButton>(qPrintable(QStringLiteral("Option%1").arg(n)));
    }
    QCheckBox *box(const QString &name) const { return find<QCheckBox>(qPrintable(name)); }

    // COM n, then Ok; true once the panel is up.
    [[nodiscard]] bool choosePort(int n)
    {
        QRadioButton *com = option(n);
        if (!com || !com->isEnabled() || !portWindow->isVisible())
            return false;
        gui::click(com);
        if (!com->isChecked())
            return false;
        gui::click(find<QPushButton>("CmdOk"));
        return QTest::qWaitFor(
            [this] { return mainWindow->isVisible() && !portWindow->isVisible(); });
    }

    // The inputs that show red, 1 to 8.
    QList<int> litInputs() const
    {
        QList<int> lit;
        for (int k = 1; k <= 8; ++k) {
            const auto *input = find<QLabel>(qPrintable(QStringLiteral("Label_Start_In%1").arg(k)));
            if (gui::textColour(input) == QColor(255, 0, 0))
                lit << k;
        }
        return lit;
    }

    // The outputs whose boxes are checked, as a mask.
    int outputMask() const
    {
        int mask = 0;
        for (int k = 1; k <= 8; ++k) {
            if (box(QStringLiteral("Check_Player%1").arg(k))->isChecked())
                mask |= 1 << (k - 1);
        }
        return mask;
    }

    // The message on the screen over the port window, if any.
    QMessageBox *message() const
    {
        for (QMessageBox *box : portWindow->findChildren<QMessageBox *>()) {
            if (box->isVisible())
                return box;
        }
        return nullptr;
    }

    QWidget *portWindow = nullptr;
    QWidget *mainWindow = nullptr;

private:
    orvix9::Application m_application;
};

QList<int> inputsOf(int mask)
{
    QList<int> set;
    for (int k = 1; k <= 8; ++k) {
        if (mask & (1 << (k - 1)))
            set << k;
    }
    return set;
}

QStringList received(SimulatorProcess &sim)
{
    QStringList rx;
    for (const QString &line : sim.lines()) {
        if (line.startsWith(QLatin1String("rx ")))
            rx << line.section(u' ', 0, 3);
    }
    return rx;
}

// How the first device goes.
enum class Loss { SimulatorKilled, TerminalClosed, GoneBeforeOk };

} // namespace

Q_DECLARE_METATYPE(Loss)

class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    // As the program's main() does, before any window is made.
    void initTestCase() { orvix9::look::useStyle(); }
    void clicksComeBackLit_data();
    void clicksComeBackLit();
    void deviceGoesAwayAndComesBack_data();
    void deviceGoesAwayAndComesBack();
    void deviceBytesReachTheWindow_data();
    void deviceBytesReachTheWindow();
    void framingComesBackWhileTheDeviceTalks_data();
    void framingComesBackWhileTheDeviceTalks();
};

void TestEndToEnd::clicksComeBackLit_data()
{
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QList<int>>("lit");

    QTest::newRow("one output") << QStringList{QStringLiteral("Check_Player3")}
                                << QStringLiteral("rx 02 04 69") << QList<int>{3};
    QTest::newRow("Player 1 and Top 4")
        << QStringList{QStringLiteral("Check_Player1"), QStringLiteral("Check_Player8")}
        << QStringLiteral("rx 02 81 69") << QList<int>{1, 8};
    QTest::newRow("None, then Player 2")
        << QStringList{QStringLiteral("Check_None"), QStringLiteral("Check_Player2")}
        << QStringLiteral("rx 0a 02 69") << QList<int>{2};
    QTest::newRow("an output on and off again")
        << QStringList{QStringLiteral("Check_Player5"), QStringLiteral("Check_Player5")}
        << QStringLiteral("rx 02 00 69") << QList<int>{};
}

void TestEndToEnd::clicksComeBackLit()
{
    QFETCH(QStringList, clicks);
    QFETCH(QString, frame);
    QFETCH(QList<int>, lit);

    SimulatorProcess sim;
    QVERIFY(sim.start());
    pointPortsAt({sim.path()});
    Program program;
    QVERIFY(program.choosePort(1));

    for (const QString &name : clicks)
        gui::click(program.box(name));
    // Every click is a frame on the line, and every frame comes back.
    QTRY_COMPARE(received(sim).size(), clicks.size());
    QTRY_COMPARE(sim.lines().filter(QStringLiteral("(loopback)")).size(), clicks.size());
    // The device's request comes after all that on the same line: once the
    // panel has answered it, it has shown every status before it.
    sim.send(QStringLiteral("request"));
    QTRY_COMPARE(received(sim).size(), clicks.size() + 1);
    QCOMPARE(received(sim).constLast(), frame);
    QCOMPARE(received(sim).at(clicks.size() - 1), frame);
    QTRY_COMPARE(program.litInputs(), lit);
}

void TestEndToEnd::deviceGoesAwayAndComesBack_data()
{
    QTest::addColumn<Loss>("loss");

    QTest::newRow("simulator killed while in use") << Loss::SimulatorKilled;
    QTest::newRow("terminal closed while in use") << Loss::TerminalClosed;
    QTest::newRow("simulator killed between the choice and Ok") << Loss::GoneBeforeOk;
}

void TestEndToEnd::deviceGoesAwayAndComesBack()
{
    QFETCH(Loss, loss);

    SimulatorProcess first;
    std::unique_ptr<PseudoTerminal> terminal;
    if (loss == Loss::TerminalClosed) {
        terminal = std::make_unique<PseudoTerminal>();
        QVERIFY(terminal->isValid());
    } else {
        QVERIFY(first.start());
    }
    // COM 1 names a link that stands for the device node of a USB adapter:
    // there while plugged in, gone once pulled out. A terminal's own path
    // would not do: the system hands a freed terminal number to the next
    // process that asks, another test's perhaps, and the probe would find a
    // device there.
    QTemporaryDir nodes;
    QVERIFY(nodes.isValid());
    const QString com1 = nodes.filePath(QStringLiteral("orvix9-com1"));
    QVERIFY(QFile::link(terminal ? terminal->path() : first.path(), com1));
    pointPortsAt({com1});
    const auto unplug = [&] {
        QFile::remove(com1);
        if (terminal)
            terminal->closeMaster();
        else
            first.signal(SIGKILL);
    };

    Program program;
    if (loss == Loss::GoneBeforeOk) {
        gui::click(program.option(1));
        QVERIFY(program.option(1)->isChecked());
        unplug();
        gui::click(program.find<QPushButton>("CmdOk"));
    } else {
        QVERIFY(program.choosePort(1));
        gui::click(program.box(QStringLiteral("Check_Player3")));
        if (terminal) {
            QCOMPARE(terminal->read(3), bytes({0x02, 0x04, 0x69}));
            QVERIFY(terminal->write(bytes({0x01, 0x04, 0x69})));
        }
        QTRY_COMPARE(program.litInputs(), QList<int>{3});
        unplug();
    }

    // The user is told, over the port window, which is back and has looked
    // at the ports again: the one that went is not offered.
    QTRY_VERIFY(program.message());
    QVERIFY(program.message()->text().contains(QLatin1String("COM 1")));
    QVERIFY(program.portWindow->isVisible());
    QVERIFY(!program.mainWindow->isVisible());
    QVERIFY(!program.option(1)->isEnabled());
    QVERIFY(!program.find<QPushButton>("CmdOk")->isEnabled());

    // The device is plugged back in (a new simulator behind the same node):
    // the port window sees it come back, with the message still up.
    SimulatorProcess second;
    QVERIFY(second.start());
    QVERIFY(QFile::link(second.path(), com1));
    QTRY_VERIFY(program.option(1)->isEnabled());
    QVERIFY(program.message());
    gui::click(program.message()->button(QMessageBox::Ok));
    QTRY_VERIFY(!program.message());
    QVERIFY(program.choosePort(1));
    // What the indicators showed belonged to the connection that went.
    QCOMPARE(program.litInputs(), QList<int>{});

    gui::click(program.box(QStringLiteral("Check_Player5")));
    const int mask = program.outputMask();
    QVERIFY(mask & 0x10);
    QTRY_VERIFY(received(second).contains(
        QStringLiteral("rx 02 %1 69").arg(mask, 2, 16, QLatin1Char('0'))));
    QTRY_COMPARE(program.litInputs(), inputsOf(mask));
}

void TestEndToEnd::deviceBytesReachTheWindow_data()
{
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QList<QByteArray>>("pieces"); // written a moment apart
    QTest::addColumn<QList<int>>("lit");
    QTest::addColumn<QByteArray>("answer"); // to the request that follows them

    QTest::newRow("status") << QStringList() << QList<QByteArray>{bytes({0x01, 0x05, 0x69})}
                            << QList<int>{1, 3} << bytes({0x02, 0x00, 0x69});
    QTest::newRow("status in two pieces")
        << QStringList() << QList<QByteArray>{bytes({0x01, 0x05}), bytes({0x69})}
        << QList<int>{1, 3} << bytes({0x02, 0x00, 0x69});
    QTest::newRow("the last status wins")
        << QStringList() << QList<QByteArray>{bytes({0x01, 0xFF, 0x69, 0x01, 0x80, 0x69})}
        << QList<int>{8} << bytes({0x02, 0x00, 0x69});
    QTest::newRow("noise and other units light nothing")
        << QStringList()
        << QList<QByteArray>{bytes({0x05, 0x00, 0x69, 0x11, 0xFF, 0x69, 0x31, 0xFF, 0x69})}
        << QList<int>{} << bytes({0x02, 0x00, 0x69});
    QTest::newRow("request answered with the boxes")
        << QStringList{QStringLiteral("Check_None"), QStringLiteral("Check_Player2"),
                       QStringLiteral("Check_Player7")}
        << QList<QByteArray>{} << QList<int>{} << bytes({0x0A, 0x42, 0x69});
}

void TestEndToEnd::deviceBytesReachTheWindow()
{
    QFETCH(QStringList, clicks);
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QList<int>, lit);
    QFETCH(QByteArray, answer);

    PseudoTerminal terminal;
    QVERIFY(terminal.isValid());
    pointPortsAt({terminal.path()});
    Program program;
    QVERIFY(program.choosePort(1));

    for (const QString &name : clicks)
        gui::click(program.box(name));
    QCOMPARE(terminal.read(3 * int(clicks.size())).size(), 3 * clicks.size());

    for (const QByteArray &piece : pieces) {
        QVERIFY(terminal.write(piece));
        // Long enough for the panel to read the piece on its own, well short
        // of the quiet gap after which it would drop a fragment.
        QTest::qWait(20);
    }
    // A request last: its answer says the panel has handled all before it.
    QVERIFY(terminal.write(bytes({0x00, 0x00, 0x69})));
    QCOMPARE(terminal.read(3), answer);
    QTRY_COMPARE(program.litInputs(), lit);
}

void TestEndToEnd::framingComesBackWhileTheDeviceTalks_data()
{
    QTest::addColumn<int>("slip"); // +1: a stray byte; -1: a byte lost

    QTest::newRow("stray byte") << 1;
    QTest::newRow("lost byte") << -1;
}

void TestEndToEnd::framingComesBackWhileTheDeviceTalks()
{
    QFETCH(int, slip);

    PseudoTerminal terminal;
    QVERIFY(terminal.isValid());
    pointPortsAt({terminal.path()});
    Program program;
    QVERIFY(program.choosePort(1));

    // The device never stops: a status every few milliseconds, with a
    // request among them, and never a quiet moment for the framing to start
    // afresh on. One byte slips in or out near the start.
    QByteArray stream;
    for (int i = 0; i < 24; ++i)
        stream += i % 8 == 7 ? bytes({0x00, 0x00, 0x69}) : bytes({0x01, 0x02 << (i % 3), 0x69});
    if (slip > 0)
        stream.insert(4, char(0x05));
    else
        stream.remove(4, 1);
    for (qsizetype at = 0; at < stream.size(); at += 3) {
        QVERIFY(terminal.write(stream.mid(at, 3)));
        QTest::qWait(2);
    }

    // A few frames on, a status shows, and a request is answered with what
    // the boxes say.
    QVERIFY(terminal.write(bytes({0x01, 0x84, 0x69})));
    QTRY_COMPARE(program.litInputs(), (QList<int>{3, 8}));
    gui::click(program.box(QStringLiteral("Check_Player1")));
    QVERIFY(terminal.write(bytes({0x00, 0x00, 0x69})));
    QByteArray line;
    QTRY_VERIFY((line += terminal.readAvailable()).endsWith(bytes({0x02, 0x01, 0x69}).repeated(2)));
}

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
