#include "app/portchoice.h"

#include "wording/porttexts.h"
#include "ui/messages.h"

namespace orvix9 {

PortChoice::PortChoice(Declarations &declarations, const SerialPort &line,
                       const QString &systemRoot, QObject *parent)
    : QObject(parent), m_declarations(declarations), m_line(line), m_survey(PortCount, systemRoot)
{
    connect(&m_survey, &PortSurvey::surveyed, this, &PortChoice::showPorts);
    connect(&m_window, &PortWindow::portSelected, this, &PortChoice::select);
    connect(&m_window, &PortWindow::confirmed, this, &PortChoice::confirm);
    connect(&m_window, &PortWindow::cancelled, this, &PortChoice::cancelled);
}

PortChoice::~PortChoice() = default;

void PortChoice::start()
{
    m_window.move(0, 0);
    m_window.show();
    m_declarations.PortNumber = 0;
    m_declarations.UnitAddress = 0;
    m_window.resetPorts();
    m_survey.start();
    m_window.clearSelection();
}

void PortChoice::stop()
{
    m_survey.stop();
    m_window.setConnecting({});
    m_window.hide();
}

void PortChoice::connecting(int portNumber, const QString &path)
{
    // A device server that kicks its old client would give the line to the
    // next probe.
    m_survey.stop();
    m_window.setConnecting(porttexts::connecting(porttexts::portLabel(portNumber, path)));
}

void PortChoice::refresh()
{
    // While the panel runs, the port is left alone, and so is every other.
    if (m_declarations.StopRequested || m_line.isOpen() || m_line.isOpening() ||
        !m_window.isVisible())
        return;
    m_survey.refresh();
}

void PortChoice::showPorts()
{
    const QList<SurveyedPort> &ports = m_survey.ports();
    for (int n = 1; n <= PortCount; ++n)
        m_window.offerPort(n, ports[n - 1].opens(), porttexts::toolTip(n, ports[n - 1]));
    m_window.setPortsNote(porttexts::unplacedNote(m_survey.unplaced()));
    if (m_declarations.PortNumber != m_survey.chosen()) {
        m_declarations.PortNumber = 0;
        m_window.clearSelection();
    }
}

void PortChoice::select(int portNumber)
{
    m_declarations.PortNumber = static_cast<std::int16_t>(portNumber);
    m_survey.choose(portNumber);
}

void PortChoice::confirm()
{
    const int chosen = m_declarations.PortNumber;
    if (chosen == 0)
        return;
    const PortSlot &slot = m_survey.ports()[chosen - 1].slot;
    emit confirmed(chosen, slot.path, slot.identity);
}

void PortChoice::openFailed(int portNumber, const QString &path, SerialPort::OpenResult opened)
{
    m_window.setConnecting({});
    m_survey.record(portNumber, opened, m_line.errorString(), m_line.leftLock());
    // What the user chose is gone from that place: the choice goes with it,
    // even when the port window offers the port again.
    if (opened == SerialPort::OpenResult::Changed)
        m_survey.choose(0);
    const QString text = porttexts::cannotOpen(porttexts::portLabel(portNumber, path), opened,
                                               m_line.errorString(), m_line.leftLock());
    refresh();
    tellUser(text);
}

void PortChoice::tellUser(const QString &text)
{
    // The port window goes on following the ports while the message is up;
    // closing it looks once more, for what no notice came about.
    showWarning(&m_window, text, [this] { refresh(); });
}

} // namespace orvix9
