/*
 * Turns the outcome of opening, surveying or losing a port into the French sentences shown to the
 * user. The reason() taking an open result is the centre: the one taking a surveyed port settles
 * what the survey already knows and hands the rest to it, and cannotOpen() and toolTip() wrap what
 * comes back. An empty string means there is nothing to say, and toolTip() tests for it before
 * adding a line. Network address faults are worded apart by addressFault(), which reason() reaches
 * by parsing the address again. Nothing is stored between calls.
 */
#include "wording/porttexts.h"

#include "serial/networkaddress.h"
#include "serial/portdiscovery.h"

namespace orvix9::porttexts {

namespace {

// A path that the line may break around only as a whole: a word joiner on
// either side of each sign where a line could otherwise break ("/", "-").
QString unbroken(const QString &path)
{
    // "/dev/ttyS0" gets a joiner after the first slash and on both sides of the second. The ends
    // stay bare, so a line can still break before or after the whole path. The result holds
    // invisible characters and no longer equals the path: it is text to show, not a name to open.
    QString text;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const bool sign = !path[i].isLetterOrNumber();
        if (sign && i > 0)
            text += QChar(0x2060);
        text += path[i];
        if (sign && i + 1 < path.size())
            text += QChar(0x2060);
    }
    return text;
}

// The path as a shell takes it, quoted only where it must be.
QString forShell(const QString &path)
{
    // One character outside letters, digits and "/._-" is enough to quote the whole path. Inside
    // single quotes a shell takes everything literally except the quote itself, so each one
    // becomes '\'' (close, escaped quote, reopen): /tmp/it's gives '/tmp/it'\''s'.
    for (const QChar c : path) {
        if (!c.isLetterOrNumber() && !QStringLiteral("/._-").contains(c))
            return u'\'' + QString(path).replace(u'\'', QStringLiteral("'\\''")) + u'\'';
    }
    return path;
}

} // namespace

QString reason(SerialPort::OpenResult result, const QString &systemText,
               const SerialPort::LeftLock &leftLock)
{
    QString text;
    // Most cases set the opening sentence and leave the switch, so that the system's text and the
    // advice can follow it. Opened and BadAddress return at once and skip those additions. There
    // is no default, which lets a compiler warn when a new result has no sentence here.
    switch (result) {
    case SerialPort::OpenResult::Opened:
        return {};
    case SerialPort::OpenResult::NotFound:
        text = QStringLiteral("Port absent\u00A0: rien n'est branché à cet endroit");
        break;
    case SerialPort::OpenResult::NoHardware:
        text = QStringLiteral("Aucun matériel derrière ce port");
        break;
    case SerialPort::OpenResult::InUse:
        text = QStringLiteral("Port utilisé par un autre programme");
        break;
    case SerialPort::OpenResult::StaleLock:
        text = QStringLiteral("Port verrouillé par un programme qui n'existe plus");
        break;
    case SerialPort::OpenResult::AccessRefused:
        text = QStringLiteral("Accès au port refusé");
        break;
    case SerialPort::OpenResult::NotSerial:
        text = QStringLiteral("Ce n'est pas un port série");
        break;
    case SerialPort::OpenResult::OwnTerminal:
        text = QStringLiteral("Ce n'est pas un port série\u00A0: c'est le terminal du programme "
                              "lui-même, qu'il n'ouvre jamais");
        break;
    case SerialPort::OpenResult::LinkLoop:
        text = QStringLiteral("Liens symboliques en boucle\u00A0: ce chemin ne mène à aucun "
                              "appareil");
        break;
    case SerialPort::OpenResult::Failed:
        text = QStringLiteral("Port impossible à ouvrir");
        break;
    case SerialPort::OpenResult::BadAddress: {
        // The address itself came as the system's text: nothing else to add.
        NetworkAddress::Fault fault = NetworkAddress::Fault::None;
        // For this result systemText carries the address typed, not an error message. Parsing it
        // again recovers which fault it has; should none be reported, fault stays None and the
        // reason comes back empty.
        NetworkAddress::parse(systemText, &fault);
        return addressFault(fault);
    }
    case SerialPort::OpenResult::ConnectionRefused:
        text = QStringLiteral("Connexion refusée\u00A0: aucun serveur n'écoute à cette adresse");
        break;
    case SerialPort::OpenResult::NoRoute:
        text = QStringLiteral("Aucune route vers le serveur\u00A0: le réseau ou la machine est "
                           "injoignable");
        break;
    case SerialPort::OpenResult::UnknownHost:
        text = QStringLiteral("Nom de serveur inconnu");
        break;
    case SerialPort::OpenResult::TimedOut:
        text = QStringLiteral("Délai dépassé\u00A0: le serveur ne répond pas");
        break;
    case SerialPort::OpenResult::ServerClosed:
        text = QStringLiteral("Le serveur a fermé la connexion (appareil déjà utilisé par un "
                           "autre client\u00A0?)");
        break;
    case SerialPort::OpenResult::LineSettingsRefused:
        text = QStringLiteral("Le serveur refuse de régler la ligne à 9600\u00A0bauds, 8\u00A0bits, "
                           "sans parité, 1\u00A0bit de stop, sans contrôle de flux");
        break;
    case SerialPort::OpenResult::Changed:
        text = QStringLiteral("Port changé, choisissez à nouveau\u00A0: l'appareil à cet endroit "
                              "n'est plus celui qui était proposé");
        break;
    case SerialPort::OpenResult::Pending:
        text = QStringLiteral("Connexion au serveur en cours");
        break;
    }
    // The system's words go in parentheses right after the sentence, before any advice, which
    // starts on a line of its own.
    if (!systemText.isEmpty())
        text += QStringLiteral(" (%1)").arg(systemText);
    // Without a lock file name there is no command to offer, so the sentence stands alone. The
    // name appears twice: as it is for reading, then through forShell() so that a name with a
    // space remains a single argument of rm.
    if (result == SerialPort::OpenResult::StaleLock && !leftLock.file.isEmpty())
        text += QStringLiteral("\nLe fichier de verrou %1 reste du processus %2, qui n'existe "
                               "plus. Pour libérer le port, le supprimer en administrateur\u00A0: "
                               "sudo rm %3")
                    .arg(leftLock.file)
                    .arg(leftLock.pid)
                    .arg(forShell(leftLock.file));
#ifdef Q_OS_LINUX
    // The groups and the usermod command belong to Linux, so other systems get the refusal without
    // this advice.
    if (result == SerialPort::OpenResult::AccessRefused)
        text += QStringLiteral("\nSous Linux, l'accès aux ports série demande d'appartenir au "
                               "groupe «\u00A0dialout\u00A0» («\u00A0uucp\u00A0» sur certaines "
                               "distributions)\u00A0: sudo usermod -aG dialout $USER, puis se "
                               "reconnecter.");
#endif
    return text;
}

