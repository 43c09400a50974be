// The yardstick for the panel's peak memory: the least a Qt Widgets program
// can be, one empty window on the screen for a moment.
//
// It prints its own peak resident size (VmHWM, KiB) on exit. Its ru_maxrss as
// seen by the parent would not do: Linux carries the spawner's peak across
// exec, so a child of the benchmark would report the benchmark's own peak.

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char *argv[])
{
    int exitCode = 0;
    {
        QApplication app(argc, argv);
        QWidget window;
        window.show();
        QTimer::singleShot(500, &app, &QCoreApplication::quit);
        exitCode = app.exec();
    }
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:"))
            std::printf("%ld\n", std::stol(line.substr(6)));
    }
    return exitCode;
}
