#pragma once

#include <QGroupBox>

class QLabel;
class QListWidget;

namespace orvix9::records {
class History;
} // namespace orvix9::records

namespace orvix9::station {

// The station's last runs, newest first, each with its unit's attempt (a
// retest shows as its second or later), and the share of today's units that
// passed the first time.
class HistoryPanel : public QGroupBox
{
    Q_OBJECT

public:
    explicit HistoryPanel(QWidget *parent = nullptr);

    // Read again from the history, for the runs of `station`.
    void refresh(records::History &history, const QString &station);

    QListWidget *runs() const { return m_runs; }
    QLabel *yield() const { return m_yield; }

    static constexpr int ShownRuns = 12;

private:
    QListWidget *m_runs = nullptr;
    QLabel *m_yield = nullptr;
};

} // namespace orvix9::station
