/*
 * Lays out one lane per target above a notice and the history panel, and ties their runs together.
 * Each run that ends refreshes the history and, if it was kept and there is a results server,
 * starts a send whose warning appears in the notice. Closing depends on the lanes: with none
 * running the window closes at once, otherwise the operator is asked, and m_closing then carries
 * the decision until the last lane has ended.
 */
#include "station/stationwindow.h"

#include "records/history.h"
#include "station/historypanel.h"
#include "station/resultssender.h"
#include "testrun/recording.h"
#include "ui/look.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvix9::station {

// Returns the first problem found, or an empty string if the targets can be used together.
QString lanesProblem(const QList<test::Target> &targets)
{
    if (targets.size() > MaxLanes)
        return stationtexts::tooManyLanes(static_cast<int>(targets.size()), MaxLanes);
    // Each pair is compared once: for three targets, 0 with 1, 0 with 2, then 1 with 2. Devices
    // are compared by path, and the labels serve only for the message.
    for (qsizetype i = 0; i < targets.size(); ++i) {
        for (qsizetype j = i + 1; j < targets.size(); ++j) {
            if (test::sameDevice(targets[i].path, targets[j].path))
                return stationtexts::sameDeviceTwice(targets[i].label, targets[j].label);
        }
    }
    return {};
}

StationWindow::StationWindow(StationRun run, const QList<test::Target> &targets,
                             test::RunKeeper &keeper, QWidget *parent)
    : QMainWindow(parent), m_run(std::move(run)), m_keeper(keeper)
{
    setObjectName(QStringLiteral("station"));
    setWindowTitle(stationtexts::windowTitle(m_run.sequenceName, m_run.station));
    setFont(look::arial(8.25));
    look::setBackground(this, look::WindowBackground);

    // Two lanes a row: four fit a 1280 × 800 screen, and at twice the size
    // the lanes scroll rather than shrink.
    auto *lanesArea = new QWidget;
    look::setBackground(lanesArea, look::WindowBackground);
    auto *grid = new QGridLayout(lanesArea);
    grid->setContentsMargins(0, 0, 0, 0);
    const int columns = targets.size() == 1 ? 1 : 2;
    for (int i = 0; i < targets.size(); ++i) {
        // Lanes refer to the window's own m_run, not to the constructor's argument. Numbers start
        // at 1 while the grid starts at 0: with two columns, the fourth lane (index 3) goes to row
        // 1, column 1.
        auto *lane = new Lane(m_run, m_keeper, i + 1, targets[i], lanesArea);
        grid->addWidget(lane, i / columns, i % columns);
        connect(lane, &Lane::runEnded, this, &StationWindow::onRunEnded);
        m_lanes << lane;
    }
    auto *central = new QWidget(this);
    setCentralWidget(central);
    auto *scroll = new QScrollArea(central);
    scroll->setObjectName(QStringLiteral("lanes"));
    scroll->setWidget(lanesArea);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Keeps the scroll area itself out of the Tab order, which is for the lanes' fields and
    // buttons.
    scroll->setFocusPolicy(Qt::NoFocus);

    m_history = new HistoryPanel(central);
    m_notice = new QLabel(central);
    m_notice->setObjectName(QStringLiteral("notice"));
    m_notice->setWordWrap(true);
    m_notice->hide();

    auto *layout = new QVBoxLayout(central);
    layout->addWidget(scroll, 1);
    layout->addWidget(m_notice);
    layout->addWidget(m_history);
    m_history->setMaximumHeight(180);

    // Tab goes through the lanes in order, then to the history.
    QWidget *previous = nullptr;
    // Done once the lanes are inside the window, since setTabOrder() needs both widgets in the
    // same one. Each widget that takes Tab is chained to the one before, across lanes as well.
    for (Lane *lane : m_lanes) {
        for (QWidget *widget : lane->findChildren<QWidget *>()) {
            if (widget->focusPolicy() & Qt::TabFocus) {
                if (previous)
                    setTabOrder(previous, widget);
                previous = widget;
            }
        }
    }
    if (previous)
        setTabOrder(previous, m_history->runs());

    if (const records::ResultsDbAddress *server = m_keeper.server()) {
        m_sender = std::make_unique<ResultsSender>(m_keeper.history().path(), *server);
        // The signal is emitted from the sender's thread. With `this` as context the lambda is
        // queued to the window's thread, where labels may be changed.
        connect(m_sender.get(), &ResultsSender::sent, this, [this](const QString &warning) {
            m_notice->setText(warning);
            m_notice->setVisible(!warning.isEmpty());
        });
        // What earlier runs left behind goes now.
        m_sender->sendPending();
    }
    m_history->refresh(m_keeper.history(), m_run.station);
    look::showFocusAtOnce(this);
    if (!m_lanes.isEmpty())
        m_lanes.first()->serialField()->setFocus();
}

StationWindow::~StationWindow() = default;

// A lane counts until its onFinished() has run, which is somewhat later than its runner's own end.
int StationWindow::running() const
{
    int count = 0;
    for (const Lane *lane : m_lanes)
        count += lane->isRunning() ? 1 : 0;
    return count;
}

void StationWindow::onRunEnded(const records::RunRecord &, bool kept)
{
    m_history->refresh(m_keeper.history(), m_run.station);
    if (kept && m_sender)
        m_sender->sendPending();
    // The lane has already let go of its runner when it announces the end, so the last one to
    // finish brings the count to 0 and closes the window.
    if (m_closing && running() == 0)
        close();
}

void StationWindow::closeEvent(QCloseEvent *event)
{
    const int count = running();
    if (count == 0) {
        event->accept();
        return;
    }
    event->ignore();
    // The stop has already been agreed to and the lanes are winding down, so the question is not
    // put again.
    if (m_closing)
        return;
    // Asked without a loop of its own: the lanes go on while the question
    // is up, and one that ends meanwhile is not stopped.
    auto *question = new QMessageBox(QMessageBox::Question, stationtexts::closeWhileRunningTitle(),
                                     stationtexts::closeWhileRunning(count), QMessageBox::NoButton,
                                     this);
    question->setObjectName(QStringLiteral("closeQuestion"));
    question->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *stop = question->addButton(stationtexts::stopAndClose(), QMessageBox::AcceptRole);
    QPushButton *keep = question->addButton(stationtexts::keepRunning(), QMessageBox::RejectRole);
    question->setDefaultButton(keep);
    // Escape keeps the runs going, as does Enter through the default button: stopping takes a
    // deliberate choice.
    question->setEscapeButton(keep);
    connect(stop, &QPushButton::clicked, this, &StationWindow::stopAndClose);
    question->open();
}

// Lanes end through the event loop, so those still running close the window later, from
// onRunEnded(). If all of them ended while the question was up, stop() does nothing, no further
// end will come, and the window must close here.
void StationWindow::stopAndClose()
{
    m_closing = true;
    for (Lane *lane : m_lanes)
        lane->stop();
    if (running() == 0)
        close();
}

} // namespace orvix9::station
