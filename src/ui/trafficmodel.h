#pragma once

#include <QAbstractTableModel>

#include <cstdint>

namespace orvix9 {

class TrafficRecorder;
struct TrafficEntry;

// The recorder's entries as rows, oldest first, for the frame monitor. The rows
// are not copied: each is read from the recorder when it is drawn, so the
// memory is the recorder's alone. They follow the recorder only when refresh()
// is called, so that a burst of frames becomes one batch of rows.
class TrafficModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Clock, Time, Direction, Bytes, Meaning, ColumnCount };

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

    QString cellText(int row, int column) const;
    // The cells of a row as text, in column order.
    QStringList rowCells(int row) const;
    // The recorder's number of the entry a row shows; the row must be one
    // the model shows.
    std::uint64_t numberAt(int row) const { return m_first + static_cast<std::uint64_t>(row); }
    // The row that shows an entry, or -1 for an entry not shown.
    int rowOf(std::uint64_t number) const;

signals:
    // Every row now shows the entry that was `rows` rows below it; the
    // entries of the first `rows` rows have left. Whatever holds on to rows
    // (a selection, a scroll position) moves up with its entries.
    void rowsShifted(int rows);

private:
    const TrafficEntry *entryAt(int row) const;

    const TrafficRecorder &m_recorder;
    // The recorder's numbers of the entries shown: m_first up to m_end.
    std::uint64_t m_first = 0;
    std::uint64_t m_end = 0;
    bool m_paused = false;
};

} // namespace orvix9
