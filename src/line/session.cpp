#include "line/session.h"

#include "wording/porttexts.h"

#include <QByteArray>

#include <span>

namespace orvix9 {

Session::Session(Declarations &declarations, Panel &panel, FrameReassembler::Clock clock,
                 QObject *parent)
    : QObject(parent), m_declarations(declarations),
      m_outputs(
          declarations, panel, [this](std::uint8_t byte) { return m_port.writeByte(byte); },
          [this] { m_port.flush(); }),
      m_receiver(
          declarations, panel, m_outputs,
          // An answer whose write fails loses the line: the rest of the block
          // goes with it.
          [this] { return !m_declarations.StopRequested && m_port.isOpen(); }, std::move(clock),
          [this] { return m_port.bytesArrived(); })
{
    m_quietCheck.setSingleShot(true);
    connect(&m_quietCheck, &QTimer::timeout, this, &Session::checkQuiet);
    m_outputs.setListener(&m_recorder);
    m_receiver.setListener(&m_recorder);

    connect(&m_port, &SerialPort::readyRead, this, &Session::readWaiting);
    connect(&m_port, &SerialPort::lost, this, &Session::onLost);
}

SerialPort::OpenResult Session::open(const QString &path, int portNumber,
                                     const QString &identity)
{
    m_port.setDevicePath(path, identity);
    const SerialPort::OpenResult opened = m_port.open();
    if (opened != SerialPort::OpenResult::Opened)
        return opened;
    m_receiver.reset();
    // The monitor shows what went over the line since the port was opened.
    m_recorder.portOpened(portNumber, path.toStdString());
    return opened;
}

void Session::close()
{
    if (!m_port.isOpen())
        return;
    m_port.close();
    m_recorder.portClosed();
}

void Session::readWaiting()
{
    m_readQueued = false;
    if (m_declarations.StopRequested || m_declarations.PortNumber == 0)
        return;
    // One read (at most the port's 4 KiB) per turn of the event loop: clicks
    // and closes are handled between two reads, however long the burst, and
    // a close drops the rest of it.
    const QByteArray block = m_port.readAll();
    m_receiver.ReceiveBlock(std::span(reinterpret_cast<const std::uint8_t *>(block.constData()),
                                      static_cast<std::size_t>(block.size())));
    if (m_declarations.StopRequested)
        return;
    // readyRead is not emitted again for bytes that were there already.
    if (m_port.bytesWaiting() > 0) {
        if (!m_readQueued) {
            m_readQueued = true;
            QMetaObject::invokeMethod(this, &Session::readWaiting, Qt::QueuedConnection);
        }
        return;
    }
    if (m_receiver.pendingCount() > 0 && !m_quietCheck.isActive())
        m_quietCheck.start(FrameReassembler::ResyncGap + std::chrono::milliseconds(1));
}

void Session::checkQuiet()
{
    if (const auto again = m_receiver.checkQuiet())
        m_quietCheck.start(*again);
}

void Session::onLost(SerialPort::Loss loss, const QString &systemText)
{
    if (m_declarations.StopRequested)
        return;
    // The same words in the record as in the message that tells the user.
    const QString reason = porttexts::lossReason(loss, systemText);
    // The port closed itself before telling.
    m_recorder.portLost(reason.toStdString());
    m_receiver.reset();
    emit lost(reason);
}

} // namespace orvix9
