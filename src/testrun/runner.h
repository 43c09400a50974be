#pragma once

#include "line/line.h"
#include "protocol/clock.h"
#include "protocol/lastframe.h"
#include "protocol/panel.h"
#include "protocol/traffic.h"
#include "testrun/sequence.h"
#include "serial/serialport.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>

namespace orvix9::test {

struct StepResult
{
    enum class Outcome { Passed, Failed, NotRun };

    Outcome outcome = Outcome::NotRun;
    qint64 elapsedMs = 0;
    // Failed: what was wrong, one line each, in French.
    QStringList failures;
    // An expect step judged on the device's inputs: the inputs it was judged
    // on, for a reading of what the faults have in common across steps.
    std::optional<std::uint8_t> inputs;
};

// Carries out a sequence on an open port, as the panel would drive the
// device: outputs go out as the panel's output frames, the device's requests
// are answered with the current outputs, its status frames are the inputs
// the steps look at. At the end, whatever ended it, the outputs are put in
// the sequence's final state and the port is closed.
class Runner : public QObject
{
    Q_OBJECT

public:
    using Clock = Line::Clock;

    // Steps are timed on `clock`, a monotonic clock in milliseconds: its
    // timers only wake the runner, which judges by what the clock says.
    explicit Runner(const Sequence &sequence, Clock clock = steadyClock,
                    QObject *parent = nullptr);
    ~Runner() override;

    // Opens the device at `path`, before start(). A failure comes with
    // line().port().errorString().
    [[nodiscard]] SerialPort::OpenResult open(const QString &path);
    const Line &line() const { return m_line; }

    // Told of every frame, whole, and of every byte dropped; null for nobody.
    void setListener(TrafficListener *listener);

    void start();
    // Ctrl+C or SIGTERM: the step under way is not judged, the rest do not
    // run.
    void interrupt(const QString &why);

    const Sequence &sequence() const { return m_sequence; }
    const QList<StepResult> &results() const { return m_results; }
    // Why the run stopped short; empty when every step ran.
    QString abortReason() const { return m_abortReason; }
    qint64 elapsedMs() const { return m_now() - m_runStart; }

    // "entrée 3 : attendue active, lue inactive", one line per input that
    // differs.
    static QStringList differences(std::uint8_t expected, std::uint8_t read);

signals:
    void stepFinished(int index);
    // The outputs are in their final state, if the device could be reached,
    // and the port is closed.
    void finished();

private:
    class LinePanel;

    void runStep();
    void complete(StepResult::Outcome outcome, QStringList failures = {});
    // With the time the verdict was reached at, so that the time a failure
    // names is the one the step reports, however long the process was held
    // up in between.
    void complete(StepResult::Outcome outcome, QStringList failures, qint64 elapsedMs);
    void onInputs(std::uint8_t mask);
    void onTimeout();
    void onHoldEnd();
    // Takes what the line brought before a verdict; true when it settled
    // the step.
    bool settledByWhatCame();
    qint64 stepElapsed() const { return m_now() - m_stepStart; }
    // A frame leaves, or the line takes nothing for too long.
    void onWritten();
    void onStalled();
    // The final outputs go out before the port closes, however slowly the
    // device reads, unless the line takes nothing for too long.
    void drain();
    void finalStateNotSent(const QString &why);
    void onLost(const QString &reason);
    void abort(const QString &why);
    // Puts the final outputs on the line, closes the port, and tells.
    void finish();
    void tryToReachAgain();

    Sequence m_sequence;
    Clock m_now;
    LastFrame m_lastFrame;
    std::unique_ptr<LinePanel> m_panel;
    Line m_line;

    QList<StepResult> m_results;
    int m_current = -1;
    std::int64_t m_runStart = 0;
    std::int64_t m_stepStart = 0;
    // Expect: the step's timeout, then the hold. Wait: the wait.
    QTimer m_deadline;
    QTimer m_hold;
    // A set step's frame, or the final one, waits for the line to take it.
    QTimer m_stalled;
    QTimer m_retry;
    int m_retriesLeft = 0;
    // The inputs as last read since the outputs were last set: a reading
    // from before describes outputs that are no longer there.
    std::optional<std::uint8_t> m_inputs;
    bool m_anyStatus = false;
    bool m_holding = false;
    qint64 m_holdStart = 0;
    // Set: the step is done once the line has taken this many bytes.
    std::optional<qint64> m_frameEnd;
    bool m_finishing = false;
    bool m_draining = false;
    QString m_abortReason;
};

} // namespace orvix9::test
