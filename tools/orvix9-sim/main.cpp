/*
 * Starts the simulated device from the command line. It sees to the standard descriptors and the
 * signals first, then reads the options, loads a capture if one is to be replayed, opens the
 * pseudo-terminal and prints its path. Only then are the replay and the commands handed to the
 * Simulator, and the event loop runs until it reports that it has finished. Exit code 2 means a
 * wrong option or an unreadable capture, 1 that the descriptors or the terminal could not be had.
 */
#include "simulator.h"

#include "line/capturefile.h"
#include "wording/capturetexts.h"
#include "wording/commandline.h"
#include "wording/commandlinetexts.h"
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

constexpr char Help[] = R"help(Utilisation : orvix9-sim [--no-stdin] [--no-loopback]
                      [--stuck-input K] [--swap-inputs J,K]
                      [--replay CAPTURE.csv [--speed X]]

L'unité 0 d'un ORVIX 9 simulé, sur un pseudo-terminal. La première ligne écrite
est le chemin du terminal (ORVIX9_COM1=<chemin> orvix9-panel) ; puis « rx <trame> »
pour chaque trame venue du panneau, « tx <trame> (raison) » pour chaque trame
envoyée, « # ... » quand le panneau ouvre ou ferme la ligne. Les trames de sorties
de l'unité 0 reviennent en trame d'état avec le même masque (le rebouclage).

Options :
  -h, --help       affiche cette aide
  -v, --version    affiche la version du programme
  --no-stdin       ne lit aucune commande, tourne jusqu'à un signal (en arrière-plan)
  --no-loopback    démarre sans le rebouclage (une option seule ne prend pas
                   de « =valeur »)
  --stuck-input K  l'entrée K (de 1 à 8) n'est jamais active, quoi qu'on y branche
  --swap-inputs J,K  les fils des entrées J et K sont croisés : la sortie J
                   allume l'entrée K et la sortie K l'entrée J
Les deux défauts s'appliquent à toutes les trames d'état de l'appareil (rebouclage
et « status » de même), le croisement d'abord ; les octets de « raw » partent tels
quels.

  --replay CAPTURE.csv  rejoue une capture du moniteur de trames (son fichier
                   CSV) : les octets reçus, perdus compris, dans l'ordre et aux
                   temps capturés, chaque fois qu'un programme ouvre la ligne ;
                   le rebouclage démarre arrêté
  --speed X        rejoue X fois plus vite (1 par défaut) ; 0 : aussi vite que
                   la ligne les prend. Des octets perdus sur une ligne muette
                   restent suivis d'une seconde de ligne muette au moins, pour
                   que le panneau les perde encore.

Commandes sur l'entrée standard, une par ligne, « # » commençant un commentaire :
  status MASQUE    envoie 01 MASQUE 69 ; MASQUE en hexadécimal, bit 0 pour
                   l'entrée 1
  request          envoie 00 00 69, auquel le panneau répond par ses sorties
  raw HEX...       envoie ces octets : « raw 01 05 », « raw 0105 »
  pause MS         attend MS millisecondes avant la commande suivante
  loopback on|off  met le rebouclage en marche ou l'arrête
  quit             s'arrête tout de suite

Pendant une pause, 1000 commandes au plus attendent ; les autres restent non lues
jusqu'à sa fin. La fin de l'entrée standard arrête le simulateur une fois faites
les commandes d'avant ; SIGINT, SIGTERM et SIGHUP l'arrêtent tout de suite, avec
le code 0. Une commande erronée, ou une ligne de plus de 1000 caractères, est
signalée sur la sortie d'erreur et sautée.
)help";

const QString Program = QStringLiteral("orvix9-sim");

void complain(const QString &text) { orvix9::wording::complain(Program, text); }

