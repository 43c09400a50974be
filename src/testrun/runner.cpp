#include "testrun/runner.h"

#include "protocol/frame.h"
#include "wording/porttexts.h"
#include "wording/testtexts.h"

namespace orvix9::test {

namespace {

// After a lost line, how often and how long the port is tried again: a
// device that comes straight back (an adapter that reset) still gets its
// outputs switched off.
constexpr int RetryIntervalMs = 100;
constexpr int RetryCount = 10;
// How long the line may take nothing of a frame that waits to go before it
// is given up: a frame takes 3 ms at 9600 baud, and a device that reads,
// however slowly, keeps the line moving.
constexpr int StalledLineMs = 2000;

} // namespace

// The control panel as the protocol sees it: unit 0 only, its outputs those
// the sequence set last, its inputs the device's last status frame.
class Runner::LinePanel : public Panel
{
public:
    explicit LinePanel(Runner &runner) : m_runner(runner) {}

    bool HoldsUnit(int unit) const override { return unit == 0; }
    void SetInput(int /*unit*/, int k, bool active) override
    {
        if (active)
            m_reading |= frame::weightOf(k);
        else
            m_reading &= static_cast<std::uint8_t>(~frame::weightOf(k));
        // Every status frame sets all eight, in order.
        if (k == frame::ChannelCount)
            m_runner.onInputs(m_reading);
    }
    bool IsChecked(CheckBox box, int /*unit*/) const override
    {
        if (box == CheckBox::None)
            return outputs.none;
        return frame::isSet(outputs.mask, static_cast<int>(box));
    }

