/*
 * Words the French errors for a JSON test sequence, from a file that cannot be read to a field
 * with a bad value. A message is assembled in layers: stepWhere() and its neighbours name the
 * place, a fault function puts that place before its explanation, and sequenceFault() adds the
 * file name and position in front. The functions check nothing and keep no state; the caller finds
 * the fault and picks the sentence. Limits such as channels 1 to 8 are written out in several
 * sentences, so a change of range has to be made in each.
 */
#include "wording/sequencetexts.h"

#include "wording/filetexts.h"

#include <cerrno>

namespace orvix9::wording {

// A missing file is answered here, before fileCause(), which words the other system errors;
// testing it afterwards would have no effect.
QString sequenceUnreadable(int systemError, const QString &systemText)
{
    // Read, not written: what is missing is the file, not its folder.
    if (systemError == ENOENT)
        return QStringLiteral("fichier absent");
    return fileCause(systemError, systemText);
}

QString sequenceNotAFile() { return notOrdinaryFile(); }

QString sequenceTooLarge(qint64 cap)
{
    // cap is in bytes and is shown in whole kibibytes, rounded down: 1048576 gives 1024.
    return QStringLiteral("fichier trop grand pour une séquence (%1\u00A0Kio au plus)")
        .arg(cap / 1024);
}

QString jsonSyntax(QJsonParseError::ParseError error)
{
    QString why;
    // The sentences describe the likely slip in the file rather than Qt's name for the error.
    // There is no default, so a compiler can point out an error code added to the enum.
    switch (error) {
    case QJsonParseError::NoError:
        return {};
    // Qt also reports a forgotten comma this way: in {"a": 1 "b": 2} the parser finds neither a
    // comma nor a brace after 1 and takes the object as unclosed. The text therefore gives both
    // causes.
    case QJsonParseError::UnterminatedObject:
        why = QStringLiteral("objet non fermé, ou virgule manquante entre deux champs (un objet "
                             "se ferme par «\u00A0}\u00A0»)");
        break;
    case QJsonParseError::MissingNameSeparator:
        why = QStringLiteral("il manque «\u00A0:\u00A0» entre le nom d'un champ et sa valeur");
        break;
    case QJsonParseError::UnterminatedArray:
        why = QStringLiteral("liste non fermée (une liste se ferme par «\u00A0]\u00A0»)");
        break;
    // Lists differ from objects: Qt has a separate error for a comma missing between two elements,
    // so this sentence can name it alone.
    case QJsonParseError::MissingValueSeparator:
        why = QStringLiteral("il manque une virgule entre deux éléments d'une liste");
        break;
    case QJsonParseError::IllegalValue:
        why = QStringLiteral("valeur non reconnue (un texte s'écrit entre guillemets droits "
                             "\"…\"\u202F; les autres valeurs sont des nombres, true, false, null, "
                             "des listes [\u00A0…\u00A0] et des objets {\u00A0…\u00A0})");
        break;
    case QJsonParseError::TerminationByNumber:
        why = QStringLiteral("le fichier s'arrête au milieu d'un nombre");
        break;
    case QJsonParseError::IllegalNumber:
        why = QStringLiteral("nombre mal écrit ou hors limites (un texte, lui, s'écrit entre "
                             "guillemets droits \"…\")");
        break;
    case QJsonParseError::IllegalEscapeSequence:
        // Backslashes and quotes are escaped once more for C++; the user sees \", \\, \/ and so
        // on, as they are typed in the file.
        why = QStringLiteral("échappement invalide dans un texte (après «\u00A0\\\u00A0» viennent "
                             "\\\", \\\\, \\/, \\b, \\f, \\n, \\r, \\t ou \\u et quatre "
                             "chiffres hexadécimaux)");
        break;
    case QJsonParseError::IllegalUTF8String:
        why = QStringLiteral("caractère invalide dans un texte (le fichier doit être en UTF-8, "
                             "sans caractère de contrôle dans les textes)");
        break;
    case QJsonParseError::UnterminatedString:
        why = QStringLiteral("texte non fermé\u00A0: il manque le guillemet droit \" de la fin");
        break;
    // Despite its name, this error comes from a comma with nothing after it, as in {"a": 1,}.
    case QJsonParseError::MissingObject:
        why = QStringLiteral("virgule en trop\u00A0: aucune valeur ne la suit");
        break;
    case QJsonParseError::DeepNesting:
        why = QStringLiteral("objets et listes imbriqués trop profondément");
        break;
    case QJsonParseError::DocumentTooLarge:
        why = QStringLiteral("document trop grand");
        break;
    case QJsonParseError::GarbageAtEnd:
        why = QStringLiteral("texte en trop après la fin de la séquence");
        break;
    }
    // Only the kind of error is given here; line and column are added by sequenceFault().
    return QStringLiteral("JSON mal formé\u00A0: %1").arg(why);
}

QString sequenceEmpty()
{
    return QStringLiteral("fichier vide\u00A0: une séquence est un objet JSON {\u00A0…\u00A0}");
}

QString duplicateField(const QString &key, int firstLine, int firstColumn)
{
    // The position in the sentence is that of the first occurrence. sequenceFault() has room for
    // one position, so this one has to travel in the message.
    return QStringLiteral("champ en double «\u00A0%1\u00A0» (déjà donné ligne %2, colonne %3)\u00A0: "
                          "un champ ne se donne qu'une fois par objet, sinon seul le dernier "
                          "compterait")
        .arg(key)
        .arg(firstLine)
        .arg(firstColumn);
}

namespace {

// Puts a name between French quotation marks, with no-break spaces so that a mark is never left
// alone at a line end.
QString quoted(const QString &text) { return QStringLiteral("«\u00A0%1\u00A0»").arg(text); }

} // namespace

// This and the next functions give the place that the fault sentences take as `where`. They start
// in lower case because they follow a file name and a colon.
QString sequenceWhere() { return QStringLiteral("la séquence"); }

QString finalStateWhere() { return QStringLiteral("l'état final"); }

QString stepWhere(int number) { return QStringLiteral("étape %1").arg(number); }

QString namedStepWhere(const QString &where, const QString &name)
{
    // Extends a place already built: stepWhere(3) with the name "repos" gives étape 3 (« repos »).
    return QStringLiteral("%1 (%2)").arg(where, quoted(name));
}

QString loopStepWhere(const QString &where, int number)
{
    // Applied to the place of the loop itself: stepWhere(3) and 2 give "étape 3, pas 2".
    return QStringLiteral("%1, pas %2").arg(where).arg(number);
}

QString loopStepName(const QString &loopName, int output, const QString &stepName)
{
    // Names one pass of a loop step, so the same step can be told apart for each output: "Voie", 4
    // and "allumer" give "Voie 4 : allumer".
    return QStringLiteral("%1 %2\u00A0: %3").arg(loopName).arg(output).arg(stepName);
}

QString notAnObject() { return QStringLiteral("le fichier doit contenir un objet JSON { … }"); }

QString noSteps()
{
    return QStringLiteral("%1 doit être une liste d'étapes, non vide").arg(quoted(QStringLiteral("steps")));
}

QString stepNotAnObject(const QString &where)
{
    return QStringLiteral("%1\u00A0: une étape est un objet { … }").arg(where);
}

QString oneActionPerStep(const QString &where, const QStringList &actions)
{
    QString text = QStringLiteral("%1\u00A0: une étape porte exactement une action parmi "
                                  "«\u00A0set\u00A0», «\u00A0expect\u00A0», «\u00A0wait\u00A0» et "
                                  "«\u00A0loop\u00A0»")
                       .arg(where);
    // An empty list means the step has no action, and the rule alone is enough. Otherwise the
    // actions found are quoted back: set and wait end the sentence with ", pas set et wait".
    if (!actions.isEmpty())
        text += QStringLiteral(", pas %1").arg(actions.join(QStringLiteral(" et ")));
    return text;
}

QString loopInLoop(const QString &where)
{
    return QStringLiteral("%1\u00A0: une boucle ne peut pas en contenir une autre").arg(where);
}

QString loopNotAList(const QString &where)
{
    return QStringLiteral("%1\u00A0: «\u00A0loop\u00A0» est la liste, non vide, des étapes à faire "
                          "pour chaque sortie de 1 à 8")
        .arg(where);
}

QString outputsNotAnObject(const QString &where)
{
    return QStringLiteral("%1\u00A0: les sorties sont un objet, par exemple "
                          "{ \"outputs\": [1, 3] } ou { \"mask\": 5 }")
        .arg(where);
}

QString noneNotABoolean(const QString &where)
{
    return QStringLiteral("%1\u00A0: «\u00A0none\u00A0» vaut true ou false").arg(where);
}

QString expectNotAnObject(const QString &where)
{
    return QStringLiteral("%1\u00A0: l'attente est un objet, par exemple "
                          "{ \"inputs\": [1, 3], \"timeout\": 500 }")
        .arg(where);
}

QString listOrMask(const QString &where, const QString &list)
{
    // One sentence serves two opposite mistakes, giving both forms and giving neither, so the
    // caller need not tell them apart.
    return QStringLiteral("%1\u00A0: donner soit %2 (une liste), soit «\u00A0mask\u00A0», pas les "
                          "deux ni aucun")
        .arg(where, quoted(list));
}

QString channelsNotAList(const QString &where, const QString &list)
{
    return QStringLiteral("%1\u00A0: %2 est une liste de numéros de 1 à 8, par exemple [1, 3]")
        .arg(where, quoted(list));
}

QString nOutsideALoop(const QString &where)
{
    return QStringLiteral("%1\u00A0: \"n\" ne s'emploie que dans une boucle («\u00A0loop\u00A0»)")
        .arg(where);
}

QString badChannel(const QString &where, const QString &list, bool inLoop)
{
    // "n" is offered only inside a loop, where it is accepted; elsewhere %3 is filled with an
    // empty string and the sentence ends at 8. nOutsideALoop() covers an "n" used in the wrong
    // place.
    return QStringLiteral("%1\u00A0: dans %2, chaque élément est un numéro de 1 à 8%3")
        .arg(where, quoted(list), inLoop ? QStringLiteral(" ou \"n\"") : QString());
}

QString badMask(const QString &where)
{
    // 255 is eight bits set, one for each of the eight channels; the example "0x55" is 85, within
    // the range.
    return QStringLiteral("%1\u00A0: «\u00A0mask\u00A0» est un nombre de 0 à 255, ou une chaîne "
                          "hexadécimale comme \"0x55\"")
        .arg(where);
}

QString badDuration(const QString &where, const QString &field, int least, int most)
{
    // arg() fills the lowest marker left, so the strings must come first, then least and most for
    // %3 and %4.
    return QStringLiteral("%1\u00A0: %2 est une durée en millisecondes, un entier de %3 à %4")
        .arg(where, quoted(field))
        .arg(least)
        .arg(most);
}

QString notAText(const QString &where, const QString &key)
{
    // Covers a value of another type as well as an empty text.
    return QStringLiteral("%1\u00A0: %2 doit être un texte non vide").arg(where, quoted(key));
}

QString unknownField(const QString &where, const QString &key, const QStringList &allowed)
{
    // The permitted fields are listed in the order the caller gives them.
    return QStringLiteral("%1\u00A0: champ inconnu %2 (champs possibles\u00A0: %3)")
        .arg(where, quoted(key), allowed.join(QStringLiteral(", ")));
}

QString sequenceFault(const QString &fileName, int line, int column, const QString &message)
{
    if (line == 0)
        return QStringLiteral("%1\u00A0: %2").arg(fileName, message);
    return QStringLiteral("%1, ligne %2, colonne %3\u00A0: %4")
        .arg(fileName)
        .arg(line)
        .arg(column)
        .arg(message);
}

QString sameReportFile(const QString &first, const QString &second)
{
    // The caller has already found that both names lead to one file; this comparison only chooses
    // the wording. Two spellings, such as r.xml and ./r.xml, are both shown, since the clash would
    // otherwise be hard to see.
    if (first == second)
        return QStringLiteral("--junit et --csv nomment le même fichier «\u00A0%1\u00A0»\u00A0: "
                              "l'un écraserait l'autre")
            .arg(first);
    return QStringLiteral("--junit «\u00A0%1\u00A0» et --csv «\u00A0%2\u00A0» sont le même "
                          "fichier\u00A0: l'un écraserait l'autre")
        .arg(first, second);
}

QString stoppedBeforeStart()
{
    // The text asserts that nothing was sent, so it suits only a stop that comes before the first
    // frame.
    return QStringLiteral("arrêté par un signal avant le début du test\u00A0: rien n'a été envoyé");
}

} // namespace orvix9::wording
