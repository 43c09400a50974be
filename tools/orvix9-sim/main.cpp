#include "simulator.h"

#include "line/capturefile.h"
#include "wording/capturetexts.h"
#include "wording/filetexts.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace orvix9::sim;

namespace {

constexpr char Help[] = R"help(Usage: orvix9-sim [--no-stdin] [--no-loopback]
                  [--stuck-input K] [--swap-inputs J,K]
                  [--replay CAPTURE.csv [--speed X]]

Unit 0 of a simulated ORVIX 9 on a pseudo-terminal. The first line of output is
the terminal's path (ORVIX9_COM1=<path> orvix9-panel); then "rx <frame>" for
each frame from the panel, "tx <frame> (why)" for each sent, "# ..." when the
panel opens or closes the line. Output frames for unit 0 come back as the
status frame with the same mask (the loopback).

  --no-stdin       read no commands, run until a signal (for the background)
  --no-loopback    start with the loopback off (flags take no "=value")
  --stuck-input K  input K (1 to 8) is never active, whatever is wired to it
  --swap-inputs J,K  the wires of inputs J and K are crossed: output J lights
                   input K and output K input J
The two faults apply to every status frame the device sends (loopback and
"status" alike), the swap first; "raw" bytes go out as they are.

  --replay CAPTURE.csv  play back a frame monitor capture (its CSV file): the
                   bytes received, dropped ones included, in order and at the
                   captured times, from each time a program opens the line;
                   the loopback starts off
  --speed X        replay X times as fast (default 1); 0: as fast as the line
                   takes them. Bytes dropped on a quiet line keep a quiet line
                   after them, so that the panel drops them again.

Commands on standard input, one a line, '#' starting a comment:
  status MASK      send 01 MASK 69; MASK in hex, bit 0 for input 1
  request          send 00 00 69, which the panel answers with its outputs
  raw HEX...       send these bytes: "raw 01 05", "raw 0105"
  pause MS         wait MS milliseconds before the next command
  loopback on|off  turn the loopback on or off
  quit             end now

A pause holds at most 1000 commands waiting; the rest stay unread until it
ends. The end of standard input ends it once the commands before it are done;
SIGINT, SIGTERM and SIGHUP end it at once, with status 0. A bad command, or a
line of more than 1000 characters, is reported on standard error and skipped.
)help";

// Files take the lowest free descriptor: with standard input closed the
// pseudo-terminal would be read as commands, with standard output closed the
// log would go onto the line. Done before anything else opens a file.
bool openStandardDescriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0 && ::open("/dev/null", O_RDWR) != fd)
            return false;
    }
    return true;
}

// Nothing is left to tidy: every line of output is flushed as it is written,
// and the exit closes the master, which hangs the line up as unplugging the
// device would. _exit() is safe in a signal handler.
void endNow(int) { ::_exit(0); }

} // namespace

int main(int argc, char *argv[])
{
    if (!openStandardDescriptors())
        return 1;
    struct sigaction action = {};
    action.sa_handler = endNow;
    for (const int number : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(number, &action, nullptr);
    // Output to a reader that has gone (a pipe into "head -1") is nobody's
    // loss; it must not end the device under the panel.
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    bool readStdin = true;
    bool loopback = true;
    QString replayPath;
    QString speedText;
    InputFaults faults;
    for (int i = 0; i < arguments.size(); ++i) {
        QString argument = arguments[i];
        QString value;
        bool valueGiven = false;
        // "--stuck-input 3" and "--stuck-input=3" alike.
        if (argument.startsWith(QLatin1String("--")) && argument.contains(u'=')) {
            value = argument.section(u'=', 1);
            argument = argument.section(u'=', 0, 0);
            valueGiven = true;
        } else if ((argument == QLatin1String("--stuck-input") ||
                    argument == QLatin1String("--swap-inputs") ||
                    argument == QLatin1String("--replay") ||
                    argument == QLatin1String("--speed")) &&
                   i + 1 < arguments.size()) {
            value = arguments[++i];
        }
        // "--no-loopback=no" reads as turning the loopback on: a flag takes
        // no value, rather than one that is ignored.
        if ((argument == QLatin1String("--no-stdin") || argument == QLatin1String("--no-loopback") ||
             argument == QLatin1String("--help")) &&
            valueGiven) {
            std::fprintf(stderr, "orvix9-sim: %s takes no value; see orvix9-sim --help\n",
                         qPrintable(argument));
            return 2;
        }
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            std::fputs(Help, stdout);
            return 0;
        }
        QString error;
        if (argument == QLatin1String("--no-stdin")) {
            readStdin = false;
        } else if (argument == QLatin1String("--no-loopback")) {
            loopback = false;
        } else if (argument == QLatin1String("--stuck-input")) {
            if (!faults.setStuck(value, &error)) {
                std::fprintf(stderr, "orvix9-sim: --stuck-input: %s\n", qPrintable(error));
                return 2;
            }
        } else if (argument == QLatin1String("--replay")) {
            replayPath = value;
        } else if (argument == QLatin1String("--speed")) {
            speedText = value;
        } else if (argument == QLatin1String("--swap-inputs")) {
            if (!faults.setSwap(value, &error)) {
                std::fprintf(stderr, "orvix9-sim: --swap-inputs: %s\n", qPrintable(error));
                return 2;
            }
        } else {
            std::fprintf(stderr, "orvix9-sim: unknown argument \"%s\"; see orvix9-sim --help\n",
                         qPrintable(arguments[i]));
            return 2;
        }
    }

    QList<orvix9::CapturedBytes> replay;
    double speed = 1;
    if (!speedText.isEmpty()) {
        bool ok = false;
        speed = speedText.toDouble(&ok);
        if (replayPath.isEmpty()) {
            std::fprintf(stderr, "orvix9-sim: --speed goes with --replay\n");
            return 2;
        }
        if (!ok || !std::isfinite(speed) || speed < 0) {
            std::fprintf(stderr, "orvix9-sim: --speed: \"%s\" is not a speed (0, 1, 2.5...)\n",
                         qPrintable(speedText));
            return 2;
        }
    }
    if (!replayPath.isEmpty()) {
        QFile file(replayPath);
        QString error;
        if (!file.open(QIODevice::ReadOnly))
            error = orvix9::wording::fileCause(errno, file.errorString());
        else if (!orvix9::readCapture(file.readAll(), &replay, &error))
            error = error.isEmpty() ? file.errorString() : error;
        if (!error.isEmpty()) {
            std::fprintf(stderr, "orvix9-sim: %s\n",
                         qPrintable(orvix9::wording::cannotReplay(replayPath, error)));
            return 2;
        }
        loopback = false;
    }

    Simulator simulator(loopback, faults);
    QString error;
    if (!simulator.open(&error)) {
        std::fprintf(stderr, "orvix9-sim: cannot make a pseudo-terminal: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("%s\n", qPrintable(simulator.path()));
    std::fflush(stdout);

    if (!replayPath.isEmpty())
        simulator.setReplay(std::move(replay), speed);
    QObject::connect(&simulator, &Simulator::finished, &app, &QCoreApplication::quit);
    if (readStdin)
        simulator.readCommands();
    return QCoreApplication::exec();
}
