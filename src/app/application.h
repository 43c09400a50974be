#pragma once

#include "protocol/declarations.h"
#include "serial/portdiscovery.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <memory>

namespace orvix9 {

class FrameMonitor;
class MainWindow;
class Outputs;
class PortWatch;
class PortWindow;
class Receiver;
class SerialPort;
class TrafficRecorder;

// The program itself: start-up, the receive loop and shutdown, and the wiring
// between the port, the protocol and the two windows.
class Application : public QObject
{
    Q_OBJECT

public:
    explicit Application(QObject *parent = nullptr);
    // Serial ports looked for under `systemRoot` (its sys/, dev/ and proc/)
    // rather than in the running system's own tables.
    explicit Application(const QString &systemRoot, QObject *parent = nullptr);
    ~Application() override;

    // Start-up up to the receive loop: the port window is shown and has
    // probed the ports.
    void start();
    // Runs until the program stops; returns the exit code.
    int ReceiveLoop();
    int run();

private:
    // What was found of the device behind a slot the last time it was
    // probed.
    struct Probe
    {
        PortSlot slot;
        bool done = false;
        bool opens = false;
        QString reason;
    };

    // Brings the port window up, the panel hidden, and offers the ports that
    // open; from then on it follows the ports plugged in and pulled out.
    void loadPortWindow();
    // Looks at the system's ports again and probes those that appeared or
    // changed since they were last probed.
    void refreshPorts();
    Probe probe(const PortSlot &slot);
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
    void onLineLost(const QString &reason);
    void openMonitor();
    void tellUser(const QString &text);

    Declarations m_declarations;
    PortDiscovery m_discovery;
    PortLayout m_layout;
    std::array<Probe, PortCount> m_probes;
    std::unique_ptr<PortWatch> m_watch;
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
