// Which ports are offered, and how often they are opened to find out, on a
// made-up machine: no window, and the survey asked to look rather than
// waited for.

#include "serial/portsurvey.h"
#include "support/fakesystem.h"
#include "support/opencount.h"
#include "support/ports.h"

#include <QTest>

#include <memory>

using namespace orvix9;

namespace {

// The devices of COM 1 and COM 2, plugged and pulled either behind pinned
// links or as USB adapters the system's tables list.
class Plugging
{
public:
    explicit Plugging(bool pinned) : m_pinned(pinned)
    {
        if (!pinned)
            unpinPorts();
    }

    FakeSystem system;

    PseudoTerminal &plug(int n)
    {
        if (m_pinned)
            return m_ports.plug(n);
        m_adapters[n - 1] = std::make_unique<PseudoTerminal>();
        system.plugUsb(name(n), socket(n), m_adapters[n - 1]->path());
        return *m_adapters[n - 1];
    }
    // A new device behind COM n, made while the old one is still there:
    // otherwise a pseudo-terminal may take the old one's number at once and,
    // within one tick of the clock, look like the very same node, which no
    // adapter plugged in again does.
    PseudoTerminal &replug(int n)
    {
        if (m_pinned)
            return m_ports.plug(n);
        const std::unique_ptr<PseudoTerminal> old = std::move(m_adapters[n - 1]);
        system.unplugUsb(name(n), socket(n));
        return plug(n);
    }
    void unplug(int n)
    {
        if (m_pinned)
            return m_ports.unplug(n);
        system.unplugUsb(name(n), socket(n));
        m_adapters[n - 1].reset();
    }

private:
    static QString name(int n) { return QStringLiteral("ttyUSB%1").arg(n - 1); }
    static QString socket(int n) { return QStringLiteral("1-%1").arg(n + 1); }

    bool m_pinned;
    TestPorts m_ports{"ll"};
    std::unique_ptr<PseudoTerminal> m_adapters[2];
};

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
    Plugging devices(pinned);
    QVERIFY(devices.system.isValid());
    PseudoTerminal &first = devices.plug(1);
    OpenCount firstOpens(first.path());

    PortSurvey survey(8, devices.system.root());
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
    PseudoTerminal &replaced = devices.replug(2);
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
    Plugging devices(pinned);
    QVERIFY(devices.system.isValid());
    devices.plug(1);
    PortSurvey survey(8, devices.system.root());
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
    Plugging devices(true);
    PseudoTerminal &first = devices.plug(1);
    OpenCount opens(first.path());
    PortSurvey survey(8, devices.system.root());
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

QTEST_GUILESS_MAIN(TestPortSurvey)
#include "tst_portsurvey.moc"
