#pragma once

#include "protocol/declarations.h"

#include <QObject>
#include <QTimer>

#include <memory>

namespace orvix9 {

class MainWindow;
class Outputs;
class PortWindow;
class Receiver;
class SerialPort;

// The program itself: start-up, the receive loop and shutdown, and the wiring
// between the port, the protocol and the two windows.
class Application : public QObject
{
    Q_OBJECT

public:
    explicit Application(QObject *parent = nullptr);
    ~Application() override;

    // Start-up up to the receive loop: the port window is shown and has
    // probed the ports.
    void start();
    // Runs until the program stops; returns the exit code.
    int ReceiveLoop();
    int run();

private:
    // Brings the port window up, the panel hidden, and offers the ports that
    // open.
    void loadPortWindow();
    void probePorts();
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
    void tellUser(const QString &text);

    Declarations m_declarations;
    std::unique_ptr<SerialPort> m_port;
    std::unique_ptr<MainWindow> m_mainWindow;
    std::unique_ptr<PortWindow> m_portWindow;
    std::unique_ptr<Outputs> m_outputs;
    std::unique_ptr<Receiver> m_receiver;
    QTimer m_quietCheck;
    bool m_readQueued = false;
};

} // namespace orvix9
