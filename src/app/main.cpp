#include "app/application.h"
#include "ui/look.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    orvix9::look::useStyle();
    orvix9::look::useFrenchQtTexts();
    orvix9::Application program;
    return program.run();
}
