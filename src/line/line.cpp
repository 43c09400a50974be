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
            if (m_readerOn) {
                m_frameBytes.push_back(byte);
                ++m_given;
                return true;
            }
            const bool queued = m_port.writeByte(byte);
            m_given += queued ? 1 : 0;
            return queued;
        },
        [this] {
            if (m_readerOn) {
                m_reader.write(m_frameBytes);
                m_frameBytes.clear();
                return;
            }
            m_port.flush();
        });
    m_receiver = std::make_unique<Receiver>(
        lastFrame, panel, *m_outputs,
        // An answer whose write fails loses the line: the rest of the block
        // goes with it.
        [this] {
            return (m_readerOn ? !m_reader.stopping() : m_port.isOpen()) && this->listening();
        },
        std::move(clock),
        [this] { return m_readerOn ? m_reader.bytesQueued() : m_port.bytesArrived(); });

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

// The reader uses the receiver and the outputs to the last.
Line::~Line() { stopReader(); }

SerialPort::OpenResult Line::open(const QString &path, const QString &identity,
                                  SerialPort::Waiting waiting)
{
    m_port.setDevicePath(path, identity);
    return reopen(waiting);
}

SerialPort::OpenResult Line::reopen(SerialPort::Waiting waiting)
{
    // The port closes the last line's descriptor as it opens the next.
    stopReader();
    const SerialPort::OpenResult opened = m_port.open(waiting);
    if (opened == SerialPort::OpenResult::Opened)
        startAfresh();
    return opened;
}

void Line::startAfresh()
{
    stopReader();
    m_receiver->reset();
    m_given = 0;
    startReader();
}

void Line::startReader()
{
    if (m_reading != Reading::OffThread)
        return;
    const int fd = m_port.handOverTerminal();
    if (fd < 0)
        return;
    m_frameBytes.clear();
    // Set before the reader starts, which reads it from then on.
    m_readerOn = true;
    const auto quietWait = [this]() -> TerminalReader::Wait {
        if (m_receiver->pendingCount() == 0)
            return std::nullopt;
        return FrameReassembler::ResyncGap + std::chrono::milliseconds(1);
    };
    if (!m_reader.start(
        fd, {.block =
                 [this, quietWait](std::span<const std::uint8_t> block) {
                     m_receiver->ReceiveBlock(block);
                     return quietWait();
                 },
             .quiet = [this] { return m_receiver->checkQuiet(); },
             .lost =
                 [this](SerialPort::Loss loss, const QString &systemText) {
                     // The port is closed, and the loss told, on the line's own
                     // thread, as a loss found by the event loop is.
                     QMetaObject::invokeMethod(
                         this,
                         [this, loss, systemText] {
                             stopReader();
                             m_port.terminalLost(loss, systemText);
                         },
                         Qt::QueuedConnection);
                 }}))
        m_readerOn = false;
}

void Line::stopReader()
{
    m_reader.stop();
    m_readerOn = false;
}

void Line::close()
{
    stopReader();
    m_quietCheck.stop();
    m_port.close();
}

void Line::setListener(TrafficListener *listener)
{
    m_outputs->setListener(listener);
    m_receiver->setListener(listener);
}

void Line::SendOutputs(int unit)
{
    // The boxes as they are at the call, though the reader writes them a
    // moment later: each click sends the state it made.
    if (m_readerOn)
        m_reader.post([this, bytes = m_outputs->FrameFor(unit)] { m_outputs->SendFrame(bytes); });
    else
        m_outputs->SendOutputs(unit);
}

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
    stopReader();
    // A new open starts with clean framing; nothing of this line is kept.
    m_receiver->reset();
    emit lost(loss, porttexts::lossReason(loss, systemText));
}

} // namespace orvix9
