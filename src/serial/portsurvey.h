#pragma once

#include "serial/portdiscovery.h"
#include "serial/serialport.h"

#include "serial/networkline.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <vector>

namespace orvix9 {

class NetworkProbe;
class PortWatch;

// What a slot was found to be the last time it was looked at.
struct SurveyedPort
{
    PortSlot slot;
    // Whether the device was opened to find out: never for an empty slot,
    // the console or a UART without a chip.
    bool tried = false;
    // How the open went, and the system's own text when it failed.
    SerialPort::OpenResult opened = SerialPort::OpenResult::NotFound;
    QString systemText;
    // The lock file left by a process that no longer exists (StaleLock).
    SerialPort::LeftLock leftLock;

    bool opens() const { return tried && opened == SerialPort::OpenResult::Opened; }
};

// Which of the COM slots can be opened, kept up to date while it is
// followed: it looks at the system's ports, opens each one it has not seen
// yet (or whose device changed) with a port of its own, and holds the user's
// choice while the chosen port stays there. It says nothing to the user.
//
// A slot pinned to a device server's address is never opened here: its
// server is asked for a connection, closed at once, every RecheckMs while it
// is followed, without waiting for the answer. A changed answer is shown
// once the next probe gives it again, so that one lost or late connection
// does not make the slot blink.
class PortSurvey : public QObject
{
    Q_OBJECT

public:
    // Serial ports looked for under `systemRoot` (its sys/, dev/ and proc/).
    static constexpr int RecheckMs = 2000;

    explicit PortSurvey(int slotCount, const QString &systemRoot = QStringLiteral("/"),
                        QObject *parent = nullptr);
    ~PortSurvey() override;

    // Every port is probed afresh, once, and followed from then on.
    void start();
    // Looks at the system's ports again and probes those that appeared or
    // changed since they were last probed.
    void refresh();
    // No more notices and no more opens: the chosen port is in use.
    void stop();

    // Index 0 is COM 1.
    const QList<SurveyedPort> &ports() const { return m_ports; }
    // Serial ports found beyond the slots.
    const QStringList &unplaced() const { return m_unplaced; }

    // COM n (0 for none) is the user's choice, as long as the device at its
    // path opens.
    void choose(int portNumber);
    int chosen() const { return m_chosen; }
    // An open of COM n made elsewhere went this way: it is shown so until the
    // device behind it changes.
    void record(int portNumber, SerialPort::OpenResult opened, const QString &systemText,
                const SerialPort::LeftLock &leftLock = {});

signals:
    // After every look at the ports, asked for or prompted by the system.
    void surveyed();

private:
    // What a network slot's probes have found, and the answer that a second
    // probe must confirm before it is shown.
    struct NetworkCheck
    {
        std::unique_ptr<NetworkProbe> probe;
        bool pending = false;
        SerialPort::OpenResult candidate = SerialPort::OpenResult::Opened;
        QString candidateText;
    };

    SurveyedPort probe(const PortSlot &slot);
    void probeNetworkSlots();
    void onNetworkProbe(int index, NetworkLine::Setup setup, const QString &systemText);
    void settleChoice();

    PortDiscovery m_discovery;
    const int m_slotCount;
    PortWatch *m_watch;
    // Every open raises the modem lines for a moment: a port is opened again
    // only when something changed behind it.
    SerialPort m_probe;
    QList<SurveyedPort> m_ports;
    QStringList m_unplaced;
    int m_chosen = 0;
    QString m_chosenPath;
    std::vector<NetworkCheck> m_network;
    QTimer m_recheck;
};

} // namespace orvix9
