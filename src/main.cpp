#include "app/application.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Fusion paints the palette's colours on every platform.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication app(argc, argv);
    orvix9::Application program;
    return program.run();
}