QString connecting(const QString &portLabel)
{
    return QStringLiteral("Connexion à %1 en cours\u2026").arg(portLabel);
}

QString lossReason(SerialPort::Loss loss, const QString &systemText)
{
    // Gone leaves the switch for the sentence at the end, which does not use systemText. The two
    // other kinds add it in parentheses when there is one.
    switch (loss) {
    case SerialPort::Loss::Gone:
        break;
    case SerialPort::Loss::WriteFailed:
        return systemText.isEmpty()
                   ? QStringLiteral("échec d'écriture sur le port")
                   : QStringLiteral("échec d'écriture sur le port (%1)").arg(systemText);
    case SerialPort::Loss::ConnectionLost:
        return systemText.isEmpty()
                   ? QStringLiteral("la connexion au serveur est perdue")
                   : QStringLiteral("la connexion au serveur est perdue (%1)").arg(systemText);
    }
    return QStringLiteral("l'appareil a disparu ou ne répond plus");
}

QString lineLost(const QString &lossReason)
{
    return QStringLiteral("liaison avec l'appareil perdue (%1)").arg(lossReason);
}

QString lineLostMessage(const QString &portLabel, const QString &lossReason)
{
    // lossReason is the string parameter here and hides the function of that name. Pass the bare
    // reason: lineLost() adds its own wording around it, and a text already wrapped would say it
    // twice. Both values go into one arg() call, so a percent sign in the label is not taken for a
    // marker.
    return QStringLiteral("Port %1\u00A0: %2.\n\nLe port sera proposé à nouveau dès que l'appareil "
                          "sera rebranché.")
        .arg(portLabel, lineLost(lossReason));
}

