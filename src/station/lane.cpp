/*
 * Takes one unit at a time through the test: the serial number is checked, the port opened, and a
 * runner goes through the sequence while the lane shows its steps. m_runner carries the state: it
 * is set from a successful start() until onFinished(), and start(), stop() and isRunning() go by
 * it. The runner's end arrives as a queued signal, upon which the record is filled and kept, the
 * verdict shown and runEnded emitted. A stop only asks the runner to interrupt, and the run still
 * ends by that same path.
 */
#include "station/lane.h"

#include "records/history.h"
#include "testrun/recording.h"
#include "testrun/runner.h"
#include "ui/look.h"
#include "wording/porttexts.h"
#include "wording/recordtexts.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace orvix9::station {

namespace {

using stationtexts::Verdict;

// Read from a metre away: the capital letters stand at least 48 pixels high
// (Arial's capitals are seven tenths of its size).
constexpr int VerdictPixelSize = 72;

// showVerdict() puts white text on these colours. The invalid colour at the end is reached only by
// a value outside the four cases.
QColor verdictColour(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Passed:
        return {0, 128, 0};
    case Verdict::Failed:
        return {192, 0, 0};
    case Verdict::Interrupted:
        return {80, 80, 80};
    case Verdict::Error:
        return {176, 96, 0};
    }
    return {};
}

} // namespace

// The run description and the keeper are held by reference and must outlive the lane; the target
// is copied.
Lane::Lane(const StationRun &run, test::RunKeeper &keeper, int number, const test::Target &target,
           QWidget *parent)
    : QGroupBox(stationtexts::laneTitle(number, target.label), parent), m_run(run),
      m_keeper(keeper), m_target(target)
{
    setObjectName(QStringLiteral("lane%1").arg(number));
    setFont(look::arial(11.25, true));
    look::setBackground(this, look::FrameBackground);

    auto *serialLabel = new QLabel(stationtexts::serialField() + QStringLiteral("\u00A0:"), this);
    m_serial = new QLineEdit(this);
    m_serial->setObjectName(QStringLiteral("serial"));
    m_serial->setAccessibleName(stationtexts::serialField());
    // One character more than the records allow can be entered, so that a number too long reaches
    // the check in start() as such instead of being cut to a valid length unnoticed.
    m_serial->setMaxLength(records::MaxIdentityLength + 1);
    m_serial->setFont(look::arial(14, true));
    serialLabel->setBuddy(m_serial);
    m_startButton = new QPushButton(stationtexts::startButton(), this);
    m_startButton->setObjectName(QStringLiteral("start"));
    m_stopButton = new QPushButton(stationtexts::stopButton(), this);
    m_stopButton->setObjectName(QStringLiteral("stop"));
    m_stopButton->setEnabled(false);
    auto *fieldRow = new QHBoxLayout;
    fieldRow->addWidget(serialLabel);
    fieldRow->addWidget(m_serial, 1);
    fieldRow->addWidget(m_startButton);
    fieldRow->addWidget(m_stopButton);

    m_state = new QLabel(stationtexts::ready(), this);
    m_state->setObjectName(QStringLiteral("state"));
    m_state->setWordWrap(true);
    m_step = new QLabel(this);
    m_step->setObjectName(QStringLiteral("step"));
    m_step->setFont(look::arial(9.75));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setAccessibleName(stationtexts::progressName());
    // The bar counts finished steps: in a sequence of 8, the end of the step at index 2 makes it
    // read 3 / 8.
    m_progress->setRange(0, static_cast<int>(m_run.sequence.steps.size()));
    m_progress->setValue(0);
    m_progress->setFormat(QStringLiteral("%v / %m"));

    m_verdictLabel = new QLabel(this);
    m_verdictLabel->setObjectName(QStringLiteral("verdict"));
    QFont big = look::arial(10, true);
    big.setPixelSize(VerdictPixelSize);
    m_verdictLabel->setFont(big);
    m_verdictLabel->setAlignment(Qt::AlignCenter);
    m_verdictLabel->setAutoFillBackground(true);
    // Room for the large letters is kept even while the label is empty.
    m_verdictLabel->setMinimumHeight(QFontMetrics(big).height() + 8);
    m_details = new QLabel(this);
    m_details->setObjectName(QStringLiteral("details"));
    m_details->setWordWrap(true);
    m_details->setFont(look::arial(12, true));
    // Keeps Qt from taking a step's name or an error text for markup.
    m_details->setTextFormat(Qt::PlainText);
    m_details->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fieldRow);
    layout->addWidget(m_state);
    layout->addWidget(m_step);
    layout->addWidget(m_progress);
    layout->addWidget(m_verdictLabel, 1);
    layout->addWidget(m_details);

    connect(m_serial, &QLineEdit::returnPressed, this, &Lane::start);
    connect(m_startButton, &QPushButton::clicked, this, &Lane::start);
    connect(m_stopButton, &QPushButton::clicked, this, &Lane::stop);
    // Escape anywhere in the lane stops that lane, and no other.
    new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &Lane::stop,
                  Qt::WidgetWithChildrenShortcut);
}

