#pragma once

#include "protocol/frame.h"
#include "protocol/traffic.h"
#include "protocol/trafficclassifier.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>

namespace orvix9 {
struct TrafficEntry;
}

// The frame monitor's words for what crossed the line, in French.
namespace orvix9::wording {

// What a frame from the device means to the panel: "état unité 0 : entrées 1, 3",
// "demande unité 0", "trame sans signification : fonction 5".
QString received(const frame::Bytes &bytes);
// What a frame the panel sent tells the device: "sorties unité 0 : 2, 6, None".
QString sent(const frame::Bytes &bytes);
// "2 octets perdus : …", with the reason.
QString dropped(int count, DropReason reason);
// "01 05 69"
QString hex(const frame::Bytes &bytes);

// An entry's cells, as the monitor shows them and its CSV files keep them.
// "reçue", "envoyée"; nothing for what is not a frame.
QString direction(const TrafficEntry &entry);
// A frame's bytes, or the bytes dropped, in hex.
QString bytes(const TrafficEntry &entry);
// What the entry means; note is the recorder's note for a port entry.
QString meaning(const TrafficEntry &entry, const std::string &note);
// The titles of the monitor's five columns, as its table shows them and its
// CSV files head them: the first is "Heure" on the screen, "Date et heure" in
// a file, where the date is kept too.
QStringList columnTitles(bool withDate);
// A file's sixth and last column, after those five: the date and time again,
// as a French spreadsheet reads them. Files saved before it was there have
// the five alone.
QString spreadsheetDateTitle();
// What makes a row an anomaly, added to its meaning where the meaning does
// not say it already: " — sans réponse dans les 100 ms", " — après 1,250 s
// sans trame reçue" (gapMs: the silence before the row).
QString anomalyNote(Anomaly anomaly, std::int64_t gapMs);
// An anomaly's kind in a few words: "demande sans réponse".
QString anomalyName(Anomaly anomaly);
// "9600 bauds 8N1", from the settings the port applies.
QString lineSettings();
// The local time of day, to the millisecond: "14:03:07.250".
QString clockTime(std::int64_t msSinceEpoch);

} // namespace orvix9::wording
