/*
 * Presents the recorder's entries as table rows, reading them on demand instead of copying them.
 * Entries go by running numbers: m_first up to but not including m_end is the span shown, and
 * under a filter m_rows lists the numbers in that span that pass. The recorder moves on by itself;
 * refresh() compares its bounds with the span, adjusts the span and tells the view. Pausing,
 * stopping at an anomaly and waiting for requests to settle all work by limiting how far m_end may
 * advance.
 */
#include "ui/trafficmodel.h"

#include "line/trafficsearch.h"
#include "protocol/trafficrecorder.h"
#include "wording/trafficwording.h"

#include <QColor>

#include <algorithm>

namespace orvix9 {

TrafficModel::TrafficModel(const TrafficRecorder &recorder, QObject *parent)
    : QAbstractTableModel(parent), m_recorder(recorder), m_classes(recorder),
      m_first(recorder.first()), m_end(recorder.end())
{
    m_classes.update();
}

int TrafficModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return filtered() ? static_cast<int>(m_rows.size()) : static_cast<int>(m_end - m_first);
}

int TrafficModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// Without a filter the number is plain arithmetic and the row is not checked, so callers such as
// entryAt() check it first.
std::uint64_t TrafficModel::numberAt(int row) const
{
    if (!filtered())
        return m_first + static_cast<std::uint64_t>(row);
    // Past the rows: where the next one would come from.
    return row >= 0 && static_cast<std::size_t>(row) < m_rows.size()
               ? m_rows[static_cast<std::size_t>(row)]
               : m_end;
}

const TrafficEntry *TrafficModel::entryAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return nullptr;
    const std::uint64_t number = numberAt(row);
    // A row the recorder let go of since the last refresh is drawn blank
    // until refresh() removes it.
    return m_recorder.holds(number) ? &m_recorder.at(number) : nullptr;
}

QString TrafficModel::anomalyNote(std::uint64_t number) const
{
    const Anomaly anomaly = m_classes.classOf(number).anomaly;
    return anomaly == Anomaly::None ? QString()
                                    : wording::anomalyNote(anomaly, m_classes.gapBefore(number));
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
        // The recorder's note is looked up for port events only; other entries pass an empty one.
        return wording::meaning(*entry, entry->isPortEvent() ? m_recorder.note(numberAt(row))
                                                             : std::string()) +
               anomalyNote(numberAt(row));
    default:
        return {};
    }
}

// Gives -1 for an entry that is not shown, whether it is outside the span or kept out by the
// filter.
int TrafficModel::rowOf(std::uint64_t number) const
{
    if (number < m_first || number >= m_end)
        return -1;
    if (!filtered())
        return static_cast<int>(number - m_first);
    const int row = rowAtOrAfter(number);
    return row < rowCount() && numberAt(row) == number ? row : -1;
}

// The result can be rowCount(), one past the last row, when no shown entry is that late. With a
// span of 100 to 150 and no filter, 90 gives row 0 and 200 gives 50. The binary search relies on
// m_rows being in ascending order, which holds because numbers are only ever appended in order.
int TrafficModel::rowAtOrAfter(std::uint64_t number) const
{
    if (!filtered())
        return static_cast<int>(std::clamp(number, m_first, m_end) - m_first);
    return static_cast<int>(std::lower_bound(m_rows.begin(), m_rows.end(), number) - m_rows.begin());
}

