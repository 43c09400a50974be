#pragma once

#include "command.h"
#include "line.h"
#include "protocol/framereassembler.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTimer>

class QSocketNotifier;

namespace orvix9::sim {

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
    explicit Simulator(bool loopback, QObject *parent = nullptr);

    bool open(QString *error);
    QString path() const { return m_line.path(); }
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
    int m_lineNumber = 0;
    bool m_inputEnded = false;
    bool m_finished = false;
};

} // namespace orvix9::sim
