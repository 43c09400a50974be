#pragma once

#include "line/declarations.h"
#include "protocol/clock.h"
#include "serial/serialport.h"

#include <QObject>

#include <memory>

namespace orvix9 {

class FrameMonitor;
class MainWindow;
class PortChoice;
class Session;

// The program itself: start-up, the receive loop, the panel shown on the port
// chosen, shutdown, and the way back when the device goes. The choice of a
// port is the PortChoice's; the line, once open, is the Session's.
class Application : public QObject
{
    Q_OBJECT

public:
    explicit Application(QObject *parent = nullptr);
    // Serial ports looked for under `systemRoot` (its sys/, dev/ and proc/)
    // rather than in the running system's own tables; the line's quiet gap
    // measured on `clock`.
    explicit Application(const QString &systemRoot,
                         Clock clock = steadyClock,
                         QObject *parent = nullptr);
    ~Application() override;

    // Start-up up to the receive loop: the port window is shown and has
    // probed the ports.
    void start();
    // Runs until the program stops; returns the exit code.
    int ReceiveLoop();
    int run();

private:
    // The panel on the port chosen, once it has opened: a device server's
    // address is reached while the port window stays alive.
    void openPort(int portNumber, const QString &path, const QString &identity);
    // The open of COM `portNumber` at `path` went this way.
    void onPortOpened(int portNumber, const QString &path, SerialPort::OpenResult opened);
    // "Annuler", or either window's close box: the port is closed before the
    // windows go, and the program ends.
    void shutdown();
    // The device went: back to the port window, and the user is told why.
    void onLineLost(const QString &reason);
    void openMonitor();

    Declarations m_declarations;
    // The port whose open is on its way: its number and path.
    int m_openingNumber = 0;
    QString m_openingPath;
    // Made after the panel it shows on, and gone after it: the port closes
    // once the windows have gone.
    std::unique_ptr<Session> m_session;
    std::unique_ptr<MainWindow> m_mainWindow;
    // Holds the session's port, which it leaves alone while it is open; its
    // window goes before that port closes.
    std::unique_ptr<PortChoice> m_portChoice;
    // Made the first time it is opened.
    std::unique_ptr<FrameMonitor> m_monitor;
};

} // namespace orvix9