TrafficClass TrafficModel::classAt(int row) const
{
    return row >= 0 && row < rowCount() ? m_classes.classOf(numberAt(row)) : TrafficClass{};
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
    // Anomalies stand out among the rows, on the screen only.
    if (role == Qt::ForegroundRole)
        return classAt(index.row()).isAnomaly() ? QVariant(QColor(0xB0, 0x00, 0x00)) : QVariant();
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

bool TrafficModel::passes(std::uint64_t number) const
{
    const TrafficClass what = m_classes.classOf(number);
    switch (m_filter) {
    case Filter::All:
        return true;
    case Filter::ChangesAndAnomalies:
        return what.change || what.isAnomaly();
    case Filter::AnomaliesOnly:
        return what.isAnomaly();
    }
    return true;
}

// A paused table takes in nothing new, though refresh() still drops rows the recorder let go.
// max() keeps the end from moving back when the settled end lies behind rows already shown, as can
// happen once stopping at an anomaly is armed.
std::uint64_t TrafficModel::availableEnd() const
{
    if (m_paused)
        return m_end;
    // A request is an anomaly or not once its time is up: rows that hang on
    // it wait for that, where it matters what each row is.
    if (filtered() || m_stopAtAnomaly)
        return std::max(m_end, std::min(m_recorder.end(), m_classes.settledEnd()));
    return m_recorder.end();
}

// Returns the end to show up to. It is one past the first anomaly found, so that the anomaly
// itself becomes the last row; entries the recorder no longer holds are skipped.
std::uint64_t TrafficModel::stopAt(std::uint64_t from, std::uint64_t to, bool *found) const
{
    *found = false;
    if (!m_stopAtAnomaly)
        return to;
    for (std::uint64_t n = std::max(from, m_recorder.first()); n < to; ++n) {
        if (m_classes.classOf(n).isAnomaly()) {
            *found = true;
            return n + 1;
        }
    }
    return to;
}

void TrafficModel::refresh()
{
    // Must come first: the filter, the stop and the settled end all read these classes.
    m_classes.update();
    if (m_cleared && !canUndoClear())
        m_cleared.reset();
    if (filtered()) {
        refreshFiltered();
        return;
    }
    const std::uint64_t first = m_recorder.first();
    bool stopped = false;
    const std::uint64_t shownEnd = stopAt(m_end, availableEnd(), &stopped);
    if (stopped) {
        // Set before any signal goes out, so that a slot calling refresh() finds the table already
        // paused. The stop works once and has to be armed again.
        m_paused = true;
        m_stopAtAnomaly = false;
    }
    // Called only after the rows are in place, since rowCount() - 1 is the anomaly's row only
    // then.
    const auto tellStop = [&] {
        if (stopped)
            emit stoppedAtAnomaly(rowCount() - 1);
    };
    // Every row replaced at once (a burst while the display waited, or a new
    // connection): one reset is cheaper than removing and inserting them all.
    if (first >= m_end && m_end > m_first && shownEnd > first) {
        beginResetModel();
        m_first = first;
        m_end = shownEnd;
        endResetModel();
        tellStop();
        return;
    }
    // A full buffer moves on as many entries as it takes in: the rows stay
    // where they are and only their contents change, which costs the view a
    // redraw instead of renumbering a hundred thousand rows (removing and
    // inserting them took twice the processor time at line rate).
    if (first > m_first && first < m_end && shownEnd - m_end == first - m_first) {
        // If the span goes from 100-1100 to 150-1150, moved is 50 and the entry of row 60 is now
        // in row 10. rowsShifted() passes that distance on, which dataChanged() cannot express.
        const auto moved = static_cast<int>(first - m_first);
        m_first = first;
        m_end = shownEnd;
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1), {Qt::DisplayRole});
        emit rowsShifted(moved);
        tellStop();
        return;
    }
    if (first > m_first) {
        // Only rows that exist can be removed. With a paused span of 100 to 110 and a recorder now
        // starting at 120, gone is 10 and m_first reaches 110; the lines after the removal then
        // carry the empty span on to 120.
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
    tellStop();
}

// Works like the unfiltered refresh, except that positions come from m_rows: entries that leave or
// arrive without passing the filter change the span but no row.
void TrafficModel::refreshFiltered()
{
    const std::uint64_t first = m_recorder.first();
    if (first > m_first) {
        const auto gone = static_cast<int>(
            std::lower_bound(m_rows.begin(), m_rows.end(), first) - m_rows.begin());
        if (gone > 0) {
            beginRemoveRows({}, 0, gone - 1);
            m_rows.erase(m_rows.begin(), m_rows.begin() + gone);
            endRemoveRows();
        }
        m_first = first;
        m_end = std::max(m_end, m_first);
    }
    bool stopped = false;
    const std::uint64_t shownEnd = stopAt(m_end, availableEnd(), &stopped);
    if (shownEnd <= m_end)
        return;
    std::vector<std::uint64_t> arriving;
    for (std::uint64_t n = m_end; n < shownEnd; ++n) {
        if (passes(n))
            arriving.push_back(n);
    }
    // Moves on even if nothing passed, so the same entries are not examined again at the next
    // refresh. A stop always has a row to point to, as both filters let anomalies through.
    m_end = shownEnd;
    if (!arriving.empty()) {
        beginInsertRows({}, rowCount(), rowCount() + static_cast<int>(arriving.size()) - 1);
        m_rows.insert(m_rows.end(), arriving.begin(), arriving.end());
        endInsertRows();
    }
    if (stopped) {
        m_paused = true;
        m_stopAtAnomaly = false;
        emit stoppedAtAnomaly(rowCount() - 1);
    }
}

