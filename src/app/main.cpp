/*
 * Answers --help and --version before any QApplication exists; otherwise sets the style and French
 * texts, then runs the program.
 */
#include "app/application.h"
#include "app/commandline.h"
#include "ui/look.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    if (const std::optional<int> answered = orvix9::answerHelpOrVersion(argc, argv))
        return *answered;
    QApplication app(argc, argv);
    orvix9::look::useStyle();
    orvix9::look::useFrenchQtTexts();
    orvix9::Application program;
    return program.run();
}