// Defined where test::Runner is a complete type: the header only declares it, and unique_ptr needs
// the whole type to delete one.
Lane::~Lane() = default;

// Leaves the field focused with its text selected, so that the next number typed replaces the
// refused one.
void Lane::refuse(const QString &why)
{
    m_state->setText(why);
    m_serial->setFocus();
    m_serial->selectAll();
}

// Everything that can refuse comes first. Until the port is open neither m_runner nor the last
// verdict is touched, so a refusal leaves the lane idle with the previous result still on display.
void Lane::start()
{
    if (m_runner)
        return;
    const QString serial = m_serial->text();
    if (serial.isEmpty()) {
        refuse(stationtexts::serialMissing());
        return;
    }
    // The same checks as the command line's --serial: the records take no
    // number that orvix9-test would refuse.
    if (const QString problem = records::identityProblem(recordtexts::Identity::Serial, serial);
        !problem.isEmpty()) {
        refuse(problem);
        return;
    }
    // Held locally until the port has opened. On a refusal it is destroyed on return, after its
    // port has supplied the words for the message.
    auto runner = std::make_unique<test::Runner>(m_run.sequence);
    const SerialPort::OpenResult opened = runner->open(m_target.path);
    if (opened != SerialPort::OpenResult::Opened) {
        const SerialPort &port = runner->line().port();
        refuse(porttexts::cannotOpen(m_target.label, opened, port.errorString(), port.leftLock()));
        return;
    }
    m_ended.reset();
    m_runner = std::move(runner);
    m_stopAsked = false;
    m_verdict.reset();
    m_record = test::startRecord(serial, m_run.operatorName, m_run.station, m_run.sequenceFile,
                                 m_run.sequenceName, m_target.label);
    connect(m_runner.get(), &test::Runner::stepFinished, this, &Lane::onStepFinished);
    // Once the runner's own handling of its end has returned.
    connect(m_runner.get(), &test::Runner::finished, this, &Lane::onFinished,
            Qt::QueuedConnection);

    // A unit seen before is a retest: said at once, while the attempt the
    // run is kept under is given when it is kept.
    QString lookUp;
    // Only the latest run of this serial number is needed: if that was attempt 2, the lane
    // announces 3. A look-up that fails does not hold up the run; the unit is then shown without
    // mention of a retest.
    const auto before = m_keeper.history().lastRuns(serial, 1, &lookUp);
    m_state->setText(before && !before->isEmpty()
                         ? stationtexts::unitRetested(serial, before->first().attempt + 1)
                         : stationtexts::unit(serial));
    // Read-only rather than disabled, since a disabled field would lose the focus and with it the
    // Escape shortcut, which works only with the focus in this lane. showVerdict() also tells a
    // running lane's field by this.
    m_serial->setReadOnly(true);
    m_startButton->setEnabled(false);
    m_stopButton->setEnabled(true);
    m_progress->setValue(0);
    m_verdictLabel->clear();
    m_verdictLabel->setPalette(palette());
    m_verdictLabel->setAccessibleName(QString());
    m_details->clear();
    showStep(0);
    // Comes last, when the signals are connected and the display is reset, so that a step that
    // ends quickly finds both ready.
    m_runner->start();
}

void Lane::stop()
{
    if (!m_runner || m_stopAsked)
        return;
    // Makes a second call do nothing, and keeps onStepFinished() from replacing the stopping text
    // with the next step's name.
    m_stopAsked = true;
    m_step->setText(stationtexts::stopping());
    // onFinished() looks for this same text at the start of the abort reason to recognise the
    // operator's stop.
    m_runner->interrupt(stationtexts::interruptedByOperator());
}

void Lane::showStep(int index)
{
    const QList<test::Step> &steps = m_run.sequence.steps;
    // After the last step the index equals the number of steps, and the text is left as it is.
    if (index < steps.size())
        m_step->setText(stationtexts::running(index + 1, static_cast<int>(steps.size()),
                                              steps[index].name));
}

void Lane::onStepFinished(int index)
{
    m_progress->setValue(index + 1);
    if (!m_stopAsked)
        showStep(index + 1);
}