// Tells the view nothing, so callers wrap it in a model reset. Without a filter m_rows stays empty
// and the span alone defines the rows.
void TrafficModel::rebuildRows()
{
    m_rows.clear();
    if (!filtered())
        return;
    for (std::uint64_t n = std::max(m_first, m_recorder.first()); n < m_end; ++n) {
        if (passes(n))
            m_rows.push_back(n);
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
    // Also takes in entries recorded but not yet shown, for instance during a pause; they would
    // otherwise turn up right after the clearing. A second clear() replaces the range that can be
    // undone.
    const std::uint64_t from = std::max(m_end, m_recorder.end());
    m_cleared.emplace(m_first, from);
    m_first = m_end = from;
    m_rows.clear();
    endResetModel();
}

// Undoing makes sense while the recorder still holds at least one cleared entry and the cleared
// range was not empty.
bool TrafficModel::canUndoClear() const
{
    return m_cleared && m_cleared->second > m_recorder.first() &&
           m_cleared->second > m_cleared->first;
}

void TrafficModel::undoClear()
{
    if (!canUndoClear())
        return;
    beginResetModel();
    // Only the start moves back; m_end stays, so rows that came after the clearing are kept.
    // Clearing 100 to 200 and then receiving 20 entries gives 100 to 220 again, less whatever the
    // recorder has let go since.
    m_first = std::max(m_cleared->first, m_recorder.first());
    m_cleared.reset();
    rebuildRows();
    endResetModel();
}

void TrafficModel::setFilter(Filter filter)
{
    if (filter == m_filter)
        return;
    // The classes may lag behind the recorder since the last refresh, and both the settled end and
    // passes() depend on them.
    m_classes.update();
    beginResetModel();
    m_filter = filter;
    // A request still waiting for its answer is not shown before its time
    // is up, where it matters what each row is.
    if (filtered())
        m_end = std::max(m_first, std::min(m_end, m_classes.settledEnd()));
    rebuildRows();
    endResetModel();
}

// A pause does not count, because rows then wait on the user's choice and not on a request that
// has yet to settle.
bool TrafficModel::holdsRowsBack() const
{
    return (filtered() || m_stopAtAnomaly) && !m_paused && m_end < m_recorder.end();
}

// Takes effect at the next refresh() and concerns entries from m_end on: anomalies already in the
// table do not stop it.
void TrafficModel::setStopAtAnomaly(bool armed)
{
    m_stopAtAnomaly = armed;
}

// The starting row is left out and the search does not wrap round: from -1 forward begins at row
// 0, and from rowCount() backward begins at the last row.
int TrafficModel::nextAnomaly(int from, bool forward) const
{
    const int rows = rowCount();
    if (forward) {
        for (int row = std::max(from + 1, 0); row < rows; ++row) {
            if (classAt(row).isAnomaly())
                return row;
        }
    } else {
        for (int row = std::min(from, rows) - 1; row >= 0; --row) {
            if (classAt(row).isAnomaly())
                return row;
        }
    }
    return -1;
}

int TrafficModel::anomalyCount() const
{
    return anomaliesBefore(rowCount());
}

int TrafficModel::anomaliesBefore(int row) const
{
    // Every row is an anomaly under this filter, so the position is the count. Otherwise the rows
    // are walked one by one, at a cost that grows with the row.
    if (m_filter == Filter::AnomaliesOnly)
        return std::clamp(row, 0, rowCount());
    int count = 0;
    for (int r = 0; r < std::min(row, rowCount()); ++r)
        count += classAt(r).isAnomaly() ? 1 : 0;
    return count;
}

int TrafficModel::find(const TrafficSearch &search, int from, bool forward) const
{
    const int rows = rowCount();
    if (rows == 0 || search.isEmpty())
        return -1;
    const int start = std::clamp(from, -1, rows);
    // Wraps round and reaches the starting row last, so a sole match is found again. With 5 rows,
    // going forward from row 4 gives 5 % 5 = 0; going backward from row 0 gives -1, which the
    // double modulo turns into 4.
    for (int step = 1; step <= rows; ++step) {
        int row = forward ? start + step : start - step;
        row = ((row % rows) + rows) % rows;
        const std::uint64_t number = numberAt(row);
        if (m_recorder.holds(number) && search.matches(m_recorder, number, anomalyNote(number)))
            return row;
    }
    return -1;
}

// Gives 0 when there is no such row or its entry is gone.
std::int64_t TrafficModel::wallTimeAt(int row) const
{
    const TrafficEntry *entry = entryAt(row);
    return entry ? m_recorder.wallTime(*entry) : 0;
}

int TrafficModel::rowAtOrAfterTime(std::int64_t msSinceEpoch) const
{
    // Times never run backwards within what the recorder holds: one
    // connection, on one steady clock.
    int low = 0;
    // Rows whose entries are gone read as time 0 and are at the front, so the order the halving
    // needs still holds for times after the epoch. The result is rowCount() when every row is
    // earlier than the time asked for.
    int high = rowCount();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (wallTimeAt(middle) < msSinceEpoch)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

} // namespace orvix9
