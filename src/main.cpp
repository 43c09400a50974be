/*
 * Builds the Qt application first, then runs the program within its lifetime.
 */
#include "app/application.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    orvix9::Application program;
    return program.run();
}
