#include "line/session.h"

namespace orvix9 {

Session::Session(Declarations &declarations, Panel &panel, FrameReassembler::Clock clock,
                 QObject *parent)
    : QObject(parent), m_declarations(declarations),
      m_line(
          declarations, panel,
          [this] { return !m_declarations.StopRequested && m_declarations.PortNumber != 0; },
          std::move(clock))
{
    m_line.setListener(&m_recorder);
    connect(&m_line, &Line::lost, this,
            [this](SerialPort::Loss, const QString &reason) { onLost(reason); });
}

SerialPort::OpenResult Session::open(const QString &path, int portNumber,
                                     const QString &identity)
{
    const SerialPort::OpenResult opened = m_line.open(path, identity);
    if (opened != SerialPort::OpenResult::Opened)
        return opened;
    // The monitor shows what went over the line since the port was opened.
    m_recorder.portOpened(portNumber, path.toStdString());
    return opened;
}

void Session::close()
{
    if (!m_line.isOpen())
        return;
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
    emit lost(reason);
}

} // namespace orvix9
