#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace orvix9 {

// A warning over the given window, titled as the control panel. It does not
// block: the program keeps running while it is on the screen, and onClosed
// runs once the user has closed it.
void showWarning(QWidget *parent, const QString &text, std::function<void()> onClosed);

} // namespace orvix9
