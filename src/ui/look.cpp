#include "ui/look.h"

#include <QApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QPalette>
#include <QTranslator>
#include <QWidget>

namespace orvix9::look {

void useStyle() { QApplication::setStyle(QStringLiteral("Fusion")); }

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
