#include "support/bytes.h"
#include "support/program.h"
#include "support/ser2netserver.h"
#include "support/simulatorprocess.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <csignal>

// The whole program, in this process, used as a person would use it: through
// its windows, against orvix9-sim, a separate process on a real terminal line
// whose outputs are wired back to its inputs. What the panel does with bytes
// that a test writes itself is shown in tst_controlpanel.

namespace {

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
enum class Loss { SimulatorKilled, GoneBeforeOk };

} // namespace

Q_DECLARE_METATYPE(Loss)

class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void clicksComeBackLit_data();
    void clicksComeBackLit();
    void deviceGoesAwayAndComesBack_data();
    void deviceGoesAwayAndComesBack();
    void aDeviceServerIsAPortLikeAnother_data();
    void aDeviceServerIsAPortLikeAnother();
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
    QTest::newRow("simulator killed between the choice and Ok") << Loss::GoneBeforeOk;
}

void TestEndToEnd::deviceGoesAwayAndComesBack()
{
    QFETCH(Loss, loss);

    SimulatorProcess first;
    QVERIFY(first.start());
    // COM 1 names a link that stands for the device node of a USB adapter:
    // there while plugged in, gone once pulled out. A terminal's own path
    // would not do: the system hands a freed terminal number to the next
    // process that asks, another test's perhaps, and the probe would find a
    // device there.
    TestPorts ports("l");
    QVERIFY(ports.linkTo(1, first.path()));
    const auto unplug = [&] {
        ports.unplug(1);
        first.signal(SIGKILL);
    };

    Program program;
    if (loss == Loss::GoneBeforeOk) {
        gui::click(program.option(1));
        QVERIFY(program.option(1)->isChecked());
        unplug();
        gui::click(Program::ok());
    } else {
        QVERIFY(program.choosePort(1));
        gui::click(program.box(QStringLiteral("Check_Player3")));
        QTRY_COMPARE(program.litInputs(), QList<int>{3});
        unplug();
    }

    // The user is told, over the port window, which is back and has looked
    // at the ports again: the one that went is not offered.
    QTRY_VERIFY(program.message());
    QVERIFY(program.message()->text().contains(QLatin1String("COM 1")));
    // In the words orvix9-test uses for the same loss.
    if (loss == Loss::SimulatorKilled)
        QVERIFY2(program.message()->text().contains(QStringLiteral(
                     "liaison avec l'appareil perdue (l'appareil a disparu ou ne répond plus)")),
                 qPrintable(program.message()->text()));
    QVERIFY(Program::portWindow()->isVisible());
    QVERIFY(!Program::mainWindow()->isVisible());
    QVERIFY(!program.option(1)->isEnabled());
    QVERIFY(!Program::ok()->isEnabled());

    // The device is plugged back in (a new simulator behind the same node):
    // the port window sees it come back, with the message still up.
    SimulatorProcess second;
    QVERIFY(second.start());
    QVERIFY(ports.linkTo(1, second.path()));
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

void TestEndToEnd::aDeviceServerIsAPortLikeAnother_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("raw TCP") << int(Ser2netServer::Mode::Raw);
    QTest::newRow("RFC 2217") << int(Ser2netServer::Mode::Rfc2217);
}

void TestEndToEnd::aDeviceServerIsAPortLikeAnother()
{
    QFETCH(int, mode);

    if (Ser2netServer::executable().isEmpty())
        QSKIP("ser2net is not installed (scripts/deps.sh installs it)");
    SimulatorProcess sim;
    QVERIFY(sim.start());
    // For RFC 2217, the far end starts at another speed: the panel sets it.
    Ser2netServer server(sim.path(), Ser2netServer::Mode(mode),
                         mode == int(Ser2netServer::Mode::Raw) ? QStringLiteral("9600n81")
                                                               : QStringLiteral("38400n82"));
    QVERIFY2(server.start(), qPrintable(server.error()));
    pointPortsAt({server.address()});

    Program program;
    // Offered once its server has answered the probe.
    QTRY_VERIFY_WITH_TIMEOUT(program.option(1)->isEnabled(), 30000);
    QVERIFY(program.option(1)->toolTip().contains(server.address()));
    QVERIFY(program.choosePort(1));
    gui::click(program.box(QStringLiteral("Check_Player3")));
    QTRY_COMPARE_WITH_TIMEOUT(program.litInputs(), QList<int>{3}, 30000);

    // The server stops: as an adapter pulled out, one message over the port
    // window, where COM 1 is greyed with its reason once probed.
    server.stop();
    QTRY_VERIFY_WITH_TIMEOUT(program.message(), 30000);
    QVERIFY(program.message()->text().contains(QLatin1String("COM 1")));
    QVERIFY(Program::portWindow()->isVisible());
    QVERIFY(!Program::mainWindow()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(program.option(1)->toolTip().contains(QStringLiteral("Connexion refusée")),
                             30000);
    QVERIFY(!program.option(1)->isEnabled());

    // It comes back: offered again, and the line works as before.
    QVERIFY2(server.restart(), qPrintable(server.error()));
    QTRY_VERIFY_WITH_TIMEOUT(program.option(1)->isEnabled(), 30000);
    gui::click(program.message()->button(QMessageBox::Ok));
    QTRY_VERIFY(!program.message());
    QVERIFY(program.choosePort(1));
    gui::click(program.box(QStringLiteral("Check_Player5")));
    const int mask = program.outputMask();
    QVERIFY(mask & 0x10);
    QTRY_VERIFY_WITH_TIMEOUT(received(sim).contains(
        QStringLiteral("rx 02 %1 69").arg(mask, 2, 16, QLatin1Char('0'))), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(program.litInputs(), inputsOf(mask), 30000);
}

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
