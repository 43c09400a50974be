#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace orvix9 {

class TrafficRecorder;

// What the frame monitor's search looks for in the traffic: bytes in hex
// ("01 05", "0105") wherever they stand in a frame or among dropped bytes, or
// words as they stand in the row's direction and meaning ("sans réponse",
// "etat unite 1" for "état unité 1": neither case, accents nor the kind or
// number of spaces count). A query of hex bytes also finds rows whose words
// hold it.
class TrafficSearch
{
public:
    explicit TrafficSearch(const QString &query);

    bool isEmpty() const { return m_text.isEmpty(); }
    // Whether a held entry matches; `extra` is any words the row shows
    // besides its meaning.
    bool matches(const TrafficRecorder &recorder, std::uint64_t number,
                 const QString &extra = {}) const;

    // Text as the search compares it: lower case, without accents, every
    // kind of space a plain one.
    static QString folded(const QString &text);

private:
    QByteArray m_bytes;
    QString m_text;
};

// A time of day as the user types it ("14:03", "14:03:07", "14:03:07,250",
// "14h03"), in milliseconds since midnight; none when it is not one.
std::optional<int> parseTimeOfDay(const QString &text);
// The moment a time of day names within a capture that runs from `first` to
// `last` (ms since the epoch): that time on the first day of the capture
// that has it, when the capture runs past midnight; or, when the capture has
// it on none, the one nearest to the capture.
std::int64_t momentOf(int msOfDay, std::int64_t first, std::int64_t last);

} // namespace orvix9
