// How long orvix9-test takes over the loopback example against the simulator,
// set beside the time a 9600-baud line needs for the frames it exchanged.
// A pseudo-terminal carries bytes at no line rate at all, so the run's time
// is the program's own: start-up, port, framing and judging.

#include "support/simulatorprocess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Ten bits a byte (start, eight data, stop), three bytes a frame.
constexpr double FrameSeconds = 3 * 10 / 9600.0;

struct Run
{
    double wallSeconds = 0;
    // From the port's opening to its close, as the program reports it.
    double sequenceSeconds = 0;
    int frames = 0;
    int exitCode = -1;
};

Run runOnce(const QString &port, const QString &csv, const QString &history)
{
    Run run;
    QProcess test;
    QElapsedTimer clock;
    clock.start();
    test.start(QStringLiteral(ORVIX9_TEST_EXECUTABLE),
               {"--port", port, "--csv", csv, "--history", history,
                QStringLiteral(ORVIX9_SOURCE_DIR "/examples/loopback.json")});
    if (!test.waitForFinished(60000))
        return run;
    run.wallSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    run.exitCode = test.exitCode();
    // "36 étapes : 36 réussies, 0 échouées, en 0,063 s"
    const QString output = QString::fromUtf8(test.readAllStandardOutput());
    const qsizetype at = output.lastIndexOf(QStringLiteral(", en "));
    if (at >= 0)
        run.sequenceSeconds = output.mid(at + 5).section(u' ', 0, 0).replace(u',', u'.').toDouble();
    QFile file(csv);
    if (file.open(QIODevice::ReadOnly)) {
        // Header first; every other line a frame (the run drops no bytes).
        run.frames = static_cast<int>(file.readAll().count("\r\n")) - 1;
    }
    return run;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int rounds = 7;
    QTemporaryDir dir;
    SimulatorProcess simulator({"--no-stdin"});
    if (!dir.isValid() || !simulator.start()) {
        std::fprintf(stderr, "orvix9_bench_productiontest: no simulator\n");
        return 1;
    }
    std::vector<double> ratios;
    std::vector<double> sequenceRatios;
    int frames = 0;
    for (int i = 0; i < rounds; ++i) {
        // The station's history in the benchmark's folder, kept as a run keeps it.
        const Run run = runOnce(simulator.path(), dir.filePath(QStringLiteral("frames.csv")),
                                dir.filePath(QStringLiteral("historique.sqlite")));
        if (run.exitCode != 0 || run.frames <= 0) {
            std::fprintf(stderr, "orvix9_bench_productiontest: run %d failed (exit %d)\n", i + 1,
                         run.exitCode);
            return 1;
        }
        frames = run.frames;
        ratios.push_back(run.wallSeconds / (run.frames * FrameSeconds));
        sequenceRatios.push_back(run.sequenceSeconds / (run.frames * FrameSeconds));
    }
    std::printf("| %-42s | %-22s | %-26s | %-6s |\n", "Production test, loopback example", "", "",
                "");
    std::printf("| %-42s | %-22d | %-26s | %-6s |\n", "  frames exchanged", frames, "-", "");
    std::printf("| %-42s | %-22.3f | %-26s | %-6s |\n", "  line time at 9600 baud, s",
                frames * FrameSeconds, "-", "");
    const auto row = [](const char *measure, std::vector<double> values) {
        std::sort(values.begin(), values.end());
        const double median = values[values.size() / 2];
        char figure[64];
        std::snprintf(figure, sizeof figure, "%.2f x (%.2f-%.2f)", median, values.front(),
                      values.back());
        std::printf("| %-42s | %-22s | %-26s | %-6s |\n", measure, figure, "< 2 x line time",
                    median < 2 ? "met" : "missed");
    };
    row("  sequence run / line time, median of 7", sequenceRatios);
    row("  whole process / line time, with start-up", ratios);
    return 0;
}