// Results are matched to steps by index. If the second and fifth steps fail with inputs read, both
// mismatches go into the fault lines, but only step 2 is named as the first failure.
QStringList Lane::failuresInWords() const
{
    const QList<test::Step> &steps = m_run.sequence.steps;
    const QList<test::StepResult> &results = m_runner->results();
    QList<stationtexts::Mismatch> mismatches;
    int firstFailed = -1;
    for (int i = 0; i < results.size(); ++i) {
        if (results[i].outcome != test::StepResult::Outcome::Failed)
            continue;
        if (firstFailed < 0)
            firstFailed = i;
        // A step that failed without reading inputs has nothing to compare with its mask, so it
        // adds no mismatch.
        if (results[i].inputs)
            mismatches << stationtexts::Mismatch{steps[i].mask, *results[i].inputs};
    }
    QStringList lines = stationtexts::faultsInWords(mismatches);
    if (firstFailed >= 0) {
        // What the masks cannot say (no answer from the unit, inputs that
        // did not hold) is the step's own reason.
        if (lines.isEmpty())
            lines << results[firstFailed].failures.value(0);
        lines << stationtexts::firstFailedStep(firstFailed + 1, steps[firstFailed].name);
    }
    return lines;
}

void Lane::onFinished()
{
    if (!m_runner)
        return;
    const test::Runner &runner = *m_runner;
    const int code = test::exitCode(runner);
    test::fillRecord(m_record, runner, code);
    // Exit code 0 is a pass, 1 a failed unit, and any other code an error of the run itself.
    Verdict verdict = code == 0 ? Verdict::Passed : code == 1 ? Verdict::Failed : Verdict::Error;
    QStringList details;
    // Both conditions count: a run may end by itself before the stop takes effect, or lose its
    // device while stopping. The abort reason is then not the operator's, and the verdict from the
    // exit code stands.
    if (m_stopAsked && runner.abortReason().startsWith(stationtexts::interruptedByOperator())) {
        verdict = Verdict::Interrupted;
        details << runner.abortReason();
    } else if (verdict == Verdict::Failed) {
        details = failuresInWords();
    } else if (verdict == Verdict::Error) {
        details << stationtexts::deviceLost(runner.abortReason())
                << stationtexts::restartWhenBack();
    }
    QString error;
    // Kept before the details are completed, because the attempt shown below is the one the record
    // has after keeping.
    const bool kept = m_keeper.keep(m_record, &error);
    if (!kept)
        details << stationtexts::notKept(error);
    else if (m_record.attempt > 1)
        details.prepend(stationtexts::attemptWord(m_record.attempt));
    // Moved before runEnded is emitted, so that isRunning() is already false for a listener
    // counting the lanes still at work. `runner` stays valid, since the object itself does not
    // move.
    m_ended = std::move(m_runner);
    showVerdict(verdict, details);
    emit runEnded(m_record, kept);
}

void Lane::showVerdict(Verdict verdict, const QStringList &details)
{
    m_verdict = verdict;
    m_step->clear();
    m_verdictLabel->setText(stationtexts::verdictText(verdict));
    QPalette colours = m_verdictLabel->palette();
    colours.setColor(QPalette::Window, verdictColour(verdict));
    colours.setColor(QPalette::WindowText, Qt::white);
    m_verdictLabel->setPalette(colours);
    m_details->setText(details.join(u'\n'));
    // A screen reader reads the verdict and why, not the symbol.
    m_verdictLabel->setAccessibleName(
        stationtexts::verdictWord(verdict) +
        (details.isEmpty() ? QString()
                           : QStringLiteral("\u00A0: ") + details.join(QStringLiteral("\u202F; "))));
    // Sent after the name is set, as a screen reader may ask for it on being told of the change.
    QAccessibleEvent changed(m_verdictLabel, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
    m_state->setText(stationtexts::unitVerdict(m_record.serial, stationtexts::verdictWord(verdict)));
    m_serial->clear();
    m_serial->setReadOnly(false);
    m_startButton->setEnabled(true);
    m_stopButton->setEnabled(false);
    // Ready for the next unit, unless the operator is typing a number into
    // another lane: that is not taken from under their fingers.
    const auto *typing = qobject_cast<const QLineEdit *>(QApplication::focusWidget());
    // The focus comes here if no line edit has it, or if the one that does is this lane's, belongs
    // to a running lane (read-only) or is still empty. A half-typed number in another lane keeps
    // it.
    if (!typing || typing == m_serial || typing->isReadOnly() || typing->text().isEmpty())
        m_serial->setFocus();
}

} // namespace orvix9::station
