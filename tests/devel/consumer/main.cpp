// Built, never run: every installed header compiles, and the program links
// from the installed libraries and the Qt they ask for.
#include "everyheader.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    orvix9::Application program;
    return program.run();
}
