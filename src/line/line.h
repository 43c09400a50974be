#pragma once

#include "protocol/clock.h"
#include "protocol/lastframe.h"
#include "protocol/panel.h"
#include "protocol/traffic.h"
#include "serial/serialport.h"
#include "serial/terminalreader.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace orvix9 {

class Outputs;
class Receiver;

// The line to the device, for every program that drives one: the port, the
// frames read from it and handed to the protocol (which shows the inputs on
// the panel and answers the device's requests), the outputs written to it,
// and the loss of it. What the frames mean for the program is its panel's
// business; the line never knows whose it is.
class Line : public QObject
{
    Q_OBJECT

public:
    using Clock = orvix9::Clock;
    // Whether what the line brings is handled now. False leaves the bytes
    // unread, and drops the rest of a block under way: the program is
    // stopping, or has no use for the line yet.
    using Listening = std::function<bool()>;

    // Which thread handles what a local terminal brings.
    enum class Reading {
        // The event loop of the thread the line lives on: every frame is
        // handled there, in order with everything else the program does.
        OnThisThread,
        // A thread of the line's own (TerminalReader), which answers the
        // device's requests itself while the program's thread sleeps. The
        // panel, the frame last handled, the listener and the Listening
        // function are then used on that thread, and must be made for it
        // (see Handover). A network line is read by the event loop all the
        // same.
        OffThread,
    };

    // `lastFrame` and `panel` are the protocol's, and outlive the line; the
    // line's quiet gap is measured on `clock`.
    Line(LastFrame &lastFrame, Panel &panel, Listening listening = {},
         Clock clock = orvix9::steadyClock, QObject *parent = nullptr);
    ~Line() override;

    // For the opens to come; OnThisThread until told otherwise.
    void setReading(Reading reading) { m_reading = reading; }

    // Opens the device at `path` and starts afresh on it, with no fragment
    // of an earlier line. A failure comes with port().errorString() and
    // port().leftLock(). With `identity`, only the device offered at the
    // path is opened (SerialPort::setDevicePath). A network port opened
    // InBackground comes back Pending, and openFinished() follows.
    [[nodiscard]] SerialPort::OpenResult
    open(const QString &path, const QString &identity = {},
         SerialPort::Waiting waiting = SerialPort::Waiting::UntilDone);
    // The device last opened, once more: an adapter that reset comes back
    // under the same name.
    [[nodiscard]] SerialPort::OpenResult
    reopen(SerialPort::Waiting waiting = SerialPort::Waiting::UntilDone);
    void close();
    bool isOpen() const { return m_port.isOpen(); }
    bool isOpening() const { return m_port.isOpening(); }
    const SerialPort &port() const { return m_port; }

    // Told of every frame, whole, and of every byte dropped; null for nobody.
    void setListener(TrafficListener *listener);

    // Puts the unit's outputs on the line, as its panel's check boxes say;
    // read OffThread, a moment later, by the reader, in order with its
    // answers.
    void SendOutputs(int unit);
    // Bytes written to the line since it was opened, and those of them that
    // the system has taken: a device that stops reading backs the rest up
    // here. written() tells when the system takes more, read OnThisThread.
    qint64 bytesGiven() const { return m_given; }
    qint64 bytesTaken() const { return m_given - bytesToWrite(); }
    qint64 bytesToWrite() const
    {
        return m_readerOn ? m_reader.bytesToWrite() : m_port.bytesToWrite();
    }

    // One pass of the loop: one read of what is waiting, handled whole.
    // What is left, or comes meanwhile, is read at a later turn of the event
    // loop, so that clicks and closes are handled between two reads however
    // long the burst. Called by the line itself when bytes come.
    void readWaiting();

signals:
    // The end of an open that came back Pending; the line starts afresh
    // before this is told, when it opened.
    void openFinished(orvix9::SerialPort::OpenResult result);
    // The line is gone, and the port has closed itself: how, and why in the
    // words the user reads.
    void lost(orvix9::SerialPort::Loss loss, const QString &reason);
    void written();

private:
    // The port has opened: nothing of an earlier line is kept.
    void startAfresh();
    // Hands a local terminal to the reader, when the line is read OffThread.
    void startReader();
    void stopReader();
    bool listening() const { return !m_listening || m_listening(); }
    // An unfinished frame waits: the line is looked at once it may have gone
    // quiet.
    void checkQuiet();
    void onLost(SerialPort::Loss loss, const QString &systemText);

    SerialPort m_port;
    Listening m_listening;
    std::unique_ptr<Outputs> m_outputs;
    std::unique_ptr<Receiver> m_receiver;
    QTimer m_quietCheck;
    bool m_readQueued = false;
    std::atomic<qint64> m_given{0};
    Reading m_reading = Reading::OnThisThread;
    // Changed only while the reader is not running.
    bool m_readerOn = false;
    // The frame being written by the reader, handed over whole.
    std::vector<std::uint8_t> m_frameBytes;
    TerminalReader m_reader;
};

} // namespace orvix9
