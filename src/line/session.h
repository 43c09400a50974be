#pragma once

#include "line/declarations.h"
#include "line/line.h"
#include "protocol/framereassembler.h"
#include "protocol/trafficrecorder.h"
#include "serial/serialport.h"

#include <QObject>
#include <QString>

namespace orvix9 {

// The panel's line once a port is chosen: the line to the device and the
// record of it all. It talks to the panel through the protocol's Panel and
// knows no window, so that it runs and is tested without one.
class Session : public QObject
{
    Q_OBJECT

public:
    // `declarations` holds the port chosen and the stop, which the session
    // reads and never sets; the line's quiet gap is measured on `clock`.
    Session(Declarations &declarations, Panel &panel,
            FrameReassembler::Clock clock = FrameReassembler::steadyClock,
            QObject *parent = nullptr);

    // Opens the device at `path` as COM `portNumber` and starts afresh on it:
    // no fragment of an earlier line, and a new record. After a loss, the
    // outputs are sent once as the boxes say: the device may have forgotten
    // them or be another one. A failure comes with
    // port().errorString() and port().leftLock(). With `identity`, only the
    // device offered at the path is opened (SerialPort::setDevicePath).
    [[nodiscard]] SerialPort::OpenResult open(const QString &path, int portNumber,
                                              const QString &identity = {});
    void close();
    bool isOpen() const { return m_line.isOpen(); }
    const SerialPort &port() const { return m_line.port(); }

    // Puts the unit's outputs on the line, as its check boxes say.
    void sendOutputs(int unit) { m_line.SendOutputs(unit); }

    // Records from the start, so that a monitor opened later shows what
    // already went over the line.
    TrafficRecorder &recorder() { return m_recorder; }

signals:
    // The line is gone; the port has closed itself and the record says why,
    // in the words given here.
    void lost(const QString &reason);

private:
    void onLost(const QString &reason);

    Declarations &m_declarations;
    Panel &m_panel;
    // The last open ended in a loss.
    bool m_lost = false;
    TrafficRecorder m_recorder{FrameReassembler::steadyClock};
    Line m_line;
};

} // namespace orvix9
