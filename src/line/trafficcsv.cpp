#include "line/trafficcsv.h"

#include "protocol/trafficrecorder.h"
#include "wording/trafficwording.h"

#include <QDateTime>
#include <QHash>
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
    return QByteArray("\xEF\xBB\xBF") +
           line(wording::columnTitles(true) << wording::spreadsheetDateTitle());
}

QByteArray row(const TrafficRecorder &recorder, std::uint64_t number)
{
    // Recording to a file makes a row of every entry as it comes: a frame's
    // cells depend on its bytes and direction alone, and at line rate the
    // same few frames come again and again, so their cells are made once.
    thread_local QHash<std::uint32_t, QByteArray> frames;
    const TrafficEntry &entry = recorder.at(number);
    QByteArray line = isoTime(recorder.wallTime(entry)).toLatin1();
    line += Separator.toLatin1();
    line += QByteArray::number(static_cast<qlonglong>(entry.time));
    line += Separator.toLatin1();
    if (entry.isFrame()) {
        const std::uint32_t key = static_cast<std::uint32_t>(entry.kind) << 24 |
                                  std::uint32_t{entry.bytes[0]} << 16 |
                                  std::uint32_t{entry.bytes[1]} << 8 | entry.bytes[2];
        auto cells = frames.constFind(key);
        if (cells == frames.constEnd()) {
            // Bounded: a line of noise could bring sixteen million of them.
            if (frames.size() >= 4096)
                frames.clear();
            cells = frames.insert(key, QString(field(wording::direction(entry)) + Separator +
                                               field(wording::bytes(entry)) + Separator +
                                               field(wording::meaning(entry, {})))
                                           .toUtf8());
        }
        line += *cells;
    } else {
        line += (field(wording::direction(entry)) + Separator + field(wording::bytes(entry)) +
                 Separator + field(wording::meaning(entry, recorder.note(number))))
                    .toUtf8();
    }
    line += Separator.toLatin1();
    line += spreadsheetTime(recorder.wallTime(entry)).toLatin1();
    return line + "\r\n";
}

QString field(const QString &text)
{
    if (!text.contains(Separator) && !text.contains(u'"') && !text.contains(u'\n') &&
        !text.contains(u'\r'))
        return text;
    QString quoted = text;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString spreadsheetTime(std::int64_t msSinceEpoch)
{
    // Hundreds of rows a second share it.
    thread_local std::int64_t cachedSecond = std::numeric_limits<std::int64_t>::min();
    thread_local QString text;
    const std::int64_t ms = ((msSinceEpoch % 1000) + 1000) % 1000;
    const std::int64_t second = (msSinceEpoch - ms) / 1000;
    if (second != cachedSecond) {
        text = QDateTime::fromSecsSinceEpoch(second).toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
        cachedSecond = second;
    }
    return text;
}

QString isoTime(std::int64_t msSinceEpoch)
{
    // At line rate hundreds of rows share a second: the date, the time zone
    // and the offset are worked out once for each.
    thread_local std::int64_t cachedSecond = std::numeric_limits<std::int64_t>::min();
    thread_local QString date;
    thread_local QString offset;
    const std::int64_t ms = ((msSinceEpoch % 1000) + 1000) % 1000;
    const std::int64_t second = (msSinceEpoch - ms) / 1000;
    if (second != cachedSecond) {
        const QDateTime local = QDateTime::fromSecsSinceEpoch(second);
        date = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        const int minutes = local.offsetFromUtc() / 60;
        offset = QStringLiteral("%1%2:%3")
                     .arg(QChar(minutes < 0 ? u'-' : u'+'))
                     .arg(std::abs(minutes) / 60, 2, 10, QLatin1Char('0'))
                     .arg(std::abs(minutes) % 60, 2, 10, QLatin1Char('0'));
        cachedSecond = second;
    }
    QString text;
    text.reserve(date.size() + 4 + offset.size());
    text += date;
    text += u'.';
    for (const std::int64_t unit : {100, 10, 1})
        text += QChar(static_cast<char16_t>(u'0' + ms / unit % 10));
    text += offset;
    return text;
}

} // namespace orvix9::csv
