#pragma once

#include "app/declarations.h"
#include "protocol/framereassembler.h"
#include "serial/serialport.h"

#include <QObject>
#include <QTimer>

#include <memory>

namespace orvix9 {

class FrameMonitor;
class MainWindow;
class Outputs;
class PortSurvey;
class PortWindow;
class Receiver;
class TrafficRecorder;

// The program itself: start-up, the receive loop and shutdown, and the wiring
// between the port, the protocol and the two windows.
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
    // One pass of the loop: one read, handled whole.
    void readWaiting();
    // An unfinished frame waits: the line is looked at once it may have gone
    // quiet.
    void checkQuiet();
    void onLineLost(SerialPort::Loss loss, const QString &systemText);
    void openMonitor();
    void tellUser(const QString &text);

    Declarations m_declarations;
    std::unique_ptr<PortSurvey> m_survey;
    // Records from the start, so that the monitor opens on what already went
    // over the line; the listeners below point at it.
    std::unique_ptr<TrafficRecorder> m_recorder;
    std::unique_ptr<SerialPort> m_port;
    std::unique_ptr<MainWindow> m_mainWindow;
    std::unique_ptr<PortWindow> m_portWindow;
    std::unique_ptr<Outputs> m_outputs;
    std::unique_ptr<Receiver> m_receiver;
    // Made the first time it is opened.
    std::unique_ptr<FrameMonitor> m_monitor;
    QTimer m_quietCheck;
    bool m_readQueued = false;
};

} // namespace orvix9
