#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QTest>

// Finding and clicking the program's controls as a user would.
namespace gui {

inline QWidget *window(const char *objectName)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String(objectName))
            return w;
    }
    return nullptr;
}

template<typename T = QWidget> T *control(const char *windowName, const QString &objectName)
{
    QWidget *w = window(windowName);
    return w ? w->findChild<T *>(objectName) : nullptr;
}

// Check boxes and option buttons react only on their indicator and text: the
// middle of a wide widget may miss both.
inline QPoint clickPoint(QAbstractButton *button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    if (qobject_cast<QCheckBox *>(button))
        return button->style()
            ->subElementRect(QStyle::SE_CheckBoxClickRect, &option, button)
            .center();
    if (qobject_cast<QRadioButton *>(button))
        return button->style()
            ->subElementRect(QStyle::SE_RadioButtonClickRect, &option, button)
            .center();
    return button->rect().center();
}

inline void click(QAbstractButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, clickPoint(button));
}

inline void doubleClick(QAbstractButton *button)
{
    // QTest sends only the double-click event; a real one comes after a click.
    click(button);
    QTest::mouseDClick(button, Qt::LeftButton, {}, clickPoint(button));
}

// The widget that Tab leads to, whether or not it is enabled right now.
inline QWidget *nextInTabOrder(QWidget *widget)
{
    QWidget *next = widget->nextInFocusChain();
    while (next != widget && !(next->focusPolicy() & Qt::TabFocus))
        next = next->nextInFocusChain();
    return next;
}

inline QColor textColour(const QLabel *label)
{
    return label->palette().color(QPalette::WindowText);
}

// The eight indicators of the panel: "R" red, "b" black, "." still in the
// default text colour (which may itself be black).
inline QByteArray indicators()
{
    QByteArray text;
    for (int k = 1; k <= 8; ++k) {
        const auto *label = control<QLabel>("frmMain", QStringLiteral("Label_Start_In%1").arg(k));
        const QPalette palette = label->palette();
        const QColor c = palette.color(QPalette::WindowText);
        if (!palette.isBrushSet(QPalette::Active, QPalette::WindowText))
            text += '.';
        else
            text += c == QColor(255, 0, 0) ? 'R' : c == QColor(0, 0, 0) ? 'b' : '?';
    }
    return text;
}

} // namespace gui
