#include "app/application.h"

#include "app/porttexts.h"
#include "app/stopsignals.h"
#include "protocol/outputs.h"
#include "protocol/receiver.h"
#include "protocol/trafficrecorder.h"
#include "serial/portwatch.h"
#include "serial/serialport.h"
#include "ui/framemonitor.h"
#include "ui/mainwindow.h"
#include "ui/messages.h"
#include "ui/portwindow.h"

#include <QApplication>

#include <span>

namespace orvix9 {

Application::Application(QObject *parent) : Application(QStringLiteral("/"), parent) {}

Application::Application(const QString &systemRoot, QObject *parent)
    : QObject(parent), m_discovery(systemRoot)
{
    m_recorder = std::make_unique<TrafficRecorder>(FrameReassembler::steadyClock);
    m_watch = std::make_unique<PortWatch>();
    m_port = std::make_unique<SerialPort>();
    m_mainWindow = std::make_unique<MainWindow>();
    m_portWindow = std::make_unique<PortWindow>();
    m_outputs = std::make_unique<Outputs>(
        m_declarations, *m_mainWindow,
        [this](std::uint8_t byte) { return m_port->writeByte(byte); }, [this] { m_port->flush(); });
    m_receiver = std::make_unique<Receiver>(
        m_declarations, *m_mainWindow, *m_outputs,
        // An answer whose write fails loses the line: the rest of the block
        // goes with it.
        [this] { return !m_declarations.StopRequested && m_port->isOpen(); },
        FrameReassembler::steadyClock, [this] { return m_port->bytesArrived(); });
    m_quietCheck.setSingleShot(true);
    connect(&m_quietCheck, &QTimer::timeout, this, &Application::checkQuiet);
    m_outputs->setListener(m_recorder.get());
    m_receiver->setListener(m_recorder.get());

    connect(m_port.get(), &SerialPort::readyRead, this, &Application::readWaiting);
    connect(m_port.get(), &SerialPort::lost, this, &Application::onLineLost);
    connect(m_watch.get(), &PortWatch::changed, this, &Application::refreshPorts);
    connect(m_portWindow.get(), &PortWindow::portSelected, this, &Application::selectPort);
    connect(m_portWindow.get(), &PortWindow::confirmed, this, &Application::confirmPort);
    connect(m_portWindow.get(), &PortWindow::cancelled, this, &Application::shutdown);
    connect(m_mainWindow.get(), &MainWindow::outputsChanged, this,
            [this](int unit) { m_outputs->SendOutputs(unit); });
    connect(m_mainWindow.get(), &MainWindow::closeRequested, this, &Application::shutdown);
    connect(m_mainWindow.get(), &MainWindow::monitorRequested, this, &Application::openMonitor);
    // Stopped from outside, it ends as the close box ends it.
    connect(new StopSignals(this), &StopSignals::caught, this, &Application::shutdown);
}

// The port closes with its SerialPort, after the windows have gone.
Application::~Application() = default;

void Application::start()
{
    // Both windows hide rather than close; the program ends only through
    // shutdown().
    QGuiApplication::setQuitOnLastWindowClosed(false);
    m_mainWindow->move(0, 0);
    loadPortWindow();
    m_declarations.StopRequested = false;
}

int Application::ReceiveLoop()
{
    if (m_declarations.StopRequested)
        return 0;
    // Sleeps until a window event or bytes on the port arrive; the port's
    // readyRead runs the pass that reads them.
    return QCoreApplication::exec();
}

int Application::run()
{
    start();
    return ReceiveLoop();
}

void Application::loadPortWindow()
{
    m_portWindow->move(0, 0);
    m_mainWindow->hide();
    m_portWindow->show();
    m_declarations.PortNumber = 0;
    m_declarations.UnitAddress = 0;
    // Every port is probed afresh, once.
    m_probes = {};
    m_portWindow->resetPorts();
    refreshPorts();
    m_portWindow->clearSelection();
}

void Application::refreshPorts()
{
    // While the panel runs, the port is left alone, and so is every other.
    if (m_declarations.StopRequested || m_port->isOpen() || !m_portWindow->isVisible())
        return;
    const PortLayout layout = m_discovery.layout(PortCount);
    for (int n = 1; n <= PortCount; ++n) {
        const PortSlot &slot = layout.ports[n - 1];
        Probe &known = m_probes[n - 1];
        // Every open raises the modem lines for a moment: a port is opened
        // again only when something changed behind it.
        if (!known.done || known.slot.path != slot.path || known.slot.identity != slot.identity ||
            known.slot.console != slot.console || known.slot.noHardware != slot.noHardware)
            known = probe(slot);
        known.slot = slot;
        m_portWindow->offerPort(n, known.opens, porttexts::toolTip(n, slot, known.reason));
    }
    m_portWindow->setPortsNote(porttexts::unplacedNote(layout.unplaced));

    // The choice stands while its port is there, the same device path.
    const int chosen = m_declarations.PortNumber;
    if (chosen != 0 && (!m_probes[chosen - 1].opens ||
                        m_layout.ports.value(chosen - 1).path != layout.ports[chosen - 1].path)) {
        m_declarations.PortNumber = 0;
        m_portWindow->clearSelection();
    }
    m_layout = layout;
    m_watch->watch(m_discovery.watchedPaths(layout));
}

Application::Probe Application::probe(const PortSlot &slot)
{
    Probe result{slot, true, false, {}};
    if (slot.path.isEmpty())
        return result;
    if (slot.console) {
        result.reason = porttexts::consoleReason();
        return result;
    }
    if (slot.noHardware) {
        result.reason = porttexts::noChipReason();
        return result;
    }
    m_port->setDevicePath(slot.path);
    const SerialPort::OpenResult opened = m_port->open();
    if (opened == SerialPort::OpenResult::Opened)
        m_port->close();
    result.opens = opened == SerialPort::OpenResult::Opened;
    result.reason = porttexts::reason(opened, m_port->errorString());
    return result;
}

void Application::selectPort(int portNumber)
{
    m_declarations.PortNumber = static_cast<std::int16_t>(portNumber);
}

void Application::confirmPort()
{
    const int chosen = m_declarations.PortNumber;
    if (chosen == 0)
        return;
    const PortSlot slot = m_layout.ports.value(chosen - 1);
    m_port->setDevicePath(slot.path);
    const SerialPort::OpenResult opened = m_port->open();
    if (opened != SerialPort::OpenResult::Opened) {
        // Gone or taken since the probe: the panel never shows with a closed
        // port. The port is shown as it was found just now.
        Probe &known = m_probes[chosen - 1];
        known.opens = false;
        known.reason = porttexts::reason(opened, m_port->errorString());
        const QString text = tr("Impossible d'ouvrir le port COM %1 (%2) :\n%3")
                                 .arg(chosen)
                                 .arg(slot.path, known.reason);
        refreshPorts();
        tellUser(text);
        return;
    }
    m_watch->stop();
    m_receiver->reset();
    // The monitor shows what went over the line since the port was opened.
    m_recorder->portOpened(chosen, slot.path.toStdString());
    m_mainWindow->resetInputs();
    m_mainWindow->show();
    m_portWindow->hide();
}

void Application::shutdown()
{
    if (m_declarations.StopRequested)
        return;
    m_declarations.StopRequested = true;
    m_watch->stop();
    if (m_port->isOpen()) {
        m_port->close();
        m_recorder->portClosed();
    }
    m_portWindow->hide();
    m_mainWindow->hide();
    if (m_monitor)
        m_monitor->hide();
    QCoreApplication::exit(0);
}

void Application::readWaiting()
{
    m_readQueued = false;
    if (m_declarations.StopRequested || m_declarations.PortNumber == 0)
        return;
    // One read (at most the port's 4 KiB) per turn of the event loop: clicks
    // and closes are handled between two reads, however long the burst, and
    // a close drops the rest of it.
    const QByteArray block = m_port->readAll();
    m_receiver->ReceiveBlock(std::span(reinterpret_cast<const std::uint8_t *>(block.constData()),
                                       static_cast<std::size_t>(block.size())));
    if (m_declarations.StopRequested)
        return;
    // readyRead is not emitted again for bytes that were there already.
    if (m_port->bytesWaiting() > 0) {
        if (!m_readQueued) {
            m_readQueued = true;
            QMetaObject::invokeMethod(this, &Application::readWaiting, Qt::QueuedConnection);
        }
        return;
    }
    if (m_receiver->pendingCount() > 0 && !m_quietCheck.isActive())
        m_quietCheck.start(FrameReassembler::ResyncGap + std::chrono::milliseconds(1));
}

void Application::checkQuiet()
{
    if (const auto again = m_receiver->checkQuiet())
        m_quietCheck.start(*again);
}

void Application::onLineLost(const QString &reason)
{
    if (m_declarations.StopRequested)
        return;
    const QString text = tr("La liaison avec l'appareil sur COM %1 (%2) est perdue :\n%3.\n\n"
                            "Le port sera proposé à nouveau dès que l'appareil sera rebranché.")
                             .arg(m_declarations.PortNumber)
                             .arg(m_port->devicePath(), reason);
    // The port closed itself before telling.
    m_recorder->portLost(reason.toStdString());
    m_receiver->reset();
    loadPortWindow();
    tellUser(text);
}

void Application::openMonitor()
{
    if (!m_monitor)
        m_monitor = std::make_unique<FrameMonitor>(*m_recorder);
    m_monitor->show();
    m_monitor->raise();
    m_monitor->activateWindow();
}

void Application::tellUser(const QString &text)
{
    // The port window goes on following the ports while the message is up;
    // closing it looks once more, for what no notice came about.
    showWarning(m_portWindow.get(), text, [this] { refreshPorts(); });
}

} // namespace orvix9
