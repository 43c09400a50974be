#pragma once

#include <QColor>
#include <QFont>
#include <QRect>

class QWidget;

// Positions and sizes are written in twentieths of a point (1/1440 inch), the
// unit the layout was drawn in: 15 of them make one pixel at 96 dpi.
namespace orvix9::look {

constexpr int px(int twips) { return (twips + 7) / 15; }

constexpr QRect twips(int left, int top, int width, int height)
{
    return {px(left), px(top), px(width), px(height)};
}

inline const QColor WindowBackground{150, 147, 253};
inline const QColor FrameBackground{197, 207, 237};

// The program's style, set before any window is made: Fusion paints the
// palette's colours as given on every platform.
void useStyle();

// Qt's own texts (the file dialog, "replace it?", Yes and No) in French, as
// the rest of the program is, whatever the system's language; false when
// Qt's translations are not installed, and they stay in English.
bool useFrenchQtTexts();

QFont arial(qreal pointSize, bool bold = false);

// Paints the widget's background in the given colour, and the buttons too.
void setBackground(QWidget *widget, const QColor &colour);

// Places a widget at its laid-out position. Where the platform's font makes a
// text larger than its laid-out box, the box grows to the right and down, so
// that no text is ever cut.
void placeWhole(QWidget *widget, const QRect &rect);

// The control that has the focus shows it from the moment the window is
// shown, not only once Tab has been pressed.
void showFocusAtOnce(QWidget *window);

} // namespace orvix9::look
