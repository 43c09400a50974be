#include "testrun/target.h"

#include "serial/networkaddress.h"
#include "serial/portdiscovery.h"
#include "serial/portsurvey.h"
#include "wording/porttexts.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace orvix9::test {

QString devicePath(const QString &port, QString *label, QString *error)
{
    static const QRegularExpression comNumber(QStringLiteral("^COM\\s*([1-8])$"),
                                              QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = comNumber.match(port.trimmed());
    if (!match.hasMatch()) {
        *label = port;
        // A device server's address goes to the port as it is, which refuses
        // one that is not valid before anything is looked up.
        if (NetworkAddress::isNetwork(port.trimmed()))
            return port.trimmed();
        // A path is taken from the working directory, as ORVIX9_COM<n> is;
        // a bare name ("ttyUSB0", "COM12") is left for the port to place.
        if (port.contains(u'/') || QFileInfo::exists(port))
            return QFileInfo(port).absoluteFilePath();
        return port;
    }
    const int n = match.captured(1).toInt();
    const PortSlot slot = PortDiscovery().layout(ComPorts).ports.value(n - 1);
    *label = porttexts::portLabel(n, slot.path);
    if (slot.path.isEmpty() || slot.console || slot.noHardware) {
        // Never tried: the port's own open tells the rest, in the same words.
        SurveyedPort untried;
        untried.slot = slot;
        *error = porttexts::toolTip(n, untried);
        return {};
    }
    return slot.path;
}

QList<Target> offeredTargets()
{
    PortSurvey survey(ComPorts);
    survey.start();
    survey.stop();
    QList<Target> targets;
    for (int n = 1; n <= survey.ports().size(); ++n) {
        const SurveyedPort &port = survey.ports()[n - 1];
        // A device server answers later than this look: its slot is offered,
        // and its open says whether it is there.
        if (port.opens() || (port.slot.network && !port.slot.path.isEmpty()))
            targets << Target{porttexts::portLabel(n, port.slot.path), port.slot.path};
    }
    return targets;
}

bool sameDevice(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    if (NetworkAddress::isNetwork(a) || NetworkAddress::isNetwork(b))
        return false;
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    return !canonicalA.isEmpty() && canonicalA == QFileInfo(b).canonicalFilePath();
}

} // namespace orvix9::test
