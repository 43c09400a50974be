#pragma once

#include "command.h"
#include "line.h"
#include "protocol/framereassembler.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

namespace orvix9::sim {

class CommandReader;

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
    // Takes commands from standard input from now on; its end ends the run.
    void readCommands();
    // Ends the run: commands still waiting are dropped, and the line goes
    // once the panel has read what was sent to it. finished() follows.
    void stop();

signals:
    void finished();

private:
    void onReceived(const QByteArray &bytes);
    void onLineRead(const QString &text);
    void onEndOfInput();
    void runCommands();
    void execute(const Command &command);
    void send(const QByteArray &bytes, const QString &what);

    Line m_line;
    // The same framing as the panel's, a fragment dropped after a quiet line.
    FrameReassembler m_frames;
    CommandReader *m_reader = nullptr;
    bool m_loopback = true;
    // Commands wait here while a pause runs.
    QStringList m_waiting;
    QTimer m_pause;
    int m_lineNumber = 0;
    bool m_inputEnded = false;
    bool m_finished = false;
};

} // namespace orvix9::sim
