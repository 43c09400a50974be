/*
 * Keeps one table entry per COM slot in step with the system's layout, along two paths. A local
 * device is opened and closed within refresh(), so its result is there when refresh() returns; a
 * network slot is asked through a NetworkProbe and answered later in onNetworkProbe(). Both paths
 * end by settling the user's choice and then emitting surveyed(). m_ports and m_network share the
 * slot index, and refresh() sizes them together before either is indexed.
 */
#include "serial/portsurvey.h"

#include "serial/networkaddress.h"
#include "serial/networkprobe.h"
#include "serial/portwatch.h"

namespace orvix9 {

namespace {

// The product, USB and by-id names are left out: a change in them alone must not cause another
// open.
bool sameDevice(const PortSlot &a, const PortSlot &b)
{
    return a.path == b.path && a.identity == b.identity && a.console == b.console &&
           a.noHardware == b.noHardware;
}

} // namespace

PortSurvey::PortSurvey(int slotCount, const QString &systemRoot, QObject *parent)
    : QObject(parent), m_discovery(systemRoot), m_slotCount(slotCount), m_watch(new PortWatch(this))
{
    connect(m_watch, &PortWatch::changed, this, &PortSurvey::refresh);
    m_recheck.setInterval(RecheckMs);
    connect(&m_recheck, &QTimer::timeout, this, &PortSurvey::probeNetworkSlots);
}

// Defined here because destroying the NetworkCheck entries needs the complete NetworkProbe, which
// the header only declares.
PortSurvey::~PortSurvey() = default;

void PortSurvey::start()
{
    // An empty table is what makes refresh() probe every slot, unchanged ones included.
    m_ports.clear();
    m_chosen = 0;
    m_chosenPath.clear();
    refresh();
}

void PortSurvey::refresh()
{
    // A folder followed from now on may have changed since the layout was
    // read (a pinned link made in a folder that has just appeared): the
    // layout is read again until it adds nothing more to follow.
    PortLayout layout = m_discovery.layout(m_slotCount);
    // Bounded at eight further reads, so that folders which keep appearing cannot hold the caller
    // here. The last layout read has been passed to watch() too.
    for (int again = 0; m_watch->watch(m_discovery.watchedPaths(layout)) && again < 8; ++again)
        layout = m_discovery.layout(m_slotCount);
    const bool first = m_ports.isEmpty();
    m_ports.resize(m_slotCount);
    m_network.resize(size_t(m_slotCount));
    bool anyNetwork = false;
    for (int i = 0; i < m_slotCount; ++i) {
        const PortSlot &slot = layout.ports[i];
        SurveyedPort &known = m_ports[i];
        anyNetwork = anyNetwork || slot.network;
        if (first || !sameDevice(known.slot, slot)) {
            known = probe(slot);
            // An answer still on its way, or waiting to be confirmed, belongs to the former device
            // and must not be credited to the new one.
            NetworkCheck &check = m_network[size_t(i)];
            if (check.probe)
                check.probe->cancel();
            check.pending = false;
        }
        // What the system says of it may change without a new device.
        known.slot = slot;
    }
    m_unplaced = layout.unplaced;
    if (anyNetwork) {
        probeNetworkSlots();
        m_recheck.start();
    } else {
        m_recheck.stop();
    }
    // Before the signal, so that its receivers never see a choice the new table no longer bears
    // out.
    settleChoice();
    emit surveyed();
}

void PortSurvey::settleChoice()
{
    // The choice stands while its port is there: the same device path, and
    // it opens.
    if (m_chosen != 0) {
        const SurveyedPort &chosen = m_ports[m_chosen - 1];
        if (!chosen.opens() || chosen.slot.path != m_chosenPath)
            choose(0);
    }
}

void PortSurvey::probeNetworkSlots()
{
    for (int i = 0; i < m_ports.size(); ++i) {
        const PortSlot &slot = m_ports[i].slot;
        NetworkCheck &check = m_network[size_t(i)];
        // A server slower than RecheckMs is passed over until its probe ends, so connections to it
        // do not pile up.
        if (!slot.network || (check.probe && check.probe->isRunning()))
            continue;
        NetworkAddress::Fault fault = NetworkAddress::Fault::None;
        const NetworkAddress address = NetworkAddress::parse(slot.path, &fault);
        if (fault != NetworkAddress::Fault::None)
            continue;
        if (!check.probe) {
            check.probe = std::make_unique<NetworkProbe>();
            // Connected once, when the probe is made; later rounds reuse both, and the captured
            // index stays right because slots keep their places.
            connect(check.probe.get(), &NetworkProbe::finished, this,
                    [this, i](NetworkLine::Setup setup, const QString &systemText) {
                        onNetworkProbe(i, setup, systemText);
                    });
        }
        check.probe->start(address);
    }
}

// With Opened shown, a first TimedOut only becomes the candidate and a second one is shown. Opened
// in between drops the candidate; NoRoute in between replaces it and needs its own confirmation.
void PortSurvey::onNetworkProbe(int index, NetworkLine::Setup setup, const QString &systemText)
{
    if (index >= m_ports.size())
        return;
    SurveyedPort &known = m_ports[index];
    NetworkCheck &check = m_network[size_t(index)];
    const SerialPort::OpenResult result = SerialPort::openResultOf(setup);
    const bool same = known.tried && known.opened == result;
    check.pending = check.pending && !same;
    if (same)
        return;
    // The first answer is shown at once; a change, once confirmed.
    if (known.tried && !(check.pending && check.candidate == result)) {
        check.pending = true;
        check.candidate = result;
        check.candidateText = systemText;
        return;
    }
    check.pending = false;
    known.tried = true;
    known.opened = result;
    known.systemText = systemText;
    known.leftLock = {};
    settleChoice();
    emit surveyed();
}

// The table and the choice stay readable afterwards. A later refresh() takes up watching and
// rechecking again.
void PortSurvey::stop()
{
    m_watch->stop();
    m_recheck.stop();
    for (NetworkCheck &check : m_network) {
        if (check.probe)
            check.probe->cancel();
        check.pending = false;
    }
}

// The number must be 0 or that of an existing slot, since settleChoice() indexes the table with
// it. The path is kept as well because another device may come to stand behind the same number.
void PortSurvey::choose(int portNumber)
{
    m_chosen = portNumber;
    m_chosenPath = portNumber != 0 ? m_ports.value(portNumber - 1).slot.path : QString();
}

// Neither settles the choice nor emits surveyed(): a failure recorded for the chosen port drops
// the choice only at the next look.
void PortSurvey::record(int portNumber, SerialPort::OpenResult opened, const QString &systemText,
                        const SerialPort::LeftLock &leftLock)
{
    if (portNumber < 1 || portNumber > m_ports.size())
        return;
    SurveyedPort &known = m_ports[portNumber - 1];
    known.tried = true;
    known.opened = opened;
    known.systemText = systemText;
    known.leftLock = leftLock;
}

SurveyedPort PortSurvey::probe(const PortSlot &slot)
{
    SurveyedPort result{slot, false, SerialPort::OpenResult::NotFound, {}, {}};
    if (slot.path.isEmpty() || slot.console || slot.noHardware)
        return result;
    if (slot.network) {
        // An address that is no valid one is never looked up; a valid one
        // is untried until its server answers the probe.
        NetworkAddress::Fault fault = NetworkAddress::Fault::None;
        NetworkAddress::parse(slot.path, &fault);
        if (fault != NetworkAddress::Fault::None) {
            result.tried = true;
            result.opened = SerialPort::OpenResult::BadAddress;
            result.systemText = slot.path;
        }
        return result;
    }
    m_probe.setDevicePath(slot.path);
    result.tried = true;
    result.opened = m_probe.open();
    // Closing clears neither the error text nor the left lock, so both can still be read below.
    if (result.opened == SerialPort::OpenResult::Opened)
        m_probe.close();
    result.systemText = m_probe.errorString();
    result.leftLock = m_probe.leftLock();
    return result;
}

} // namespace orvix9
