#pragma once

#include <QAccessible>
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

// The outline of the control that has the keyboard's focus: dark enough to
// stand out from the frames' and the buttons' light blue, where Fusion's own
// light one hardly shows.
inline const QColor FocusOutline{0, 0, 160};

// The program's style, set before any window is made: Fusion paints the
// palette's colours as given on every platform; only its focus outline is
// drawn in FocusOutline, so that nothing changes while no control has the
// focus.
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

// How assistive technology presents the widget: a window that is a plain
// widget would otherwise be a mere "client" area (AT-SPI's "filler"), and a
// frame with no caption no group at all.
void setAccessibleRole(QWidget *widget, QAccessible::Role role);

// The control that has the focus shows it from the moment the window is
// shown, not only once Tab has been pressed.
void showFocusAtOnce(QWidget *window);

} // namespace orvix9::look
