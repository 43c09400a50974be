#pragma once

#include <QString>

#include <optional>

// What the control panel says of its boxes and indicators beyond their
// captions: which output and which input each one is, and whether the device
// is heard. The captions stay the device's own signal names; these words go
// to tooltips, to screen readers and to the panel's opt-in view of the line.
namespace orvix9::wording {

// Output k (1 to 8) and the input it lights on a loopback fixture, where
// output n is wired to input n: "Sortie 6 : …".
QString outputDescription(int k);
// What the "None" box changes in the frame sent, and what it leaves alone.
QString noneDescription();
// Input k (1 to 8), and how old the device's last status is; none before
// the first status frame.
QString inputToolTip(int k, std::optional<qint64> statusAgeMs);

// A span of time as a person reads it: "0,4 s", "12 s", "3 min 05 s".
QString age(qint64 ms);

// The opt-in view of the line, one sentence each.
// No frame has come since the port opened, and it opened only just.
QString linkWaiting();
// Frames come.
QString linkAnswering();
// Nothing has come for `silentMs`, or nothing at all since the port opened
// that long ago.
QString linkSilent(qint64 silentMs);
// The last frame of any kind; none yet.
QString lastFrame(std::optional<qint64> ageMs);
// The inputs: unknown until the first status frame, then how old it is.
QString inputsState(std::optional<qint64> statusAgeMs);

} // namespace orvix9::wording
