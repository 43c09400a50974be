#pragma once

#include <QJsonParseError>
#include <QString>
#include <QStringList>

// What orvix9-test says of what it is given to run before anything runs: the
// sequence file, the reports' paths, a stop that came first.
namespace orvix9::wording {

// Why the sequence file could not be opened, from the system's error number:
// "fichier absent", "permission refusée"…
QString sequenceUnreadable(int systemError, const QString &systemText);
// The sequence is a device, a named pipe, a socket or a folder.
QString sequenceNotAFile();
// More than `cap` bytes: no sequence is that long, and reading it would only
// take time and memory before the refusal.
QString sequenceTooLarge(qint64 cap);
// "JSON mal formé : il manque une virgule entre deux valeurs": what is
// wrong with the text at the place it is found.
QString jsonSyntax(QJsonParseError::ParseError error);
// The file holds nothing, or only spaces.
QString sequenceEmpty();
// "champ en double « expect » (déjà donné ligne 3, colonne 5) : …"
QString duplicateField(const QString &key, int firstLine, int firstColumn);
// What is wrong with a sequence that reads as JSON, said of the place it is
// at: `where` is "la séquence", "l'état final" or a step as stepWhere() and
// its kin name it.
QString sequenceWhere();
QString finalStateWhere();
// "étape 3"
QString stepWhere(int number);
// "étape 3 (« Sortie 1 »)"
QString namedStepWhere(const QString &where, const QString &name);
// "étape 2 (« L »), pas 1": a step inside a loop.
QString loopStepWhere(const QString &where, int number);
// The name a step in a loop runs under: "Sortie 3 : allumer".
QString loopStepName(const QString &loopName, int output, const QString &stepName);
QString notAnObject();
QString noSteps();
QString stepNotAnObject(const QString &where);
// `actions` are those the step holds, none or more than one.
QString oneActionPerStep(const QString &where, const QStringList &actions);
QString loopInLoop(const QString &where);
QString loopNotAList(const QString &where);
QString outputsNotAnObject(const QString &where);
QString noneNotABoolean(const QString &where);
QString expectNotAnObject(const QString &where);
// `list` is "outputs" or "inputs".
QString listOrMask(const QString &where, const QString &list);
QString channelsNotAList(const QString &where, const QString &list);
QString nOutsideALoop(const QString &where);
QString badChannel(const QString &where, const QString &list, bool inLoop);
QString badMask(const QString &where);
QString badDuration(const QString &where, const QString &field, int least, int most);
QString notAText(const QString &where, const QString &key);
QString unknownField(const QString &where, const QString &key, const QStringList &allowed);
// "essai.json, ligne 3, colonne 14 : …", or with no place when the text
// gives none (line 0).
QString sequenceFault(const QString &fileName, int line, int column, const QString &message);
// --junit and --csv name the same file, directly or through a link.
QString sameReportFile(const QString &first, const QString &second);
// A stop signal came before the port was opened: nothing was sent.
QString stoppedBeforeStart();

} // namespace orvix9::wording
