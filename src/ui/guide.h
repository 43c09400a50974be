#pragma once

#include <QString>

class QWidget;

namespace orvix9 {

// The user's guide, index.html, where this program's installation keeps it:
// under share/doc/orvix9-panel/guide beside bin/ (a Debian install), beside
// the program (the Windows folder), or in the build tree the program was
// built in. Empty when there is none.
QString guidePath();

// Opens the guide in the system's browser; says so over `parent` when it
// cannot.
void openGuide(QWidget *parent);

} // namespace orvix9
