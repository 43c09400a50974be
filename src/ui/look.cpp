#include "ui/look.h"

#include <QApplication>
#include <QEvent>
#include <QPalette>
#include <QWidget>

namespace orvix9::look {

void useStyle() { QApplication::setStyle(QStringLiteral("Fusion")); }

QFont arial(qreal pointSize, bool bold)
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

void setBackground(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    palette.setColor(QPalette::Button, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

void placeWhole(QWidget *widget, const QRect &rect)
{
    const QSize hint = widget->sizeHint();
    widget->setGeometry(rect.x(), rect.y(), std::max(rect.width(), hint.width()),
                        std::max(rect.height(), hint.height()));
}

namespace {

// Qt draws the focus only after a focus change made with the keyboard, and
// forgets it on any other; the window is told it had one each time it comes
// up.
class FocusShown : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate)
            static_cast<QWidget *>(watched)->setAttribute(Qt::WA_KeyboardFocusChange);
        return false;
    }
};

} // namespace

void showFocusAtOnce(QWidget *window) { window->installEventFilter(new FocusShown(window)); }

} // namespace orvix9::look