// Files take the lowest free descriptor: with standard input closed the
// pseudo-terminal would be read as commands, with standard output closed the
// log would go onto the line. Done before anything else opens a file.
bool openStandardDescriptors()
{
    // Going upward leaves no gap below fd, so a successful open() has to return fd itself; another
    // number, or -1, is a failure. O_RDWR serves standard input and the outputs alike.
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
    // Standard error may be the descriptor that is missing, so the exit code alone tells of the
    // failure.
    if (!openStandardDescriptors())
        return 1;
    // Zeroed because sigaction() reads the mask and the flags as well as the handler.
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
            // Taken before argument is cut short. Everything after the first = belongs to the
            // value, so --replay=a=b.csv names a=b.csv.
            value = argument.section(u'=', 1);
            argument = argument.section(u'=', 0, 0);
            valueGiven = true;
        } else if ((argument == QLatin1String("--stuck-input") ||
                    argument == QLatin1String("--swap-inputs") ||
                    argument == QLatin1String("--replay") ||
                    argument == QLatin1String("--speed")) &&
                   i + 1 < arguments.size()) {
            // Takes the next argument whatever it looks like, and the loop then passes over it. An
            // option that comes last has none to take, and value stays empty.
            value = arguments[++i];
        }
        // "--no-loopback=no" reads as turning the loopback on: a flag takes
        // no value, rather than one that is ignored.
        if ((argument == QLatin1String("--no-stdin") || argument == QLatin1String("--no-loopback") ||
             argument == QLatin1String("--help") || argument == QLatin1String("--version")) &&
            valueGiven) {
            complain(orvix9::wording::seeHelp(orvix9::wording::unexpectedValue(argument), Program));
            return 2;
        }
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            // Options act in order, so a wrong one before --help ends the program with code 2
            // first.
            std::fputs(Help, stdout);
            return 0;
        }
        if (argument == QLatin1String("--version") || argument == QLatin1String("-v")) {
            std::fputs(qPrintable(orvix9::wording::versionLine(Program, QStringLiteral(ORVIX9_VERSION)) +
                                  u'\n'),
                       stdout);
            return 0;
        }
        QString error;
        if (argument == QLatin1String("--no-stdin")) {
            readStdin = false;
        } else if (argument == QLatin1String("--no-loopback")) {
            loopback = false;
        } else if (argument == QLatin1String("--stuck-input")) {
            // The setter checks the value and explains a refusal in error; the option's name is
            // put in front of it here.
            if (!faults.setStuck(value, &error)) {
                complain(QStringLiteral("--stuck-input\u00A0: ") + error);
                return 2;
            }
        } else if (argument == QLatin1String("--replay")) {
            replayPath = value;
        } else if (argument == QLatin1String("--speed")) {
            speedText = value;
        } else if (argument == QLatin1String("--swap-inputs")) {
            if (!faults.setSwap(value, &error)) {
                complain(QStringLiteral("--swap-inputs\u00A0: ") + error);
                return 2;
            }
        } else {
            // Uses arguments[i] because argument may have lost its value by now: --foo=1 is
            // reported whole.
            complain(orvix9::wording::seeHelp(orvix9::wording::unknownOption(arguments[i]), Program));
            return 2;
        }
    }

    QList<orvix9::CapturedBytes> replay;
    // The speed and the capture are checked after the loop, so that the two options can come in
    // either order.
    double speed = 1;
    if (!speedText.isEmpty()) {
        bool ok = false;
        speed = speedText.toDouble(&ok);
        if (replayPath.isEmpty()) {
            complain(orvix9::wording::seeHelp(
                QStringLiteral("--speed ne va qu'avec --replay"), Program));
            return 2;
        }
        if (!ok || !std::isfinite(speed) || speed < 0) {
            complain(QStringLiteral("--speed : « %1 » n'est pas une vitesse (0, 1, "
                                    "2.5…)")
                         .arg(speedText));
            return 2;
        }
    }
    if (!replayPath.isEmpty()) {
        QFile file(replayPath);
        // Stays empty while all goes well. A failure to open gives the system's cause,
        // readCapture() can give its own, and the file's error text fills in when it fails without
        // one.
        QString error;
        if (!file.open(QIODevice::ReadOnly))
            error = orvix9::wording::fileCause(errno, file.errorString());
        else if (!orvix9::readCapture(file.readAll(), &replay, &error) && error.isEmpty())
            error = file.errorString();
        if (!error.isEmpty()) {
            complain(orvix9::wording::cannotReplay(replayPath, error));
            return 2;
        }
        // The capture already holds the bytes that the panel is to receive; answers from the
        // loopback would mix in with them.
        loopback = false;
    }

    // Declared after app, so it is destroyed first, while the application object still exists.
    Simulator simulator(loopback, faults);
    QString error;
    if (!simulator.open(&error)) {
        complain(QStringLiteral("impossible de créer un pseudo-terminal\u00A0: ") + error);
        return 1;
    }
    std::printf("%s\n", qPrintable(simulator.path()));
    // On a pipe stdout is buffered in full, so a script waiting for the path would wait on without
    // this flush.
    std::fflush(stdout);

    if (!replayPath.isEmpty())
        simulator.setReplay(std::move(replay), speed);
    // quit() ends exec() with 0, the same code that endNow() gives on a signal.
    QObject::connect(&simulator, &Simulator::finished, &app, &QCoreApplication::quit);
    if (readStdin)
        simulator.readCommands();
    return QCoreApplication::exec();
}
