#include "line/session.h"

#include "protocol/frame.h"

#include <utility>

namespace orvix9 {

Session::Session(Declarations &declarations, Panel &panel, Clock clock,
                 QObject *parent)
    : QObject(parent), m_declarations(declarations), m_panel(panel),
      m_line(
          declarations, panel,
          [this] { return !m_declarations.StopRequested && m_declarations.PortNumber != 0; },
          std::move(clock))
{
    m_line.setListener(&m_recorder);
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
                m_line.SendOutputs(unit);
        }
    }
}

void Session::close()
{
    if (!m_line.isOpen()) {
        m_line.close();
        return;
    }
    m_line.close();
    m_recorder.portClosed();
}

void Session::onLost(const QString &reason)
{
    if (m_declarations.StopRequested)
        return;
    // The port closed itself before telling; the record says so in the same
    // words as the message that tells the user.
    m_recorder.portLost(reason.toStdString());
    m_lost = true;
    emit lost(reason);
}

} // namespace orvix9
