#include "line/session.h"

#include "protocol/frame.h"

#include <utility>

namespace orvix9 {

Session::Session(Declarations &declarations, Panel &panel, Clock clock,
                 QObject *parent)
    : QObject(parent), m_declarations(declarations), m_panel(panel),
      m_handover(panel, m_recorder),
      m_line(
          declarations, m_handover,
          [this] { return m_listening.load(std::memory_order_relaxed); },
          std::move(clock))
{
    m_line.setReading(Line::Reading::OffThread);
    m_line.setListener(&m_handover);
    connect(&m_line, &Line::lost, this,
            [this](SerialPort::Loss, const QString &reason) { onLost(reason); });
    connect(&m_line, &Line::openFinished, this, [this](SerialPort::OpenResult opened) {
        if (opened == SerialPort::OpenResult::Opened)
            start(m_line.port().devicePath(), m_opening);
        emit openFinished(opened);
    });
}

SerialPort::OpenResult Session::open(const QString &path, int portNumber,
                                     const QString &identity, SerialPort::Waiting waiting)
{
    m_opening = portNumber;
    // What is left of the last line goes before the new one starts.
    m_handover.deliver();
    m_handover.forgetInputs();
    m_handover.takeBoxes();
    m_listening = m_declarations.PortNumber != 0 && !m_declarations.StopRequested;
    const SerialPort::OpenResult opened = m_line.open(path, identity, waiting);
    if (opened == SerialPort::OpenResult::Opened)
        start(path, portNumber);
    return opened;
}

void Session::start(const QString &path, int portNumber)
{
    // The monitor shows what went over the line since the port was opened.
    m_recorder.portOpened(portNumber, path.toStdString());
    // The boxes kept their ticks while the device was away; the device did
    // not keep the outputs, or is not the same one. The first open sends
    // nothing: the boxes are all clear, as the device is at power-up.
    if (std::exchange(m_lost, false)) {
        for (int unit = 0; unit < frame::NoUnit; ++unit) {
            if (m_panel.HoldsUnit(unit))
                sendOutputs(unit);
        }
    }
}

void Session::sendOutputs(int unit)
{
    m_handover.takeBoxes(unit);
    m_line.SendOutputs(unit);
}

TrafficRecorder &Session::recorder()
{
    m_handover.deliver();
    return m_recorder;
}

void Session::close()
{
    m_listening = false;
    const bool wasOpen = m_line.isOpen();
    m_line.close();
    // After the reader has stopped: all it handled is in the record, before
    // the close.
    m_handover.deliver();
    if (wasOpen)
        m_recorder.portClosed();
}

void Session::onLost(const QString &reason)
{
    m_handover.deliver();
    if (m_declarations.StopRequested)
        return;
    // The port closed itself before telling; the record says so in the same
    // words as the message that tells the user.
    m_recorder.portLost(reason.toStdString());
    m_lost = true;
    emit lost(reason);
}

} // namespace orvix9
