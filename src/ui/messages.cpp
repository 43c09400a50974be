/*
 * Shows a warning without blocking: the box deletes itself when closed, and its finished signal,
 * however it was closed, runs the callback if one was given.
 */
#include "ui/messages.h"

#include "ui/mainwindow.h"

#include <QMessageBox>

namespace orvix9 {

void showWarning(QWidget *parent, const QString &text, std::function<void()> onClosed)
{
    auto *box =
        new QMessageBox(QMessageBox::Warning, MainWindow::Title, text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, box, [onClosed = std::move(onClosed)] {
        if (onClosed)
            onClosed();
    });
    box->open();
}

} // namespace orvix9
