#include "app/application.h"

#include "app/portchoice.h"
#include "line/session.h"
#include "line/stopsignals.h"
#include "wording/porttexts.h"
#include "ui/framemonitor.h"
#include "ui/mainwindow.h"

#include <QApplication>

namespace orvix9 {

Application::Application(QObject *parent)
    : Application(QStringLiteral("/"), steadyClock, parent)
{
}

Application::Application(const QString &systemRoot, Clock clock, QObject *parent)
    : QObject(parent)
{
    m_mainWindow = std::make_unique<MainWindow>();
    m_session = std::make_unique<Session>(m_declarations, *m_mainWindow, std::move(clock));
    m_portChoice = std::make_unique<PortChoice>(m_declarations, m_session->port(), systemRoot);
    m_mainWindow->watchLine(m_session->recorder());

    connect(m_session.get(), &Session::lost, this, &Application::onLineLost);
    connect(m_session.get(), &Session::openFinished, this, [this](SerialPort::OpenResult opened) {
        onPortOpened(m_openingNumber, m_openingPath, opened);
    });
    connect(m_portChoice.get(), &PortChoice::confirmed, this, &Application::openPort);
    connect(m_portChoice.get(), &PortChoice::cancelled, this, &Application::shutdown);
    connect(m_mainWindow.get(), &MainWindow::outputsChanged, this,
            [this](int unit) { m_session->sendOutputs(unit); });
    connect(m_mainWindow.get(), &MainWindow::boxesChanged, this,
            [this](int unit) { m_session->boxesChanged(unit); });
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
    m_portChoice->start();
    m_declarations.StopRequested = false;
}

int Application::ReceiveLoop()
{
    if (m_declarations.StopRequested)
        return 0;
    // Sleeps until a window event comes, or the line has something to show:
    // a local port is read on the line's own thread, which answers the
    // device by itself; a network port's bytes wake this loop.
    return QCoreApplication::exec();
}

int Application::run()
{
    start();
    return ReceiveLoop();
}

void Application::openPort(int portNumber, const QString &path, const QString &identity)
{
    // "Ok" once more while the server is reached: the first open goes on.
    if (m_session->isOpening())
        return;
    m_openingNumber = portNumber;
    m_openingPath = path;
    const SerialPort::OpenResult opened =
        m_session->open(path, portNumber, identity, SerialPort::Waiting::InBackground);
    if (opened == SerialPort::OpenResult::Pending)
        m_portChoice->connecting(portNumber, path);
    else
        onPortOpened(portNumber, path, opened);
}

void Application::onPortOpened(int portNumber, const QString &path, SerialPort::OpenResult opened)
{
    if (opened != SerialPort::OpenResult::Opened) {
        // Gone or taken since the probe: the panel never shows with a closed
        // port.
        m_portChoice->openFailed(portNumber, path, opened);
        return;
    }
    m_mainWindow->resetInputs();
    m_mainWindow->show();
    m_portChoice->stop();
}

void Application::shutdown()
{
    if (m_declarations.StopRequested)
        return;
    m_declarations.StopRequested = true;
    m_session->close();
    m_portChoice->stop();
    m_mainWindow->hide();
    if (m_monitor)
        m_monitor->hide();
    QCoreApplication::exit(0);
}

void Application::onLineLost(const QString &reason)
{
    const QString text = porttexts::lineLostMessage(
        porttexts::portLabel(m_declarations.PortNumber, m_session->port().devicePath()), reason);
    m_mainWindow->hide();
    m_portChoice->start();
    m_portChoice->tellUser(text);
}

void Application::openMonitor()
{
    if (!m_monitor)
        m_monitor = std::make_unique<FrameMonitor>(m_session->recorder());
    m_monitor->show();
    m_monitor->raise();
    m_monitor->activateWindow();
}

} // namespace orvix9
