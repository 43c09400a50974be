/*
 * Turns recorded traffic into CSV text, one UTF-8 line at a time: header() comes first, then row()
 * for each entry, with the five fields in the same order in both. Each value passes through
 * field(), which quotes it when needed.
 */
#include "ui/trafficcsv.h"

#include "protocol/trafficrecorder.h"
#include "ui/trafficwording.h"

#include <QDateTime>
#include <QStringList>

#include <cstdlib>
#include <limits>

namespace orvix9::csv {

namespace {

constexpr QChar Separator = u';';

QByteArray line(const QStringList &fields)
{
    QString text;
    for (const QString &value : fields) {
        if (!text.isEmpty())
            text += Separator;
        text += field(value);
    }
    return text.toUtf8() + "\r\n";
}

} // namespace

QByteArray header()
{
    // The UTF-8 byte order mark lets spreadsheet programs recognise the encoding, so it belongs at
    // the very start of the output only.
    return QByteArray("\xEF\xBB\xBF") +
           line({QStringLiteral("Date et heure"), QStringLiteral("Temps (ms)"),
                 QStringLiteral("Sens"), QStringLiteral("Octets"),
                 QStringLiteral("Signification")});
}

QByteArray row(const TrafficRecorder &recorder, std::uint64_t number)
{
    const TrafficEntry &entry = recorder.at(number);
    return line({isoTime(recorder.wallTime(entry)), QString::number(entry.time),
                 wording::direction(entry), wording::bytes(entry),
                 wording::meaning(entry, recorder.note(number))});
}

// Quotes only a text that would break the line apart: a;"b" becomes "a;""b""", while plain text is
// returned unchanged.
QString field(const QString &text)
{
    if (!text.contains(Separator) && !text.contains(u'"') && !text.contains(u'\n') &&
        !text.contains(u'\r'))
        return text;
    QString quoted = text;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString isoTime(std::int64_t msSinceEpoch)
{
    // At line rate hundreds of rows share a second: the date, the time zone
    // and the offset are worked out once for each.
    thread_local std::int64_t cachedSecond = std::numeric_limits<std::int64_t>::min();
    thread_local QString date;
    thread_local QString offset;
    // Keeps the milliseconds in 0 to 999 before the epoch as well: -1 gives 999, and the second is
    // then (-1 - 999) / 1000 = -1.
    const std::int64_t ms = ((msSinceEpoch % 1000) + 1000) % 1000;
    const std::int64_t second = (msSinceEpoch - ms) / 1000;
    if (second != cachedSecond) {
        const QDateTime local = QDateTime::fromSecsSinceEpoch(second);
        date = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        const int minutes = local.offsetFromUtc() / 60;
        // The sign is written apart from the hours, which would lose it for offsets under an hour:
        // -30 minutes gives 0 hours, yet must read -00:30.
        offset = QStringLiteral("%1%2:%3")
                     .arg(QChar(minutes < 0 ? u'-' : u'+'))
                     .arg(std::abs(minutes) / 60, 2, 10, QLatin1Char('0'))
                     .arg(std::abs(minutes) % 60, 2, 10, QLatin1Char('0'));
        cachedSecond = second;
    }
    return date + u'.' + QStringLiteral("%1").arg(ms, 3, 10, QLatin1Char('0')) + offset;
}

} // namespace orvix9::csv
