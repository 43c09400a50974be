#pragma once

#include "app/declarations.h"
#include "protocol/framereassembler.h"

#include <QObject>

#include <memory>

namespace orvix9 {

class FrameMonitor;
class MainWindow;
class PortSurvey;
class PortWindow;
class Session;

// The program itself: start-up, the choice of a port, the receive loop and
// shutdown, and what the user is told. The line, once open, is the Session's.
class Application : public QObject
{
    Q_OBJECT

public:
    explicit Application(QObject *parent = nullptr);
    // Serial ports looked for under `systemRoot` (its sys/, dev/ and proc/)
    // rather than in the running system's own tables; the line's quiet gap
    // measured on `clock`.
    explicit Application(const QString &systemRoot,
                         FrameReassembler::Clock clock = FrameReassembler::steadyClock,
                         QObject *parent = nullptr);
    ~Application() override;

    // Start-up up to the receive loop: the port window is shown and has
    // probed the ports.
    void start();
    // Runs until the program stops; returns the exit code.
    int ReceiveLoop();
    int run();

private:
    // Brings the port window up, the panel hidden, and offers the ports that
    // open; from then on it follows the ports plugged in and pulled out.
    void loadPortWindow();
    void refreshPorts();
    // The survey's findings, in words, on the port window.
    void showPorts();
    void selectPort(int portNumber);
    void confirmPort();
    // "Annuler", or either window's close box: the port is closed before the
    // windows go, and the program ends.
    void shutdown();
    // The device went: back to the port window, and the user is told why.
    void onLineLost(const QString &reason);
    void openMonitor();
    void tellUser(const QString &text);

    Declarations m_declarations;
    std::unique_ptr<PortSurvey> m_survey;
    // Made after the panel it shows on, and gone after it: the port closes
    // once the windows have gone.
    std::unique_ptr<Session> m_session;
    std::unique_ptr<MainWindow> m_mainWindow;
    std::unique_ptr<PortWindow> m_portWindow;
    // Made the first time it is opened.
    std::unique_ptr<FrameMonitor> m_monitor;
};

} // namespace orvix9
