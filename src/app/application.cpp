#include "app/application.h"

#include "protocol/outputs.h"
#include "protocol/receiver.h"
#include "serial/serialport.h"
#include "ui/mainwindow.h"
#include "ui/messages.h"
#include "ui/portwindow.h"

#include <QApplication>

#include <span>

namespace orvix9 {

Application::Application(QObject *parent) : QObject(parent)
{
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

    connect(m_port.get(), &SerialPort::readyRead, this, &Application::readWaiting);
    connect(m_port.get(), &SerialPort::lost, this, &Application::onLineLost);
    connect(m_portWindow.get(), &PortWindow::portSelected, this, &Application::selectPort);
    connect(m_portWindow.get(), &PortWindow::confirmed, this, &Application::confirmPort);
    connect(m_portWindow.get(), &PortWindow::cancelled, this, &Application::shutdown);
    connect(m_mainWindow.get(), &MainWindow::outputsChanged, this,
            [this](int unit) { m_outputs->SendOutputs(unit); });
    connect(m_mainWindow.get(), &MainWindow::closeRequested, this, &Application::shutdown);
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
    probePorts();
}

void Application::probePorts()
{
    m_portWindow->resetPorts();
    for (int n = 1; n <= PortCount; ++n) {
        m_port->setCommPort(n);
        const SerialPort::OpenResult result = m_port->open();
        QString tip = QStringLiteral("COM %1 : %2").arg(n).arg(m_port->devicePath());
        switch (result) {
        case SerialPort::OpenResult::Opened:
            m_port->close();
            break;
        case SerialPort::OpenResult::NotFound:
            tip += tr("\nPort absent (%1)").arg(m_port->errorString());
            break;
        case SerialPort::OpenResult::Failed:
            tip += tr("\nPort occupé ou accès refusé (%1)").arg(m_port->errorString());
#ifdef Q_OS_LINUX
            if (m_port->accessRefused())
                tip += tr("\nSous Linux, l'accès aux ports série demande d'appartenir au "
                          "groupe « dialout » (sudo usermod -aG dialout $USER, puis se "
                          "reconnecter).");
#endif
            break;
        }
        // A port that cannot be opened, for whatever reason, is not offered;
        // the ports after it still are.
        m_portWindow->offerPort(n, result == SerialPort::OpenResult::Opened, tip);
    }
    m_portWindow->clearSelection();
}

void Application::selectPort(int portNumber)
{
    m_declarations.PortNumber = static_cast<std::int16_t>(portNumber);
}

void Application::confirmPort()
{
    if (m_declarations.PortNumber == 0)
        return;
    m_port->setCommPort(m_declarations.PortNumber);
    if (m_port->open() != SerialPort::OpenResult::Opened) {
        // Gone or taken since the probe: the panel never shows with a closed
        // port.
        const QString text = tr("Impossible d'ouvrir le port COM %1 (%2) :\n%3")
                                 .arg(m_declarations.PortNumber)
                                 .arg(m_port->devicePath(), m_port->errorString());
        loadPortWindow();
        tellUser(text);
        return;
    }
    m_receiver->reset();
    m_mainWindow->resetInputs();
    m_mainWindow->show();
    m_portWindow->hide();
}

void Application::shutdown()
{
    if (m_declarations.StopRequested)
        return;
    m_declarations.StopRequested = true;
    if (m_port->isOpen())
        m_port->close();
    m_portWindow->hide();
    m_mainWindow->hide();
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
    const QString text = tr("La liaison avec l'appareil sur COM %1 (%2) est perdue :\n%3.")
                             .arg(m_declarations.PortNumber)
                             .arg(m_port->devicePath(), reason);
    m_port->close();
    m_receiver->reset();
    loadPortWindow();
    tellUser(text);
}

void Application::tellUser(const QString &text)
{
    // The user reads the message, plugs the device back in and closes it:
    // the ports are probed again, so that it can be chosen without a restart.
    showWarning(m_portWindow.get(),
                text + tr("\n\nLes ports seront à nouveau recherchés quand vous "
                          "fermerez ce message."),
                [this] {
                    if (!m_declarations.StopRequested && !m_port->isOpen())
                        loadPortWindow();
                });
}

} // namespace orvix9