    OutputState outputs;

private:
    Runner &m_runner;
    std::uint8_t m_reading = 0;
};

Runner::Runner(const Sequence &sequence, Clock clock, QObject *parent)
    : QObject(parent), m_sequence(sequence), m_now(clock),
      m_panel(std::make_unique<LinePanel>(*this)),
      // Nothing is read once the run is over: the outputs are being put
      // back, and what the device says then is no longer judged.
      m_line(m_lastFrame, *m_panel, [this] { return !m_finishing; }, std::move(clock))
{
    m_results.resize(m_sequence.steps.size());

    for (QTimer *timer : {&m_deadline, &m_hold, &m_stalled, &m_retry})
        timer->setSingleShot(true);
    // A coarse timer may wake a twentieth early; a step is never judged
    // before its time.
    m_deadline.setTimerType(Qt::PreciseTimer);
    m_hold.setTimerType(Qt::PreciseTimer);
    connect(&m_deadline, &QTimer::timeout, this, &Runner::onTimeout);
    connect(&m_hold, &QTimer::timeout, this, &Runner::onHoldEnd);
    connect(&m_stalled, &QTimer::timeout, this, &Runner::onStalled);
    connect(&m_retry, &QTimer::timeout, this, &Runner::tryToReachAgain);
    connect(&m_line, &Line::written, this, &Runner::onWritten);
    connect(&m_line, &Line::lost, this,
            [this](SerialPort::Loss, const QString &reason) { onLost(reason); });
}

Runner::~Runner() = default;

SerialPort::OpenResult Runner::open(const QString &path) { return m_line.open(path); }

void Runner::setListener(TrafficListener *listener) { m_line.setListener(listener); }

void Runner::start()
{
    m_runStart = m_now();
    m_current = 0;
    runStep();
    // Bytes that came before the first step are read now.
    if (m_line.port().bytesWaiting() > 0)
        m_line.readWaiting();
}

void Runner::interrupt(const QString &why) { abort(why); }

QStringList Runner::differences(std::uint8_t expected, std::uint8_t read)
{
    QStringList lines;
    for (int k = 1; k <= frame::ChannelCount; ++k) {
        if (frame::isSet(expected, k) != frame::isSet(read, k))
            lines << wording::inputDiffers(k, frame::isSet(expected, k), frame::isSet(read, k));
    }
    return lines;
}

void Runner::runStep()
{
    if (m_finishing)
        return;
    if (m_current >= m_sequence.steps.size()) {
        finish();
        return;
    }
    const Step &step = m_sequence.steps[m_current];
    m_stepStart = m_now();
    m_holding = false;
    switch (step.kind) {
    case Step::Kind::Set:
        m_panel->outputs = {step.mask, step.none};
        m_inputs.reset();
        m_line.SendOutputs(0);
        // Done once the frame has left: one still queued here when the port
        // closes never reaches the device.
        m_frameEnd = m_line.bytesGiven();
        m_stalled.start(StalledLineMs);
        onWritten();
        break;
    case Step::Kind::Wait:
        m_deadline.start(step.timeoutMs);
        break;
    case Step::Kind::Expect:
        m_deadline.start(step.timeoutMs);
        if (m_inputs)
            onInputs(*m_inputs);
        break;
    }
}

void Runner::complete(StepResult::Outcome outcome, QStringList failures)
{
    complete(outcome, std::move(failures), stepElapsed());
}

void Runner::complete(StepResult::Outcome outcome, QStringList failures, qint64 elapsedMs)
{
    m_deadline.stop();
    m_hold.stop();
    m_stalled.stop();
    m_frameEnd.reset();
    StepResult &result = m_results[m_current];
    result.outcome = outcome;
    result.elapsedMs = elapsedMs;
    result.failures = std::move(failures);
    emit stepFinished(m_current);
    ++m_current;
    // Not from within the handling of a frame, nor ever deeper: a long run of
    // set steps would otherwise recurse.
    QMetaObject::invokeMethod(this, &Runner::runStep, Qt::QueuedConnection);
}

void Runner::onInputs(std::uint8_t mask)
{
    m_inputs = mask;
    m_anyStatus = true;
    if (m_finishing || m_current < 0 || m_current >= m_sequence.steps.size() ||
        m_results[m_current].outcome != StepResult::Outcome::NotRun)
        return;
    const Step &step = m_sequence.steps[m_current];
    if (step.kind != Step::Kind::Expect)
        return;
    if (m_holding) {
        if (mask != step.mask)
            complete(StepResult::Outcome::Failed,
                     QStringList{wording::inputsChangedDuringHold(stepElapsed() - m_holdStart,
                                                                  step.holdMs)} +
                         differences(step.mask, mask));
        return;
    }
    if (mask != step.mask)
        return;
    if (step.holdMs == 0) {
        complete(StepResult::Outcome::Passed);
        return;
    }
    m_deadline.stop();
    m_holding = true;
    m_holdStart = stepElapsed();
    m_hold.start(step.holdMs);
}

void Runner::onTimeout()
{
    const Step &step = m_sequence.steps[m_current];
    const qint64 elapsed = stepElapsed();
    if (elapsed < step.timeoutMs) {
        m_deadline.start(static_cast<int>(step.timeoutMs - elapsed));
        return;
    }
    if (step.kind == Step::Kind::Wait) {
        complete(StepResult::Outcome::Passed, {}, elapsed);
        return;
    }
    if (settledByWhatCame())
        return;
    // The time said is the time measured, never less than the one asked.
    if (!m_anyStatus) {
        complete(StepResult::Outcome::Failed,
                 {wording::noStatusFromDevice(elapsed)},
                 elapsed);
        return;
    }
    if (!m_inputs) {
        complete(StepResult::Outcome::Failed,
                 {wording::noStatusSinceOutputs(elapsed)},
                 elapsed);
        return;
    }
    complete(StepResult::Outcome::Failed,
             QStringList{wording::inputsNotAsExpected(elapsed)} +
                 differences(step.mask, *m_inputs),
             elapsed);
}

void Runner::onHoldEnd()
{
    const Step &step = m_sequence.steps[m_current];
    const qint64 held = stepElapsed() - m_holdStart;
    if (held < step.holdMs) {
        m_hold.start(static_cast<int>(step.holdMs - held));
        return;
    }
    if (settledByWhatCame())
        return;
    complete(StepResult::Outcome::Passed);
}

bool Runner::settledByWhatCame()
{
    // A process held up past a deadline finds what the device said before
    // it still waiting to be read.
    if (m_line.port().bytesWaiting() == 0)
        return false;
    const int step = m_current;
    const bool holding = m_holding;
    m_line.readWaiting();
    return m_current != step || m_holding != holding;
}

void Runner::onLost(const QString &reason)
{
    if (m_draining) {
        finalStateNotSent(porttexts::lineLost(reason));
        return;
    }
    if (m_finishing)
        return;
    abort(porttexts::lineLost(reason));
}

void Runner::abort(const QString &why)
{
    if (m_finishing)
        return;
    m_abortReason = why;
    if (m_current >= 0 && m_current < m_sequence.steps.size()) {
        StepResult &result = m_results[m_current];
        result.outcome = StepResult::Outcome::Failed;
        result.elapsedMs = stepElapsed();
        result.failures = {why};
        emit stepFinished(m_current);
    }
    finish();
}

void Runner::finish()
{
    if (m_finishing)
        return;
    m_finishing = true;
    for (QTimer *timer : {&m_deadline, &m_hold, &m_stalled})
        timer->stop();
    m_frameEnd.reset();
    m_panel->outputs = m_sequence.finalState;
    if (!m_line.isOpen()) {
        m_retriesLeft = RetryCount;
        m_retry.start(RetryIntervalMs);
        return;
    }
    m_line.SendOutputs(0);
    drain();
}

void Runner::drain()
{
    m_draining = true;
    m_stalled.start(StalledLineMs);
    onWritten();
}

void Runner::onWritten()
{
    if (m_draining) {
        if (m_line.isOpen() && m_line.bytesToWrite() > 0) {
            // It moves: wait on.
            m_stalled.start(StalledLineMs);
            return;
        }
        m_draining = false;
        m_stalled.stop();
        m_line.close();
        emit finished();
        return;
    }
    if (!m_frameEnd)
        return;
    if (m_line.bytesTaken() >= *m_frameEnd)
        complete(StepResult::Outcome::Passed);
    else
        m_stalled.start(StalledLineMs);
}

void Runner::onStalled()
{
    const QString why = wording::lineStalled(StalledLineMs, m_line.bytesToWrite());
    if (m_draining)
        finalStateNotSent(why);
    else
        abort(wording::stepOutputsNotSent(why));
}

void Runner::finalStateNotSent(const QString &why)
{
    m_draining = false;
    m_stalled.stop();
    m_abortReason = wording::bothReasons(m_abortReason, wording::finalStateNotSent(why));
    m_line.close();
    emit finished();
}

void Runner::tryToReachAgain()
{
    if (m_line.reopen() == SerialPort::OpenResult::Opened) {
        m_line.SendOutputs(0);
        drain();
        return;
    }
    if (--m_retriesLeft > 0) {
        m_retry.start(RetryIntervalMs);
        return;
    }
    m_abortReason = wording::bothReasons(
        m_abortReason, wording::finalStateNotSent(wording::deviceNoLongerAnswers()));
    emit finished();
}

} // namespace orvix9::test
