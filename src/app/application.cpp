#include "app/application.h"

#include "app/porttexts.h"
#include "app/stopsignals.h"
#include "protocol/outputs.h"
#include "protocol/receiver.h"
#include "protocol/trafficrecorder.h"
#include "serial/portsurvey.h"
#include "serial/serialport.h"
#include "ui/framemonitor.h"
#include "ui/mainwindow.h"
#include "ui/messages.h"
#include "ui/portwindow.h"

#include <QApplication>

#include <span>

namespace orvix9 {

Application::Application(QObject *parent)
    : Application(QStringLiteral("/"), FrameReassembler::steadyClock, parent)
{
}

Application::Application(const QString &systemRoot, FrameReassembler::Clock clock, QObject *parent)
    : QObject(parent)
{
    m_survey = std::make_unique<PortSurvey>(PortCount, systemRoot);
    m_recorder = std::make_unique<TrafficRecorder>(FrameReassembler::steadyClock);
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
        [this] { return !m_declarations.StopRequested && m_port->isOpen(); }, std::move(clock),
        [this] { return m_port->bytesArrived(); });
    m_quietCheck.setSingleShot(true);
    connect(&m_quietCheck, &QTimer::timeout, this, &Application::checkQuiet);
    m_outputs->setListener(m_recorder.get());
    m_receiver->setListener(m_recorder.get());

    connect(m_port.get(), &SerialPort::readyRead, this, &Application::readWaiting);
    connect(m_port.get(), &SerialPort::lost, this, &Application::onLineLost);
    connect(m_survey.get(), &PortSurvey::surveyed, this, &Application::showPorts);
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
    m_portWindow->resetPorts();
    m_survey->start();
    m_portWindow->clearSelection();
}

void Application::refreshPorts()
{
    // While the panel runs, the port is left alone, and so is every other.
    if (m_declarations.StopRequested || m_port->isOpen() || !m_portWindow->isVisible())
        return;
    m_survey->refresh();
}

void Application::showPorts()
{
    const QList<SurveyedPort> &ports = m_survey->ports();
    for (int n = 1; n <= PortCount; ++n)
        m_portWindow->offerPort(n, ports[n - 1].opens(), porttexts::toolTip(n, ports[n - 1]));
    m_portWindow->setPortsNote(porttexts::unplacedNote(m_survey->unplaced()));
    if (m_declarations.PortNumber != m_survey->chosen()) {
        m_declarations.PortNumber = 0;
        m_portWindow->clearSelection();
    }
}

void Application::selectPort(int portNumber)
{
    m_declarations.PortNumber = static_cast<std::int16_t>(portNumber);
    m_survey->choose(portNumber);
}

void Application::confirmPort()
{
    const int chosen = m_declarations.PortNumber;
    if (chosen == 0)
        return;
    const QString path = m_survey->ports()[chosen - 1].slot.path;
    m_port->setDevicePath(path);
    const SerialPort::OpenResult opened = m_port->open();
    if (opened != SerialPort::OpenResult::Opened) {
        // Gone or taken since the probe: the panel never shows with a closed
        // port. The port is shown as it was found just now.
        m_survey->record(chosen, opened, m_port->errorString(), m_port->leftLock());
        const QString text =
            tr("Impossible d'ouvrir le port COM %1 (%2)\u00A0:\n%3")
                .arg(chosen)
                .arg(path, porttexts::reason(opened, m_port->errorString(), m_port->leftLock()));
        refreshPorts();
        tellUser(text);
        return;
    }
    m_survey->stop();
    m_receiver->reset();
    // The monitor shows what went over the line since the port was opened.
    m_recorder->portOpened(chosen, path.toStdString());
    m_mainWindow->resetInputs();
    m_mainWindow->show();
    m_portWindow->hide();
}

void Application::shutdown()
{
    if (m_declarations.StopRequested)
        return;
    m_declarations.StopRequested = true;
    m_survey->stop();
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

void Application::onLineLost(SerialPort::Loss loss, const QString &systemText)
{
    if (m_declarations.StopRequested)
        return;
    const QString reason = porttexts::lossReason(loss, systemText);
    const QString text = tr("La liaison avec l'appareil sur COM %1 (%2) est perdue\u00A0:\n%3.\n\n"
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
