#pragma once

#include "protocol/trafficclassifier.h"

#include <QAbstractTableModel>

#include <cstdint>
#include <deque>
#include <optional>

namespace orvix9 {

class TrafficRecorder;
class TrafficSearch;
struct TrafficEntry;

// The recorder's entries as rows, oldest first, for the frame monitor. The rows
// are not copied: each is read from the recorder when it is drawn, so the
// memory is the recorder's alone. They follow the recorder only when refresh()
// is called, so that a burst of frames becomes one batch of rows.
//
// Every row may be shown, or only the changes and anomalies, or only the
// anomalies (TrafficClassifier); the recorder's counters count everything
// whatever is shown.
class TrafficModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Clock, Time, Direction, Bytes, Meaning, ColumnCount };
    enum class Filter { All, ChangesAndAnomalies, AnomaliesOnly };

    explicit TrafficModel(const TrafficRecorder &recorder, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Rows the recorder has let go of leave, new entries arrive as rows
    // (unless paused).
    void refresh();
    // Paused, no rows are added; the recorder goes on recording and counting,
    // and the rows come on resuming. Rows the recorder lets go of still leave.
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }
    // Empties the display; what is recorded afterwards shows.
    void clear();
    // Brings back the rows the last clear() took away, those the recorder
    // still holds, once: until new entries have pushed all of them out of
    // the recorder.
    bool canUndoClear() const;
    void undoClear();

    // Which rows are shown, from the same entries: what clear() took away
    // stays away, and a pause holds the same entries back.
    void setFilter(Filter filter);
    Filter filter() const { return m_filter; }
    // Armed, the rows stop coming after the first anomaly among the new ones,
    // as if paused there, and stoppedAtAnomaly() tells its row; the option
    // is then spent. The recorder goes on underneath.
    void setStopAtAnomaly(bool armed);
    bool stopsAtAnomaly() const { return m_stopAtAnomaly; }
    // Rows wait for a request's time to run out before they show.
    bool holdsRowsBack() const;

    QString cellText(int row, int column) const;
    // The cells of a row as text, in column order.
    QStringList rowCells(int row) const;
    // The recorder's number of the entry a row shows, for a row the model
    // shows.
    std::uint64_t numberAt(int row) const;
    // The row that shows an entry, or -1 for an entry not shown.
    int rowOf(std::uint64_t number) const;
    // The first row that shows this entry or one after it; rowCount() when
    // none does.
    int rowAtOrAfter(std::uint64_t number) const;
    TrafficClass classAt(int row) const;

    // The nearest anomaly after (or before) a row, not the row itself; -1
    // when there is none. From -1 forward is from the first row, and from
    // rowCount() backward from the last.
    int nextAnomaly(int from, bool forward) const;
    // How many of the rows shown are anomalies, and how many of those come
    // before a row.
    int anomalyCount() const;
    int anomaliesBefore(int row) const;
    // The nearest row after (or before) `from` that matches, going round the
    // end; `from` itself last. -1 when none does.
    int find(const TrafficSearch &search, int from, bool forward) const;
    // The first row at or after a time of the wall clock (ms since the
    // epoch); rowCount() when every row is earlier.
    int rowAtOrAfterTime(std::int64_t msSinceEpoch) const;
    // When a row's entry was recorded, by the wall clock.
    std::int64_t wallTimeAt(int row) const;

signals:
    // Every row now shows the entry that was `rows` rows below it; the
    // entries of the first `rows` rows have left. Whatever holds on to rows
    // (a selection, a scroll position) moves up with its entries.
    void rowsShifted(int rows);
    // The rows stopped at an anomaly, the last row shown; the model is paused.
    void stoppedAtAnomaly(int row);

private:
    const TrafficEntry *entryAt(int row) const;
    bool filtered() const { return m_filter != Filter::All; }
    bool passes(std::uint64_t number) const;
    // Where new rows may go up to now.
    std::uint64_t availableEnd() const;
    // With the trigger armed: the end of the new rows, just past the first
    // anomaly among them, and whether one was found.
    std::uint64_t stopAt(std::uint64_t from, std::uint64_t to, bool *found) const;
    void refreshFiltered();
    // The filtered rows made again from the entries m_first to m_end.
    void rebuildRows();
    // The extra words an anomaly's row carries, when its meaning does not
    // say already what is wrong.
    QString anomalyNote(std::uint64_t number) const;

    const TrafficRecorder &m_recorder;
    TrafficClassifier m_classes;
    // The recorder's numbers of the entries taken in: m_first up to m_end.
    // All shown, or (filtered) those in m_rows.
    std::uint64_t m_first = 0;
    std::uint64_t m_end = 0;
    std::deque<std::uint64_t> m_rows;
    Filter m_filter = Filter::All;
    bool m_paused = false;
    bool m_stopAtAnomaly = false;
    // The numbers the last clear() took away, while it may be undone.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> m_cleared;
};

} // namespace orvix9
