/*
 * Holds the French sentences for a program's help and command-line errors. Error texts are built
 * in layers: a function such as unknownOption() states the problem, seeHelp() adds the way to the
 * help, and programSays() puts the program's name in front.
 */
#include "wording/commandlinetexts.h"

namespace orvix9::wording {

QString programSays(const QString &program, const QString &text)
{
    return QStringLiteral("%1\u00A0: %2").arg(program, text);
}

QString seeHelp(const QString &text, const QString &program)
{
    // Filled in one arg() call because the text may quote what the user typed: for an option
    // "--%2", that "%2" stays, where chained calls would put the program's name there.
    return QStringLiteral("%1\u202F; voir %2 --help").arg(text, program);
}

QString unknownOption(const QString &name)
{
    return QStringLiteral("option inconnue «\u00A0%1\u00A0»").arg(name);
}

QString missingValue(const QString &name)
{
    return QStringLiteral("il manque la valeur de l'option «\u00A0%1\u00A0»").arg(name);
}

QString unexpectedValue(const QString &name)
{
    return QStringLiteral("l'option «\u00A0%1\u00A0» ne prend pas de valeur").arg(name);
}

QString badCommandLine() { return QStringLiteral("ligne de commande incomplète ou invalide"); }

QString usageLine(const QString &program, const QString &synopsis)
{
    // Two formats, so that an empty synopsis leaves no trailing space. The translator relies on
    // this: "%1" with no synopsis gives "Utilisation : %1", ready for the parser to fill.
    return synopsis.isEmpty() ? QStringLiteral("Utilisation\u00A0: %1").arg(program)
                              : QStringLiteral("Utilisation\u00A0: %1 %2").arg(program, synopsis);
}

QString optionsWord() { return QStringLiteral("[options]"); }

QString optionsHeading() { return QStringLiteral("Options\u00A0:"); }

QString argumentsHeading() { return QStringLiteral("Arguments\u00A0:"); }

QString helpOptionHelp() { return QStringLiteral("Affiche cette aide."); }

QString versionOptionHelp() { return QStringLiteral("Affiche la version du programme."); }

QString versionLine(const QString &program, const QString &version)
{
    return QStringLiteral("%1 %2").arg(program, version);
}

QString panelDescription()
{
    return QStringLiteral("Panneau de test de l'ORVIX 9\u00A0: propose les ports COM\u00A01 à "
                          "COM\u00A08 qui s'ouvrent, montre les huit entrées de l'appareil et "
                          "commande ses huit sorties.\nLes variables d'environnement ORVIX9_COM1 à "
                          "ORVIX9_COM8 donnent à un numéro COM le chemin d'un port série ou "
                          "l'adresse d'un serveur de ports série (tcp://HÔTE:PORT, "
                          "rfc2217://HÔTE:PORT).");
}

} // namespace orvix9::wording