QString addressFault(NetworkAddress::Fault fault)
{
    // Each fault gives only the second half of the sentence; the shared beginning is added once
    // after the switch. None returns earlier, so a valid address yields an empty string rather
    // than a beginning with no cause.
    QString why;
    switch (fault) {
    case NetworkAddress::Fault::None:
        return {};
    case NetworkAddress::Fault::UnknownScheme:
        why = QStringLiteral("seuls tcp:// et rfc2217:// sont reconnus");
        break;
    case NetworkAddress::Fault::NoHost:
        why = QStringLiteral("il manque le nom ou l'adresse du serveur");
        break;
    case NetworkAddress::Fault::BadHost:
        why = QStringLiteral("le nom du serveur n'est pas valide (une adresse IPv6 s'écrit entre "
                          "crochets, par exemple rfc2217://[::1]:2000)");
        break;
    case NetworkAddress::Fault::NoPort:
        why = QStringLiteral("il manque le port, par exemple tcp://serveur:2000");
        break;
    case NetworkAddress::Fault::BadPort:
        why = QStringLiteral("le port doit être un nombre de 1 à 65535");
        break;
    }
    return QStringLiteral("Adresse réseau invalide\u00A0: %1").arg(why);
}

QString reason(const SurveyedPort &port)
{
    // The order matters: what the survey knows of the slot comes before the result of an attempt.
    // A console is reported as such even if it also has no hardware.
    if (port.slot.console)
        return QStringLiteral("Console du système\u00A0: le panneau n'ouvre jamais ce port "
                              "(/proc/consoles)");
    // The explanation is passed in place of the system's text, so it ends up in parentheses after
    // "Aucun matériel derrière ce port".
    if (port.slot.noHardware)
        return reason(SerialPort::OpenResult::NoHardware,
                      QStringLiteral("le système n'y a trouvé aucun circuit série"));
    // An untried port has no result worth reading, so port.opened is not looked at. A network port
    // is described as being queried; a local one gives an empty reason.
    if (!port.tried)
        return port.slot.network ? QStringLiteral("Serveur en cours d'interrogation…") : QString();
    return reason(port.opened, port.systemText, port.leftLock);
}

QString portLabel(int portNumber, const QString &path)
{
    return QStringLiteral("COM %1 (%2)").arg(portNumber).arg(path);
}

QString cannotOpen(const QString &portLabel, SerialPort::OpenResult result,
                   const QString &systemText, const SerialPort::LeftLock &leftLock)
{
    // The reason starts on a new line because it can itself run over several, as with a stale
    // lock. Call this for a failure: Opened has an empty reason, and nothing would follow the
    // colon.
    return QStringLiteral("Impossible d'ouvrir le port %1\u00A0:\n%2")
        .arg(portLabel, reason(result, systemText, leftLock));
}

QString toolTip(int portNumber, const SurveyedPort &port)
{
    const PortSlot &slot = port.slot;
    // The local variable hides the functions named reason from its own declaration on, hence the
    // qualified call.
    const QString reason = porttexts::reason(port);
    // A number with no path behind it has no device to describe, so the tooltip ends here and the
    // reason is dropped.
    if (slot.path.isEmpty())
        return QStringLiteral("COM %1\u00A0: aucun port série derrière ce numéro").arg(portNumber);
    QString tip = QStringLiteral("COM %1\u00A0: %2").arg(portNumber).arg(slot.path);
    // With both a product and a USB identifier, the second goes in parentheses. With just one, the
    // two strings are joined as they are, since the other adds nothing. With neither, no blank
    // line is left.
    if (!slot.product.isEmpty() && !slot.usbId.isEmpty())
        tip += QStringLiteral("\n%1 (%2)").arg(slot.product, slot.usbId);
    else if (!slot.product.isEmpty() || !slot.usbId.isEmpty())
        tip += u'\n' + slot.product + slot.usbId;
    if (!slot.byId.isEmpty())
        tip += u'\n' + slot.byId;
    // The reason comes last, under what identifies the device; a port with none gets no extra
    // line.
    if (!reason.isEmpty())
        tip += u'\n' + reason;
    return tip;
}

QString unplacedNote(const QStringList &paths)
{
    // Returning here also protects paths.first() below, which needs a list that is not empty.
    if (paths.isEmpty())
        return {};
    // A tooltip wider than the screen wraps: between two paths, never inside one.
    QStringList shown;
    for (const QString &path : paths)
        shown << unbroken(path);
    // The example uses the first path found: for /dev/ttyACM0 it shows ORVIX9_COM1=/dev/ttyACM0.
    // The whole assignment goes through unbroken(), so a wrapped tooltip does not split it at the
    // equals sign either.
    return QStringLiteral("Ports série trouvés sans numéro COM\u00A0: %1.\n"
                          "Pour en utiliser un, lui donner un numéro avec la variable "
                          "d'environnement ORVIX9_COM<n>, par exemple %2")
        .arg(shown.join(QStringLiteral(", ")),
             unbroken(QStringLiteral("ORVIX9_COM1=") + paths.first()));
}

} // namespace orvix9::porttexts
