#pragma once

#include <QString>

// What every program says about its own command line: its help, its
// version, and what is wrong with the arguments it was given.
namespace orvix9::wording {

// "orvix9-test : …": a complaint on standard error, named after the program
// that makes it.
QString programSays(const QString &program, const QString &text);
// "…  ; voir orvix9-test --help"
QString seeHelp(const QString &text, const QString &program);
// "option inconnue « --vitesse »"
QString unknownOption(const QString &name);
// An option that takes a value was given none, or one that takes none was
// given one ("--help=oui").
QString missingValue(const QString &name);
QString unexpectedValue(const QString &name);
// A command line the parser refused for a reason of its own.
QString badCommandLine();

// The help's headings: "Utilisation : orvix9-test [options] SEQUENCE.json",
// "Options :", "Arguments :".
QString usageLine(const QString &program, const QString &synopsis);
QString optionsWord();
QString optionsHeading();
QString argumentsHeading();
QString helpOptionHelp();
QString versionOptionHelp();
// "orvix9-test 1.4.0"
QString versionLine(const QString &program, const QString &version);

// What orvix9-panel is, for its help.
QString panelDescription();

} // namespace orvix9::wording
