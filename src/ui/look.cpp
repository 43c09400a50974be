#include "ui/look.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleOption>
#include <QTranslator>
#include <QVariant>
#include <QWidget>

namespace orvix9::look {

namespace {

// Fusion, with the focus outline of buttons, option buttons and check boxes
// drawn solid in FocusOutline. Fusion draws it only after a focus change made
// with the keyboard, and so does this.
class FocusStyle : public QProxyStyle
{
public:
    FocusStyle() : QProxyStyle(QStringLiteral("Fusion")) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (element != PE_FrameFocusRect) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        if (!(option->state & State_KeyboardFocusChange))
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        // One pixel wide at 1x, whole device pixels at any scale: no blur
        // that would fade its contrast.
        QPen pen(FocusOutline);
        pen.setWidth(1);
        pen.setCosmetic(false);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        painter->restore();
    }

    // Fusion shows a button's focus in the colour of its frame alone; the
    // outline goes inside it, where the caption's focus frame would be.
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        QProxyStyle::drawControl(element, option, painter, widget);
        if (element != CE_PushButton || !(option->state & State_HasFocus))
            return;
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(*option);
        focus.rect = subElementRect(SE_PushButtonFocusRect, option, widget);
        drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
    }
};

const char RoleProperty[] = "orvix9AccessibleRole";

QAccessibleInterface *roleFromProperty(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return nullptr;
    const QVariant role = widget->property(RoleProperty);
    if (!role.isValid())
        return nullptr;
    return new QAccessibleWidget(widget, static_cast<QAccessible::Role>(role.toInt()));
}

} // namespace

void useStyle() { QApplication::setStyle(new FocusStyle); }

void setAccessibleRole(QWidget *widget, QAccessible::Role role)
{
    // Installed once: Qt keeps a factory only once however often it is given.
    QAccessible::installFactory(roleFromProperty);
    widget->setProperty(RoleProperty, static_cast<int>(role));
}

bool useFrenchQtTexts()
{
    // From Qt's own translations, or from a "translations" folder beside the
    // program, where the Windows folder carries them.
    auto *translator = new QTranslator(QCoreApplication::instance());
    for (const QString &folder :
         {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
          QCoreApplication::applicationDirPath() + QStringLiteral("/translations")}) {
        if (translator->load(QStringLiteral("qtbase_fr"), folder))
            return QCoreApplication::installTranslator(translator);
    }
    delete translator;
    return false;
}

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

// Qt draws the focus only after a focus change made with the keyboard; the
// window is told that it had one each time it comes up or back.
class FocusShown : public QObject
{
public:
    explicit FocusShown(QWidget *window) : QObject(window), m_window(window) {}

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate)
            m_window->setAttribute(Qt::WA_KeyboardFocusChange);
        return false;
    }

private:
    QWidget *m_window;
};

} // namespace

void showFocusAtOnce(QWidget *window) { window->installEventFilter(new FocusShown(window)); }

} // namespace orvix9::look
