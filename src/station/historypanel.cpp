/*
 * Shows a station's latest runs in a list and today's first-pass yield in a label, both read anew
 * from the history at each refresh.
 */
#include "station/historypanel.h"

#include "records/history.h"
#include "ui/look.h"
#include "wording/recordtexts.h"
#include "wording/stationtexts.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace orvix9::station {

HistoryPanel::HistoryPanel(QWidget *parent) : QGroupBox(stationtexts::historyTitle(), parent)
{
    setObjectName(QStringLiteral("history"));
    setFont(look::arial(11.25, true));
    look::setBackground(this, look::FrameBackground);
    m_yield = new QLabel(this);
    m_yield->setObjectName(QStringLiteral("yield"));
    m_yield->setWordWrap(true);
    m_runs = new QListWidget(this);
    m_runs->setObjectName(QStringLiteral("runs"));
    m_runs->setAccessibleName(stationtexts::historyTitle());
    m_runs->setFont(look::arial(9.75));
    m_runs->setFocusPolicy(Qt::TabFocus);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_yield);
    layout->addWidget(m_runs, 1);
}

void HistoryPanel::refresh(records::History &history, const QString &station)
{
    QString error;
    // The yield is asked for only if the runs could be read, so a yield in hand means `runs` holds
    // a value too, and one check covers both. Whichever query fails leaves its reason in `error`.
    const auto runs = history.lastRuns(QString(), ShownRuns, &error, station);
    const auto yield =
        runs ? history.firstPassYield(&error, station, QDateTime(QDate::currentDate(), QTime(0, 0)))
             : std::nullopt;
    // Cleared before the check, so that after a failed reading no old runs stand beside the error
    // text.
    m_runs->clear();
    if (!yield) {
        m_yield->setText(error);
        return;
    }
    m_yield->setText(stationtexts::dayYield(yield->units, yield->firstPass));
    // An empty list is a successful reading, told apart from a failure by its own line.
    if (runs->isEmpty())
        m_runs->addItem(stationtexts::noRunYet());
    for (const records::RunRecord &run : *runs) {
        m_runs->addItem(stationtexts::historyRun(
            run.startedAt.toString(QStringLiteral("HH:mm:ss")), run.serial, run.attempt,
            recordtexts::verdictWord(records::verdictName(run.verdict)), run.port));
    }
}

} // namespace orvix9::station
