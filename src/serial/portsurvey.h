#pragma once

#include "serial/portdiscovery.h"
#include "serial/serialport.h"

#include <QList>
#include <QObject>
#include <QString>

namespace orvix9 {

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
class PortSurvey : public QObject
{
    Q_OBJECT

public:
    // Serial ports looked for under `systemRoot` (its sys/, dev/ and proc/).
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
    SurveyedPort probe(const PortSlot &slot);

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
};

} // namespace orvix9
