#include "serial/portsurvey.h"

#include "serial/portwatch.h"

namespace orvix9 {

namespace {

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
}

PortSurvey::~PortSurvey() = default;

void PortSurvey::start()
{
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
    for (int again = 0; m_watch->watch(m_discovery.watchedPaths(layout)) && again < 8; ++again)
        layout = m_discovery.layout(m_slotCount);
    const bool first = m_ports.isEmpty();
    m_ports.resize(m_slotCount);
    for (int i = 0; i < m_slotCount; ++i) {
        const PortSlot &slot = layout.ports[i];
        SurveyedPort &known = m_ports[i];
        if (first || !sameDevice(known.slot, slot))
            known = probe(slot);
        // What the system says of it may change without a new device.
        known.slot = slot;
    }
    m_unplaced = layout.unplaced;

    // The choice stands while its port is there: the same device path, and
    // it opens.
    if (m_chosen != 0) {
        const SurveyedPort &chosen = m_ports[m_chosen - 1];
        if (!chosen.opens() || chosen.slot.path != m_chosenPath)
            choose(0);
    }
    emit surveyed();
}

void PortSurvey::stop() { m_watch->stop(); }

void PortSurvey::choose(int portNumber)
{
    m_chosen = portNumber;
    m_chosenPath = portNumber != 0 ? m_ports.value(portNumber - 1).slot.path : QString();
}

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
    m_probe.setDevicePath(slot.path);
    result.tried = true;
    result.opened = m_probe.open();
    if (result.opened == SerialPort::OpenResult::Opened)
        m_probe.close();
    result.systemText = m_probe.errorString();
    result.leftLock = m_probe.leftLock();
    return result;
}

} // namespace orvix9
