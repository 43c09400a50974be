#pragma once

class QWidget;

namespace orvix9 {

// "À propos": the program's version, the Qt it runs on and the licences, in a
// box of its own over `parent`. A second call brings the open box forward.
void showAbout(QWidget *parent);

} // namespace orvix9
