/*
 * Turns the outcome of opening, losing or surveying a port into the French text shown to the user.
 * For a surveyed port, reason() settles the cases where no open was tried and hands the others to
 * the overload on OpenResult; toolTip() then puts that answer under the port's path and device
 * details. Nothing is kept between calls, and an empty reason or note means there is nothing to
 * tell.
 */
#include "app/porttexts.h"

#include "serial/portdiscovery.h"

#include <QObject>

namespace orvix9::porttexts {

QString reason(SerialPort::OpenResult result, const QString &systemText)
{
    QString text;
    switch (result) {
    case SerialPort::OpenResult::Opened:
        return {};
    case SerialPort::OpenResult::NotFound:
        text = QObject::tr("Port absent : rien n'est branché à cet endroit");
        break;
    case SerialPort::OpenResult::NoHardware:
        text = QObject::tr("Aucun matériel derrière ce port");
        break;
    case SerialPort::OpenResult::InUse:
        text = QObject::tr("Port utilisé par un autre programme");
        break;
    case SerialPort::OpenResult::AccessRefused:
        text = QObject::tr("Accès au port refusé");
        break;
    case SerialPort::OpenResult::NotSerial:
        text = QObject::tr("Ce n'est pas un port série");
        break;
    case SerialPort::OpenResult::Failed:
        text = QObject::tr("Port impossible à ouvrir");
        break;
    }
    if (!systemText.isEmpty())
        text += QStringLiteral(" (%1)").arg(systemText);
#ifdef Q_OS_LINUX
    if (result == SerialPort::OpenResult::AccessRefused)
        text += QObject::tr("\nSous Linux, l'accès aux ports série demande d'appartenir au "
                            "groupe « dialout » (« uucp » sur certaines distributions) : "
                            "sudo usermod -aG dialout $USER, puis se reconnecter.");
#endif
    return text;
}

QString lossReason(SerialPort::Loss loss, const QString &systemText)
{
    // Only a failed write carries the system's text; a port that is gone breaks out to the general
    // sentence, and systemText is not used.
    switch (loss) {
    case SerialPort::Loss::Gone:
        break;
    case SerialPort::Loss::WriteFailed:
        return QObject::tr("échec d'écriture sur le port (%1)").arg(systemText);
    }
    return QObject::tr("l'appareil a disparu ou ne répond plus");
}

QString reason(const SurveyedPort &port)
{
    // The console comes first, so a port that is also marked as without hardware is still told as
    // the console.
    if (port.slot.console)
        return QObject::tr("Console du système : le panneau n'ouvre jamais ce port "
                           "(/proc/consoles)");
    if (port.slot.noHardware)
        return reason(SerialPort::OpenResult::NoHardware,
                      QObject::tr("le système n'y a trouvé aucun circuit série"));
    // Without an attempt, `opened` tells nothing about the port.
    if (!port.tried)
        return {};
    return reason(port.opened, port.systemText);
}

QString toolTip(int portNumber, const SurveyedPort &port)
{
    const PortSlot &slot = port.slot;
    // Qualified because the local variable hides the functions of the same name.
    const QString reason = porttexts::reason(port);
    if (slot.path.isEmpty())
        return QObject::tr("COM %1 : aucun port série derrière ce numéro").arg(portNumber);
    QString tip = QStringLiteral("COM %1 : %2").arg(portNumber).arg(slot.path);
    // Both texts go through one arg() call, so a "%2" inside a product name is not taken for a
    // place to fill. When just one of them is known, the other is empty and joining them gives the
    // known one alone.
    if (!slot.product.isEmpty() && !slot.usbId.isEmpty())
        tip += QStringLiteral("\n%1 (%2)").arg(slot.product, slot.usbId);
    else if (!slot.product.isEmpty() || !slot.usbId.isEmpty())
        tip += u'\n' + slot.product + slot.usbId;
    if (!slot.byId.isEmpty())
        tip += u'\n' + slot.byId;
    if (!reason.isEmpty())
        tip += u'\n' + reason;
    return tip;
}

QString unplacedNote(const QStringList &paths)
{
    if (paths.isEmpty())
        return {};
    return QObject::tr("Ports série trouvés sans numéro COM : %1.\n"
                       "Pour en utiliser un, lui donner un numéro avec la variable "
                       "d'environnement ORVIX9_COM<n>, par exemple ORVIX9_COM1=%2")
        .arg(paths.join(QStringLiteral(", ")), paths.first());
}

} // namespace orvix9::porttexts
