#pragma once

#include "line/declarations.h"
#include "line/handover.h"
#include "line/line.h"
#include "protocol/clock.h"
#include "protocol/trafficrecorder.h"
#include "serial/serialport.h"

#include <QObject>
#include <QString>

#include <atomic>

namespace orvix9 {

// The panel's line once a port is chosen: the line to the device and the
// record of it all. It talks to the panel through the protocol's Panel and
// knows no window, so that it runs and is tested without one.
//
// A local terminal is read on a thread of the line's own, which answers the
// device's requests with the check boxes as they were last taken: whoever
// changes them says so (boxesChanged). The inputs and the record reach the
// panel's thread through a Handover, some thirty times a second at most.
class Session : public QObject
{
    Q_OBJECT

public:
    // `declarations` holds the port chosen and the stop, which the session
    // reads and never sets; the line's quiet gap is measured on `clock`.
    Session(Declarations &declarations, Panel &panel,
            Clock clock = steadyClock,
            QObject *parent = nullptr);

    // Opens the device at `path` as COM `portNumber` and starts afresh on it:
    // no fragment of an earlier line, and a new record. After a loss, the
    // outputs are sent once as the boxes say: the device may have forgotten
    // them or be another one. A failure comes with
    // port().errorString() and port().leftLock(). With `identity`, only the
    // device offered at the path is opened (SerialPort::setDevicePath). A
    // network port opened InBackground comes back Pending, and openFinished()
    // follows.
    [[nodiscard]] SerialPort::OpenResult
    open(const QString &path, int portNumber, const QString &identity = {},
         SerialPort::Waiting waiting = SerialPort::Waiting::UntilDone);
    // Also gives up an open on its way.
    void close();
    bool isOpen() const { return m_line.isOpen(); }
    bool isOpening() const { return m_line.isOpening(); }
    const SerialPort &port() const { return m_line.port(); }

    // Puts the unit's outputs on the line, as its check boxes say.
    void sendOutputs(int unit);
    // The unit's check boxes changed: the answers to come carry them.
    void boxesChanged(int unit) { m_handover.takeBoxes(unit); }

    // Records from the start, so that a monitor opened later shows what
    // already went over the line; up to date when asked for.
    TrafficRecorder &recorder();

signals:
    // The end of an open that came back Pending; when it opened, the record
    // has started before this is told.
    void openFinished(orvix9::SerialPort::OpenResult result);
    // The line is gone; the port has closed itself and the record says why,
    // in the words given here.
    void lost(const QString &reason);

private:
    // The line has opened at `path` as COM `portNumber`.
    void start(const QString &path, int portNumber);
    void onLost(const QString &reason);

    Declarations &m_declarations;
    Panel &m_panel;
    // The last open ended in a loss.
    bool m_lost = false;
    // The port number of the open on its way.
    int m_opening = 0;
    TrafficRecorder m_recorder{steadyClock};
    Handover m_handover;
    // Whether the line's frames are handled: from the open to the close,
    // unless the program is stopping. Read on the line's thread.
    std::atomic<bool> m_listening{false};
    // Last: the line's reader stops before what it uses goes.
    Line m_line;
};

} // namespace orvix9
