#include "ui/look.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QPalette>
#include <QTranslator>
#include <QWidget>

namespace orvix9::look {

void useStyle() { QApplication::setStyle(QStringLiteral("Fusion")); }

bool useFrenchQtTexts()
{
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_fr"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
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

} // namespace orvix9::look
