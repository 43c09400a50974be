#pragma once

#include "serial/networkaddress.h"
#include "serial/portsurvey.h"
#include "serial/serialport.h"

#include <QString>
#include <QStringList>

namespace orvix9 {

// What the port window and the messages tell the user about a port, in the
// same words wherever they appear.
namespace porttexts {

// Why the port cannot be used, the system's own text after it; empty for a
// port that opens. `leftLock` is the lock file of a StaleLock.
QString reason(SerialPort::OpenResult result, const QString &systemText,
               const SerialPort::LeftLock &leftLock = {});
// Why a text meant as a network address is not one; empty for None.
QString addressFault(NetworkAddress::Fault fault);
// "COM 3 (/dev/ttyUSB0)": a numbered port and the device behind it.
QString portLabel(int portNumber, const QString &path);
// "Impossible d'ouvrir le port COM 3 (/dev/ttyUSB0) :" and why, from the
// panel and from the command line alike; `portLabel` is portLabel() or a
// device path.
QString cannotOpen(const QString &portLabel, SerialPort::OpenResult result,
                   const QString &systemText, const SerialPort::LeftLock &leftLock = {});
// "Connexion à COM 1 (rfc2217://…) en cours…": said while a device server
// is reached.
QString connecting(const QString &portLabel);
// Why the open line was lost, from its kind: "l'appareil a disparu ou ne
// répond plus", "échec d'écriture sur le port (…)", "la connexion au serveur
// est perdue (…)".
QString lossReason(SerialPort::Loss loss, const QString &systemText);
// "liaison avec l'appareil perdue (l'appareil a disparu ou ne répond plus)":
// a lost line, with the reason lossReason() gives, as every program says it
// (a step's failure, the end of a test, the panel's message).
QString lineLost(const QString &lossReason);
// The panel's message over the port window: which port, the lost line as
// lineLost() says it, and that the port comes back once the device does.
QString lineLostMessage(const QString &portLabel, const QString &lossReason);
// Why a surveyed port cannot be used, or why it is not even tried; empty for
// a port that opens and for an empty slot.
QString reason(const SurveyedPort &port);
// Which device COM n stands for, what it is and, when it cannot be chosen,
// why.
QString toolTip(int portNumber, const SurveyedPort &port);
// The serial ports that found no number, and how to give one a number.
QString unplacedNote(const QStringList &paths);

} // namespace porttexts
} // namespace orvix9
