#pragma once

#include "command.h"
#include "line.h"
#include "line/capturefile.h"
#include "protocol/framereassembler.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTimer>

#include <cstdint>

class QSocketNotifier;

namespace orvix9::sim {

class Replay;

// Faults of the device's inputs, so that a test can be seen to catch them.
class InputFaults
{
public:
    // "3": input 3 never active. False with the reason otherwise.
    bool setStuck(const QString &input, QString *error);
    // "2,5": inputs 2 and 5 have each other's wire.
    bool setSwap(const QString &inputs, QString *error);
    // The inputs the device reads when the wires carry `wired`.
    std::uint8_t read(std::uint8_t wired) const;

private:
    int m_stuck = 0;
    int m_swapA = 0;
    int m_swapB = 0;
};

// Unit 0 of the device, as on a test bench where each output is wired to the
// input of the same number: what the panel switches on comes back lit.
//
// Standard output carries one line per event, for people and scripts alike:
// the slave path first, then "rx <frame>" for each frame from the panel,
// "tx <bytes>" for what went out, and "# ..." for the line opening and closing.
// Mistakes go to standard error.
class Simulator : public QObject
{
    Q_OBJECT

public:
    explicit Simulator(bool loopback, InputFaults faults = {}, QObject *parent = nullptr);

    bool open(QString *error);
    QString path() const { return m_line.path(); }
    // Plays the capture's received bytes back each time a program opens the
    // line (see Replay); the end of standard input then ends the run only once
    // the capture has been played whole.
    void setReplay(QList<CapturedBytes> rows, double speed);
    // Takes commands from standard input from now on, a line at a time as
    // they come, without blocking; its end ends the run.
    void readCommands();
    // Ends the run: commands still waiting are dropped, and finished()
    // follows once the panel has had time to read what was sent to it.
    void stop();

signals:
    void finished();

private:
    void onReceived(const QByteArray &bytes);
    void readInput();
    void runCommands();
    void execute(const Command &command);
    void send(const QByteArray &bytes, const QString &what);
    void onPeerOpened();
    void onPeerClosed();

    Line m_line;
    // The same framing as the panel's, a fragment dropped after a quiet line.
    FrameReassembler m_frames;
    QSocketNotifier *m_input = nullptr;
    // The line being read, cut short past Command::MaxLineLength.
    QByteArray m_partial;
    // Commands wait here while a pause runs.
    QList<QByteArray> m_waiting;
    QTimer m_pause;
    bool m_loopback = true;
    InputFaults m_faults;
    int m_lineNumber = 0;
    bool m_inputEnded = false;
    bool m_finished = false;
    Replay *m_replay = nullptr;
    bool m_replayed = false;
};

} // namespace orvix9::sim
