#include "app/application.h"

#include "app/porttexts.h"
#include "app/session.h"
#include "app/stopsignals.h"
#include "serial/portsurvey.h"
#include "ui/framemonitor.h"
#include "ui/mainwindow.h"
#include "ui/messages.h"
#include "ui/portwindow.h"

#include <QApplication>

namespace orvix9 {

Application::Application(QObject *parent)
    : Application(QStringLiteral("/"), FrameReassembler::steadyClock, parent)
{
}

Application::Application(const QString &systemRoot, FrameReassembler::Clock clock, QObject *parent)
    : QObject(parent)
{
    m_survey = std::make_unique<PortSurvey>(PortCount, systemRoot);
    m_mainWindow = std::make_unique<MainWindow>();
    m_portWindow = std::make_unique<PortWindow>();
    m_session = std::make_unique<Session>(m_declarations, *m_mainWindow, std::move(clock));

    connect(m_session.get(), &Session::lost, this, &Application::onLineLost);
    connect(m_survey.get(), &PortSurvey::surveyed, this, &Application::showPorts);
    connect(m_portWindow.get(), &PortWindow::portSelected, this, &Application::selectPort);
    connect(m_portWindow.get(), &PortWindow::confirmed, this, &Application::confirmPort);
    connect(m_portWindow.get(), &PortWindow::cancelled, this, &Application::shutdown);
    connect(m_mainWindow.get(), &MainWindow::outputsChanged, this,
            [this](int unit) { m_session->sendOutputs(unit); });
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
    if (m_declarations.StopRequested || m_session->isOpen() || !m_portWindow->isVisible())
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
    const SerialPort::OpenResult opened = m_session->open(path, chosen);
    if (opened != SerialPort::OpenResult::Opened) {
        // Gone or taken since the probe: the panel never shows with a closed
        // port. The port is shown as it was found just now.
        const SerialPort &port = m_session->port();
        m_survey->record(chosen, opened, port.errorString(), port.leftLock());
        const QString text =
            tr("Impossible d'ouvrir le port COM %1 (%2)\u00A0:\n%3")
                .arg(chosen)
                .arg(path, porttexts::reason(opened, port.errorString(), port.leftLock()));
        refreshPorts();
        tellUser(text);
        return;
    }
    m_survey->stop();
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
    m_session->close();
    m_portWindow->hide();
    m_mainWindow->hide();
    if (m_monitor)
        m_monitor->hide();
    QCoreApplication::exit(0);
}

void Application::onLineLost(const QString &reason)
{
    const QString text = tr("La liaison avec l'appareil sur COM %1 (%2) est perdue\u00A0:\n%3.\n\n"
                            "Le port sera proposé à nouveau dès que l'appareil sera rebranché.")
                             .arg(m_declarations.PortNumber)
                             .arg(m_session->port().devicePath(), reason);
    loadPortWindow();
    tellUser(text);
}

void Application::openMonitor()
{
    if (!m_monitor)
        m_monitor = std::make_unique<FrameMonitor>(m_session->recorder());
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
