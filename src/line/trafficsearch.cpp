/*
 * Tests captured traffic entries against a typed query, and turns a typed time of day into a
 * moment of the capture. The constructor reduces the query to folded text and, when every word is
 * hex, to bytes as well; matches() tries those bytes on the entry's raw content first, then the
 * text on its folded wording. Query and wording pass through the same folding, so both sides
 * change together. parseTimeOfDay() yields the milliseconds that momentOf() places on a local
 * calendar day.
 */
#include "line/trafficsearch.h"

#include "protocol/trafficrecorder.h"
#include "wording/trafficwording.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace orvix9 {

namespace {

// A frame's words depend on its bytes and direction alone: at line rate the
// same few frames fill the capture, so each is folded once.
QString foldedWords(const TrafficRecorder &recorder, std::uint64_t number)
{
    const TrafficEntry &entry = recorder.at(number);
    const auto words = [&] {
        return TrafficSearch::folded(wording::direction(entry) + u' ' +
                                     wording::meaning(entry, recorder.note(number)));
    };
    if (!entry.isFrame())
        return words();
    thread_local QHash<std::uint32_t, QString> frames;
    // Kind in the top byte, the frame's three bytes below: 01 05 06 gives 0x010506 in the low 24
    // bits.
    const std::uint32_t key = static_cast<std::uint32_t>(entry.kind) << 24 |
                              std::uint32_t{entry.bytes[0]} << 16 |
                              std::uint32_t{entry.bytes[1]} << 8 | entry.bytes[2];
    auto found = frames.constFind(key);
    if (found == frames.constEnd()) {
        // Bounded: a line of noise could bring sixteen million of them.
        if (frames.size() >= 4096)
            frames.clear();
        found = frames.insert(key, words());
    }
    return *found;
}

} // namespace

TrafficSearch::TrafficSearch(const QString &query)
{
    m_text = folded(query).simplified();
    if (m_text.isEmpty())
        return;
    const QStringList words = m_text.split(u' ');
    static const QRegularExpression hexBytes(QStringLiteral("^(?:0x)?((?:[0-9a-f]{2})+)$"));
    QByteArray bytes;
    for (const QString &word : words) {
        const QRegularExpressionMatch match = hexBytes.match(word);
        // One word that is not whole hex pairs leaves m_bytes empty, so "01 unit" or "015" is
        // searched as words only.
        if (!match.hasMatch())
            return;
        bytes += QByteArray::fromHex(match.captured(1).toLatin1());
    }
    m_bytes = bytes;
}

bool TrafficSearch::matches(const TrafficRecorder &recorder, std::uint64_t number,
                            const QString &extra) const
{
    if (m_text.isEmpty())
        return false;
    if (!m_bytes.isEmpty()) {
        const TrafficEntry &entry = recorder.at(number);
        const int count = entry.isFrame() ? frame::Size
                          : entry.kind == TrafficEntry::Kind::Dropped
                              ? std::min<int>(entry.droppedCount, frame::Size)
                              : 0;
        // A view without a copy, cut to the bytes the entry really holds, so that unused ones
        // cannot match.
        const auto held = QByteArray::fromRawData(reinterpret_cast<const char *>(entry.bytes.data()),
                                                  count);
        if (held.contains(m_bytes))
            return true;
    }
    QString words = foldedWords(recorder, number);
    if (!extra.isEmpty())
        words += folded(extra);
    // Runs of spaces shrink to one here as they did in the query, or a phrase could miss.
    return words.simplified().contains(m_text);
}

QString TrafficSearch::folded(const QString &text)
{
    // Form D splits "é" into "e" and a combining accent, which the loop then drops.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString plain;
    plain.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        plain += c.isSpace() ? QChar(u' ') : c.toLower();
    }
    return plain;
}

std::optional<int> parseTimeOfDay(const QString &text)
{
    static const QRegularExpression time(
        QStringLiteral(R"(^\s*(\d{1,2})\s*[:hH]\s*(\d{2})(?:\s*[:mM]\s*(\d{2})(?:[.,](\d{1,3}))?)?\s*[sS]?\s*$)"));
    const QRegularExpressionMatch match = time.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const int hours = match.captured(1).toInt();
    const int minutes = match.captured(2).toInt();
    const int seconds = match.captured(3).isEmpty() ? 0 : match.captured(3).toInt();
    // "7,25" is 250 ms, as a decimal fraction of the second.
    const int ms = match.captured(4).isEmpty()
                       ? 0
                       : match.captured(4).leftJustified(3, u'0').toInt();
    if (hours > 23 || minutes > 59 || seconds > 59)
        return std::nullopt;
    // "14:03:07,25" gives ((14 * 60 + 3) * 60 + 7) * 1000 + 250 = 50587250.
    return ((hours * 60 + minutes) * 60 + seconds) * 1000 + ms;
}

std::int64_t momentOf(int msOfDay, std::int64_t first, std::int64_t last)
{
    // That time on each day the capture touches, and the days either side:
    // the first within the capture, or else the nearest to it.
    const QTime time = QTime::fromMSecsSinceStartOfDay(msOfDay);
    const QDate firstDay = QDateTime::fromMSecsSinceEpoch(first).date();
    const QDate lastDay = QDateTime::fromMSecsSinceEpoch(last).date();
    std::int64_t nearest = 0;
    std::int64_t distance = -1;
    // The day before can be the nearest: for 23:00 and a capture from 10:00 to 11:00, it is 11
    // hours away, the same day's 12.
    for (QDate day = firstDay.addDays(-1); day <= lastDay.addDays(1); day = day.addDays(1)) {
        const std::int64_t moment = QDateTime(day, time).toMSecsSinceEpoch();
        if (moment >= first && moment <= last)
            return moment;
        const std::int64_t away = moment < first ? first - moment : moment - last;
        // Strictly less, so on a tie the earlier day stays.
        if (distance < 0 || away < distance) {
            nearest = moment;
            distance = away;
        }
    }
    return nearest;
}

} // namespace orvix9
