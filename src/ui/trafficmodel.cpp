#include "ui/trafficmodel.h"

#include "protocol/trafficrecorder.h"
#include "wording/trafficwording.h"

#include <algorithm>

namespace orvix9 {

TrafficModel::TrafficModel(const TrafficRecorder &recorder, QObject *parent)
    : QAbstractTableModel(parent), m_recorder(recorder), m_first(recorder.first()),
      m_end(recorder.end())
{
}

int TrafficModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_end - m_first);
}

int TrafficModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

const TrafficEntry *TrafficModel::entryAt(int row) const
{
    const std::uint64_t number = m_first + static_cast<std::uint64_t>(row);
    // A row the recorder let go of since the last refresh is drawn blank
    // until refresh() removes it.
    return row >= 0 && m_recorder.holds(number) ? &m_recorder.at(number) : nullptr;
}

QString TrafficModel::cellText(int row, int column) const
{
    const TrafficEntry *entry = entryAt(row);
    if (!entry)
        return {};
    switch (column) {
    case Clock:
        return wording::clockTime(m_recorder.wallTime(*entry));
    case Time:
        return QString::number(entry->time);
    case Direction:
        return wording::direction(*entry);
    case Bytes:
        return wording::bytes(*entry);
    case Meaning:
        return wording::meaning(*entry,
                                entry->isPortEvent() ? m_recorder.note(numberAt(row)) : std::string());
    default:
        return {};
    }
}

int TrafficModel::rowOf(std::uint64_t number) const
{
    return number >= m_first && number < m_end ? static_cast<int>(number - m_first) : -1;
}

QStringList TrafficModel::rowCells(int row) const
{
    QStringList cells;
    for (int column = 0; column < ColumnCount; ++column)
        cells << cellText(row, column);
    return cells;
}

QVariant TrafficModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::TextAlignmentRole && (index.column() == Time || index.column() == Clock))
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    // Only the cells on the screen are ever asked for, one at a time.
    if (role != Qt::DisplayRole)
        return {};
    return cellText(index.row(), index.column());
}

QVariant TrafficModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // The columns are laid out in the order the words are given.
    static const QStringList titles = wording::columnTitles(false);
    return titles.value(section);
}

void TrafficModel::refresh()
{
    const std::uint64_t first = m_recorder.first();
    const std::uint64_t end = m_recorder.end();
    const std::uint64_t shownEnd = m_paused ? m_end : end;
    // Every row replaced at once (a burst while the display waited, or a new
    // connection): one reset is cheaper than removing and inserting them all.
    if (first >= m_end && m_end > m_first && shownEnd > first) {
        beginResetModel();
        m_first = first;
        m_end = shownEnd;
        endResetModel();
        return;
    }
    // A full buffer moves on as many entries as it takes in: the rows stay
    // where they are and only their contents change, which costs the view a
    // redraw instead of renumbering a hundred thousand rows (removing and
    // inserting them took twice the processor time at line rate).
    if (first > m_first && first < m_end && shownEnd - m_end == first - m_first) {
        const auto moved = static_cast<int>(first - m_first);
        m_first = first;
        m_end = shownEnd;
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1), {Qt::DisplayRole});
        emit rowsShifted(moved);
        return;
    }
    if (first > m_first) {
        const std::uint64_t gone = std::min(first, m_end) - m_first;
        if (gone > 0) {
            beginRemoveRows({}, 0, static_cast<int>(gone) - 1);
            m_first += gone;
            endRemoveRows();
        }
        m_first = std::max(m_first, first);
        m_end = std::max(m_end, m_first);
    }
    if (shownEnd > m_end) {
        beginInsertRows({}, rowCount(), rowCount() + static_cast<int>(shownEnd - m_end) - 1);
        m_end = shownEnd;
        endInsertRows();
    }
}

void TrafficModel::setPaused(bool paused)
{
    m_paused = paused;
    refresh();
}

void TrafficModel::clear()
{
    beginResetModel();
    m_first = m_end = m_recorder.end();
    endResetModel();
}

} // namespace orvix9
