#include "line/line.h"

#include "protocol/outputs.h"
#include "protocol/receiver.h"
#include "wording/porttexts.h"

#include <QByteArray>

#include <span>

namespace orvix9 {

Line::Line(LastFrame &lastFrame, Panel &panel, Listening listening, Clock clock, QObject *parent)
    : QObject(parent), m_listening(std::move(listening))
{
    m_outputs = std::make_unique<Outputs>(
        lastFrame, panel,
        [this](std::uint8_t byte) {
            const bool queued = m_port.writeByte(byte);
            m_given += queued ? 1 : 0;
            return queued;
        },
        [this] { m_port.flush(); });
    m_receiver = std::make_unique<Receiver>(
        lastFrame, panel, *m_outputs,
        // An answer whose write fails loses the line: the rest of the block
        // goes with it.
        [this] { return this->listening() && m_port.isOpen(); }, std::move(clock),
        [this] { return m_port.bytesArrived(); });

    m_quietCheck.setSingleShot(true);
    connect(&m_quietCheck, &QTimer::timeout, this, &Line::checkQuiet);
    connect(&m_port, &SerialPort::readyRead, this, &Line::readWaiting);
    connect(&m_port, &SerialPort::lost, this, &Line::onLost);
    connect(&m_port, &SerialPort::bytesWritten, this, &Line::written);
    connect(&m_port, &SerialPort::openFinished, this, [this](SerialPort::OpenResult opened) {
        if (opened == SerialPort::OpenResult::Opened)
            startAfresh();
        emit openFinished(opened);
    });
}

Line::~Line() = default;

SerialPort::OpenResult Line::open(const QString &path, const QString &identity,
                                  SerialPort::Waiting waiting)
{
    m_port.setDevicePath(path, identity);
    return reopen(waiting);
}

SerialPort::OpenResult Line::reopen(SerialPort::Waiting waiting)
{
    const SerialPort::OpenResult opened = m_port.open(waiting);
    if (opened == SerialPort::OpenResult::Opened)
        startAfresh();
    return opened;
}

void Line::startAfresh()
{
    m_receiver->reset();
    m_given = 0;
}

void Line::close()
{
    m_quietCheck.stop();
    m_port.close();
}

void Line::setListener(TrafficListener *listener)
{
    m_outputs->setListener(listener);
    m_receiver->setListener(listener);
}

void Line::SendOutputs(int unit) { m_outputs->SendOutputs(unit); }

void Line::readWaiting()
{
    m_readQueued = false;
    if (!listening())
        return;
    // At most the port's 4 KiB: a close handled between two frames drops
    // the rest of a burst, not only the rest of a block.
    const QByteArray block = m_port.readAll();
    m_receiver->ReceiveBlock(std::span(reinterpret_cast<const std::uint8_t *>(block.constData()),
                                       static_cast<std::size_t>(block.size())));
    if (!listening())
        return;
    // readyRead is not emitted again for bytes that were there already.
    if (m_port.bytesWaiting() > 0) {
        if (!m_readQueued) {
            m_readQueued = true;
            QMetaObject::invokeMethod(this, &Line::readWaiting, Qt::QueuedConnection);
        }
        return;
    }
    if (m_receiver->pendingCount() > 0 && !m_quietCheck.isActive())
        m_quietCheck.start(FrameReassembler::ResyncGap + std::chrono::milliseconds(1));
}

void Line::checkQuiet()
{
    if (const auto again = m_receiver->checkQuiet())
        m_quietCheck.start(*again);
}

void Line::onLost(SerialPort::Loss loss, const QString &systemText)
{
    // A new open starts with clean framing; nothing of this line is kept.
    m_receiver->reset();
    emit lost(loss, porttexts::lossReason(loss, systemText));
}

} // namespace orvix9
