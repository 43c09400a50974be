// Which ports are offered, and how often they are opened to find out, on a
// made-up machine: no window, and the survey asked to look rather than
// waited for.

#include "serial/portsurvey.h"
#include "support/opencount.h"
#include "support/ports.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTimer>

using namespace orvix9;

namespace {

// The devices of COM 1 and COM 2, plugged and pulled either behind pinned
// links or as USB adapters the system's tables list.
QString plugging(bool pinned) { return pinned ? QStringLiteral("ll") : QStringLiteral("uu"); }

QString openable(const PortSurvey &survey)
{
    QString text;
    for (int n = 1; n <= survey.ports().size(); ++n)
        text += survey.ports()[n - 1].opens() ? QString::number(n) : QStringLiteral("-");
    return text;
}

} // namespace

class TestPortSurvey : public QObject
{
    Q_OBJECT

private slots:
    void onlyAChangedPortIsOpenedAgain_data();
    void onlyAChangedPortIsOpenedAgain();
    void theChoiceStandsWhileItsPortIsThere_data();
    void theChoiceStandsWhileItsPortIsThere();
    void anOpenMadeElsewhereIsKeptUntilTheDeviceChanges();
    void aPlugShowsWhileOtherDevicesComeAndGo_data();
    void aPlugShowsWhileOtherDevicesComeAndGo();
};

void TestPortSurvey::onlyAChangedPortIsOpenedAgain_data()
{
    QTest::addColumn<bool>("pinned");
    QTest::newRow("pinned links") << true;
    QTest::newRow("adapters found in the machine") << false;
}

void TestPortSurvey::onlyAChangedPortIsOpenedAgain()
{
    QFETCH(bool, pinned);
    TestPorts devices(plugging(pinned));
    QVERIFY(devices.system().isValid());
    PseudoTerminal &first = devices.plug(1);
    OpenCount firstOpens(first.path());

    PortSurvey survey(8, devices.root());
    survey.start();
    QCOMPARE(openable(survey), QStringLiteral("1-------"));
    QCOMPARE(firstOpens.count(), 1);
    QVERIFY(!first.slaveIsOpen());

    // Nothing changed: nothing is opened.
    survey.refresh();
    QCOMPARE(firstOpens.count(), 1);

    // Another device comes: it alone is opened.
    PseudoTerminal &second = devices.plug(2);
    OpenCount secondOpens(second.path());
    survey.refresh();
    QCOMPARE(openable(survey), QStringLiteral("12------"));
    QCOMPARE(secondOpens.count(), 1);
    QCOMPARE(firstOpens.count(), 1);

    // The same slot, a new device behind it: opened once, the other not.
    PseudoTerminal &replaced = devices.plug(2);
    OpenCount replacedOpens(replaced.path());
    survey.refresh();
    QCOMPARE(openable(survey), QStringLiteral("12------"));
    QCOMPARE(replacedOpens.count(), 1);
    QCOMPARE(firstOpens.count(), 1);

    // Started again, every port is opened afresh, once.
    survey.start();
    QCOMPARE(firstOpens.count(), 2);
    QCOMPARE(replacedOpens.count(), 2);

    // Stopped, it opens nothing and hears of nothing.
    survey.stop();
    QCOMPARE(firstOpens.count(), 2);
}

void TestPortSurvey::theChoiceStandsWhileItsPortIsThere_data()
{
    onlyAChangedPortIsOpenedAgain_data();
}

void TestPortSurvey::theChoiceStandsWhileItsPortIsThere()
{
    QFETCH(bool, pinned);
    TestPorts devices(plugging(pinned));
    QVERIFY(devices.system().isValid());
    devices.plug(1);
    PortSurvey survey(8, devices.root());
    survey.start();
    QCOMPARE(survey.chosen(), 0);
    survey.choose(1);

    // Another device comes and goes: the choice stands.
    devices.plug(2);
    survey.refresh();
    QCOMPARE(survey.chosen(), 1);
    devices.unplug(2);
    survey.refresh();
    QCOMPARE(survey.chosen(), 1);

    // The chosen one is plugged in again at the same place: still there.
    devices.unplug(1);
    devices.plug(1);
    survey.refresh();
    QCOMPARE(survey.chosen(), 1);

    // It goes: nothing is chosen, and its coming back chooses nothing.
    devices.unplug(1);
    survey.refresh();
    QCOMPARE(survey.chosen(), 0);
    devices.plug(1);
    survey.refresh();
    QCOMPARE(openable(survey), QStringLiteral("1-------"));
    QCOMPARE(survey.chosen(), 0);

    // A port that does not open cannot stay chosen.
    survey.choose(1);
    survey.start();
    QCOMPARE(survey.chosen(), 0);
}

void TestPortSurvey::anOpenMadeElsewhereIsKeptUntilTheDeviceChanges()
{
    TestPorts devices(plugging(true));
    PseudoTerminal &first = devices.plug(1);
    OpenCount opens(first.path());
    PortSurvey survey(8, devices.root());
    survey.start();
    survey.choose(1);

    // The session's own open found the port taken since the probe.
    survey.record(1, SerialPort::OpenResult::InUse, QStringLiteral("busy"));
    survey.refresh();
    QCOMPARE(openable(survey), QStringLiteral("--------"));
    QCOMPARE(survey.ports()[0].systemText, QStringLiteral("busy"));
    QCOMPARE(survey.chosen(), 0);
    QCOMPARE(opens.count(), 1);

    // A new device there is opened to find out.
    devices.unplug(1);
    PseudoTerminal &again = devices.plug(1);
    OpenCount againOpens(again.path());
    survey.refresh();
    QCOMPARE(openable(survey), QStringLiteral("1-------"));
    QCOMPARE(againOpens.count(), 1);
}

void TestPortSurvey::aPlugShowsWhileOtherDevicesComeAndGo_data()
{
    onlyAChangedPortIsOpenedAgain_data();
}

// A busy machine makes and removes terminals all the time, in the folders the
// survey follows: a plug must still show, not once the machine is quiet.
void TestPortSurvey::aPlugShowsWhileOtherDevicesComeAndGo()
{
    QFETCH(bool, pinned);
    TestPorts devices(plugging(pinned));
    QVERIFY(devices.system().isValid());
    devices.plug(1);
    PortSurvey survey(8, devices.root());
    survey.start();
    QCOMPARE(openable(survey), QStringLiteral("1-------"));

    const QDir folder(pinned ? QFileInfo(devices.link(1)).path() : devices.root() + "/dev");
    const QString other = folder.filePath(QStringLiteral("pts-elsewhere"));
    // The churn ends on its own, well before the wait below gives up: a
    // survey that waits for quiet shows the plug after it, and is caught by
    // the check that the churn still ran, rather than by a timeout.
    const int changeCount = 1500;
    QTimer churn;
    int changes = 0;
    QObject::connect(&churn, &QTimer::timeout, [&] {
        if (++changes % 2)
            QFile(other).open(QIODevice::WriteOnly);
        else
            QFile::remove(other);
        if (changes == changeCount)
            churn.stop();
    });
    churn.start(20);

    devices.plug(2);
    QTRY_COMPARE_WITH_TIMEOUT(openable(survey), QStringLiteral("12------"), 60'000);
    QVERIFY2(churn.isActive(), "the plug showed only once the other changes had stopped");
}

QTEST_GUILESS_MAIN(TestPortSurvey)
#include "tst_portsurvey.moc"
