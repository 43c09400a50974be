/*
 * Checks how a sequence written as JSON becomes a flat list of steps, and how a bad one is refused
 * with a French message, a line and a column. Good texts go through parseSequence and come back as
 * short strings to compare with the table; bad ones must give no sequence and fill a
 * SequenceError. Reading from disk is tested apart, through readSequenceFile, on files, a folder,
 * a pipe and a device. Rows share no state: each run keeps its error, its buffers and its
 * temporary folder in local variables.
 */
#include "testrun/sequence.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

using orvix9::test::MaxSequenceBytes;
using orvix9::test::parseSequence;
using orvix9::test::readSequenceFile;
using orvix9::test::Sequence;
using orvix9::test::SequenceError;
using orvix9::test::Step;

// Qt Test runs the slot ending in _data first, then the slot of the same name without it once per
// row. QFETCH finds a column by its name and type, so a column renamed or retyped in a table has
// to change in its test too.
class SequenceParsing : public QObject
{
    Q_OBJECT

private slots:
    void goodFilesGiveTheirSteps_data();
    void goodFilesGiveTheirSteps();
    void badFilesAreRefusedWithWhereAndWhy_data();
    void badFilesAreRefusedWithWhereAndWhy();
    void malformedJsonIsToldInFrench_data();
    void malformedJsonIsToldInFrench();
    void onlyARegularFileWithinTheCapIsRead_data();
    void onlyARegularFileWithinTheCapIsRead();
};

// A step as one short string, to compare a whole sequence in one row:
// "set 05", "set 05 none", "expect 05 in 500 hold 200", "wait 100".
static QString brief(const Step &step)
{
    // Two hex digits, padded with a zero: outputs 1 and 3 are bits 0 and 2, 1 + 4 = 5, written
    // "05".
    const QString mask = QStringLiteral("%1").arg(step.mask, 2, 16, QLatin1Char('0'));
    switch (step.kind) {
    case Step::Kind::Set:
        return QStringLiteral("set ") + mask + (step.none ? QStringLiteral(" none") : QString());
    case Step::Kind::Expect:
        // A hold of 0 leaves the suffix out, so a row without "hold" also checks that the field
        // defaults to 0.
        return QStringLiteral("expect %1 in %2").arg(mask).arg(step.timeoutMs) +
               (step.holdMs ? QStringLiteral(" hold %1").arg(step.holdMs) : QString());
    case Step::Kind::Wait:
        return QStringLiteral("wait %1").arg(step.timeoutMs);
    }
    // Reached only with a kind that no case names; the empty string then matches no row.
    return {};
}

void SequenceParsing::goodFilesGiveTheirSteps_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("names");
    // The final state's mask and flag, in the form brief gives a "set" but without the verb.
    QTest::addColumn<QString>("final");

    // In a list, output k sets bit k - 1. The hex form has to be a text, "0xA0", because JSON has
    // no hex numbers.
    QTest::newRow("list, mask as number and as hex, none flag")
        << QByteArray(R"({"steps": [
               {"name": "a", "set": {"outputs": [1, 3]}},
               {"name": "b", "set": {"mask": 255, "none": true}},
               {"name": "c", "set": {"mask": "0xA0"}}]})")
        << QStringList{"set 05", "set ff none", "set a0"} << QStringList{"a", "b", "c"} << "00";
    // The first step takes the sequence's 250, the second keeps its own 40. An empty list is a
    // valid expectation, that no input is on, and a wait of 0 is accepted.
    QTest::newRow("expect takes the sequence's timeout unless it gives its own")
        << QByteArray(R"({"timeout": 250, "steps": [
               {"name": "a", "expect": {"inputs": []}},
               {"name": "b", "expect": {"mask": 8, "timeout": 40, "hold": 300}},
               {"name": "c", "wait": 0}]})")
        << QStringList{"expect 00 in 250", "expect 08 in 40 hold 300", "wait 0"}
        << QStringList{"a", "b", "c"} << "00";
    QTest::newRow("the default timeout is a second")
        << QByteArray(R"({"steps": [{"name": "a", "expect": {"inputs": [8]}}]})")
        << QStringList{"expect 80 in 1000"} << QStringList{"a"} << "00";
    // The loop's two steps are laid out flat eight times, sixteen in all. On pass 3, ["n", 8]
    // gives 04 + 80 = 84; on pass 8 both elements name the same bit, which is set once: 80. A
    // step's name is the loop's name and pass number, a no-break space and a colon, then its own
    // name with {n} replaced.
    QTest::newRow("a loop runs for outputs 1 to 8, n standing for each")
        << QByteArray(R"({"steps": [{"name": "Seule", "loop": [
               {"name": "sortie {n}", "set": {"outputs": ["n", 8]}},
               {"name": "voir", "expect": {"inputs": ["n"]}}]}]})")
        << QStringList{"set 81", "expect 01 in 1000", "set 82", "expect 02 in 1000",
                       "set 84", "expect 04 in 1000", "set 88", "expect 08 in 1000",
                       "set 90", "expect 10 in 1000", "set a0", "expect 20 in 1000",
                       "set c0", "expect 40 in 1000", "set 80", "expect 80 in 1000"}
        << QStringList{"Seule 1\u00A0: sortie 1", "Seule 1\u00A0: voir",     "Seule 2\u00A0: sortie 2",
                       "Seule 2\u00A0: voir",     "Seule 3\u00A0: sortie 3", "Seule 3\u00A0: voir",
                       "Seule 4\u00A0: sortie 4", "Seule 4\u00A0: voir",     "Seule 5\u00A0: sortie 5",
                       "Seule 5\u00A0: voir",     "Seule 6\u00A0: sortie 6", "Seule 6\u00A0: voir",
                       "Seule 7\u00A0: sortie 7", "Seule 7\u00A0: voir",     "Seule 8\u00A0: sortie 8",
                       "Seule 8\u00A0: voir"}
        << "00";
    // The final state stays out of the step list, which holds just the wait. Where the field is
    // absent, as in the rows above, the mask is 00 and the flag is off.
    QTest::newRow("a final state")
        << QByteArray(R"({"name": "s", "final": {"outputs": [2], "none": true},
               "steps": [{"name": "a", "wait": 5}]})")
        << QStringList{"wait 5"} << QStringList{"a"} << "02 none";
}

void SequenceParsing::goodFilesGiveTheirSteps()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, names);
    QFETCH(QString, final);

    SequenceError error;
    const std::optional<Sequence> sequence = parseSequence(json, &error);
    // A failed QVERIFY2 returns from the test, so the loop below runs only when there is a
    // sequence to dereference.
    QVERIFY2(sequence, qPrintable(error.describe(QStringLiteral("row"))));
    QStringList gotSteps;
    QStringList gotNames;
    for (const Step &step : sequence->steps) {
        gotSteps << brief(step);
        gotNames << step.name;
    }
    // Comparing whole lists also checks the order and the number of steps, and a failure tells the
    // index of the first difference.
    QCOMPARE(gotSteps, steps);
    QCOMPARE(gotNames, names);
    QCOMPARE(QStringLiteral("%1").arg(sequence->finalState.mask, 2, 16, QLatin1Char('0')) +
                 (sequence->finalState.none ? QStringLiteral(" none") : QString()),
             final);
}

void SequenceParsing::badFilesAreRefusedWithWhereAndWhy_data()
{
    QTest::addColumn<QByteArray>("json");
    // Lines and columns count from 1. Once the text is valid JSON, a wrong or unknown field is
    // placed at its value, a step wrong as a whole at its opening brace, and a doubled field at
    // its second name.
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("says");

    // The quote that opens "wait" is in column 18; the position given is just after it, where the
    // reader stopped.
    QTest::newRow("not JSON: a missing comma")
        << QByteArray("{\n  \"steps\": [\n    {\"name\": \"a\" \"wait\": 1}\n  ]\n}") << 3 << 19
        << "JSON mal formé";
    QTest::newRow("not JSON: cut short")
        << QByteArray("{\"steps\": [") << 1 << 12 << "JSON mal formé";
    // The 3 is the 24th character but the 25th byte, as "é" takes two bytes in UTF-8.
    QTest::newRow("columns count characters, not bytes")
        << QByteArray("{\"name\": \"é\", \"steps\": 3}") << 1 << 24 << "«\u00A0steps\u00A0» doit être";
    QTest::newRow("no steps") << QByteArray("{\"name\": \"s\"}") << 1 << 1
                              << "«\u00A0steps\u00A0» doit être une liste d'étapes";
    QTest::newRow("a top-level array") << QByteArray("[]") << 1 << 1 << "un objet JSON";
    QTest::newRow("an empty file") << QByteArray() << 1 << 1 << "fichier vide";
    // The position stays at the start, although the spaces run over several lines.
    QTest::newRow("only spaces") << QByteArray(" \n\t\n") << 1 << 1 << "fichier vide";
    // Column 51 is the 5, the value of the unknown field. Steps are numbered from 1 in the
    // message, with the name beside the number.
    QTest::newRow("a misspelt field")
        << QByteArray("{\"steps\": [\n {\"name\": \"a\", \"expect\": {\"inputs\": [], "
                      "\"timout\": 5}}]}")
        << 2 << 51 << "étape 1 («\u00A0a\u00A0»)\u00A0: champ inconnu «\u00A0timout\u00A0»";
    // Both steps lack a name, and the first one is reported. With no name to quote, the message
    // gives the number alone.
    QTest::newRow("a step without a name")
        << QByteArray("{\"steps\": [{\"wait\": 1},\n  {\"wait\": 2}]}") << 1 << 12
        << "étape 1\u00A0: «\u00A0name\u00A0» doit être un texte non vide";
    QTest::newRow("two actions in one step")
        << QByteArray("{\"steps\": [{\"name\": \"a\", \"wait\": 1, \"set\": {\"mask\": 0}}]}") << 1
        << 12 << "exactement une action";
    // Column 25 is the 9 itself, not the list that holds it, so the faulty element can be found in
    // a long list.
    QTest::newRow("output 9")
        << QByteArray("{\"steps\": [\n{\"name\": \"a\",\n \"set\": {\"outputs\": [1, 9]}}]}") << 3
        << 25 << "étape 1 («\u00A0a\u00A0»)\u00A0: dans «\u00A0outputs\u00A0», chaque élément est un numéro de 1 à 8";
    QTest::newRow("mask too large")
        << QByteArray("{\"steps\": [{\"name\": \"a\", \"expect\": {\"mask\": 256}}]}") << 1 << 45
        << "«\u00A0mask\u00A0» est un nombre de 0 à 255";
    // Neither field is wrong alone, so the position is the brace that opens the "set" object.
    QTest::newRow("both a mask and a list")
        << QByteArray("{\"steps\": [{\"name\": \"a\", \"set\": {\"mask\": 1, \"outputs\": []}}]}")
        << 1 << 33 << "soit «\u00A0outputs\u00A0» (une liste), soit «\u00A0mask\u00A0»";
    QTest::newRow("a negative timeout")
        << QByteArray("{\"steps\": [{\"name\": \"a\", \"expect\": {\"mask\": 1, \"timeout\": "
                      "-5}}]}")
        << 1 << 59 << "«\u00A0timeout\u00A0» est une durée en millisecondes";
    QTest::newRow("n outside a loop")
        << QByteArray("{\"steps\": [{\"name\": \"a\", \"set\": {\"outputs\": [\"n\"]}}]}") << 1
        << 46 << "\"n\" ne s'emploie que dans une boucle";
    // Inside a loop a step is called "pas" and counted from 1 again. Column 46 is the bracket that
    // opens the inner loop.
    QTest::newRow("a loop in a loop, named by its place")
        << QByteArray("{\"steps\": [{\"name\": \"x\", \"wait\": 1},\n{\"name\": \"L\", \"loop\": "
                      "[{\"name\": \"M\", \"loop\": [{\"name\": \"a\", \"wait\": 1}]}]}]}")
        << 2 << 46 << "étape 2 («\u00A0L\u00A0»), pas 1 («\u00A0M\u00A0»)\u00A0: une boucle ne peut pas en contenir";
    // Kept last-wins, the first check would vanish and the run pass.
    QTest::newRow("an action twice in one step")
        << QByteArray("{\"steps\": [\n {\"name\": \"a\", \"expect\": {\"inputs\": [1]},\n"
                      "  \"expect\": {\"inputs\": []}}]}")
        << 3 << 3
        << "champ en double «\u00A0expect\u00A0» (déjà donné ligne 2, colonne 16)";
    QTest::newRow("a field twice in an action, once through an escape")
        << QByteArray("{\"steps\": [{\"name\": \"a\", \"expect\": {\"inputs\": [1], "
                      "\"timeout\": 5, \"time\\u006fut\": 900}}]}")
        << 1 << 66 << "champ en double «\u00A0timeout\u00A0» (déjà donné ligne 1, colonne 52)";
    QTest::newRow("the same key in two objects is no double")
        << QByteArray("{\"steps\": [{\"name\": \"a\", \"wait\": 1},\n{\"name\": \"b\", \"wait\": "
                      "1, \"wait\": 2}]}")
        << 2 << 26 << "champ en double «\u00A0wait\u00A0» (déjà donné ligne 2, colonne 15)";
    QTest::newRow("a misspelt field with a dot in it, after many steps")
        << QByteArray("{\"steps\": [") +
               QByteArray("{\"name\": \"a\", \"wait\": 1},\n").repeated(3000) +
               QByteArray("{\"name\": \"b\", \"set\": {\"mask\": 1, \"no.ne\": true}}]}")
        << 3001 << 43 << "étape 3001 («\u00A0b\u00A0»)\u00A0: champ inconnu «\u00A0no.ne\u00A0»";
}

void SequenceParsing::badFilesAreRefusedWithWhereAndWhy()
{
    QFETCH(QByteArray, json);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(QString, says);

    SequenceError error;
    QVERIFY(!parseSequence(json, &error));
    // Only a part of the message is compared here, as the position and the step's place vary from
    // row to row.
    QVERIFY2(error.message.contains(says), qPrintable(error.message));
    QCOMPARE(error.line, line);
    QCOMPARE(error.column, column);
    // The described error has to start with the file name and then the same line and column as the
    // fields.
    QVERIFY(
        error.describe(QStringLiteral("s.json"))
            .startsWith(QStringLiteral("s.json, ligne %1, colonne %2\u00A0: ").arg(line).arg(column)));
}

void SequenceParsing::malformedJsonIsToldInFrench_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    // The whole explanation after the common prefix, since the test compares it for equality.
    QTest::addColumn<QString>("why");

    QTest::newRow("cut short") << QByteArray("{\"steps\": [") << 1 << 12
                               << "liste non fermée (une liste se ferme par «\u00A0]\u00A0»)";
    // The text "a" opens in column 9 where a colon was due; the position is one past that quote.
    QTest::newRow("no colon after a name")
        << QByteArray("{\"name\" \"a\"}") << 1 << 10
        << "il manque «\u00A0:\u00A0» entre le nom d'un champ et sa valeur";
    QTest::newRow("no comma between two fields")
        << QByteArray("{\"name\": \"a\" \"steps\": []}") << 1 << 15
        << "objet non fermé, ou virgule manquante entre deux champs (un objet se ferme par "
           "«\u00A0}\u00A0»)";
    QTest::newRow("no comma in a list") << QByteArray("{\"steps\": [1 2]}") << 1 << 15
                                        << "il manque une virgule entre deux éléments d'une liste";
    QTest::newRow("a word that is no value")
        << QByteArray("{\"name\": tru}") << 1 << 11
        << "valeur non reconnue (un texte s'écrit entre guillemets droits \"…\"\u202F; les autres "
           "valeurs sont des nombres, true, false, null, des listes [\u00A0…\u00A0] et des objets "
           "{\u00A0…\u00A0})";
    // A single quote opens no JSON text and is taken for a badly written number, hence the hint
    // about straight quotes in the message.
    QTest::newRow("a text in single quotes")
        << QByteArray("{\"name\": 'a'}") << 1 << 10
        << "nombre mal écrit ou hors limites (un texte, lui, s'écrit entre guillemets droits \"…\")";
    // 1e999 is well formed but larger than a double can hold, so it shares the message of a badly
    // written number. Column 18 is just after its last digit.
    QTest::newRow("a number out of bounds")
        << QByteArray("{\"timeout\": 1e999}") << 1 << 18
        << "nombre mal écrit ou hors limites (un texte, lui, s'écrit entre guillemets droits \"…\")";
    QTest::newRow("cut in a number") << QByteArray("{\"timeout\": 12") << 1 << 15
                                     << "le fichier s'arrête au milieu d'un nombre";
    QTest::newRow("cut in a text") << QByteArray("{\"name\": \"a") << 1 << 12
                                   << "texte non fermé\u00A0: il manque le guillemet droit \" de la fin";
    QTest::newRow("a bad escape")
        << QByteArray(R"({"a": "\u12"})") << 1 << 12
        << "échappement invalide dans un texte (après «\u00A0\\\u00A0» viennent \\\", \\\\, \\/, "
           "\\b, \\f, \\n, \\r, \\t ou \\u et quatre chiffres hexadécimaux)";
    // The byte 0xFF occurs nowhere in valid UTF-8.
    QTest::newRow("not UTF-8")
        << QByteArray("{\"name\": \"\xff\"}") << 1 << 11
        << "caractère invalide dans un texte (le fichier doit être en UTF-8, sans caractère de "
           "contrôle dans les textes)";
    QTest::newRow("a comma too many") << QByteArray("{\"steps\": [1,]}") << 1 << 15
                                      << "virgule en trop\u00A0: aucune valeur ne la suit";
    QTest::newRow("text after the end, on the next line")
        << QByteArray("{}\n x") << 2 << 2 << "texte en trop après la fin de la séquence";
    // The refusal comes after a little over a thousand brackets, long before the end of the 3000.
    QTest::newRow("nested too deep") << QByteArray(3000, '[') << 1 << 1026
                                     << "objets et listes imbriqués trop profondément";
}

void SequenceParsing::malformedJsonIsToldInFrench()
{
    QFETCH(QByteArray, json);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(QString, why);

    SequenceError error;
    QVERIFY(!parseSequence(json, &error));
    QCOMPARE(error.message, QStringLiteral("JSON mal formé\u00A0: ") + why);
    QCOMPARE(error.line, line);
    QCOMPARE(error.column, column);
}

void SequenceParsing::onlyARegularFileWithinTheCapIsRead_data()
{
    // Either a word that tells the test what to create, or a path starting with a slash that is
    // used as it stands.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("says"); // empty when it is read

    QTest::newRow("a sequence") << "file" << "";
    QTest::newRow("as large as a sequence may be") << "cap" << "";
    // Refused by its size, before its text is read and checked.
    QTest::newRow("one byte more") << "over" << "fichier trop grand pour une séquence (1024\u00A0Kio";
    // Reading until the end would not return, and a check of the size alone would not tell, as a
    // device has no length of its own.
    QTest::newRow("a device that gives without end") << "/dev/zero" << "pas un fichier ordinaire";
    // The open itself would wait for a writer.
    QTest::newRow("a named pipe nobody writes to") << "fifo" << "pas un fichier ordinaire";
    QTest::newRow("a folder") << "folder" << "pas un fichier ordinaire";
    QTest::newRow("nothing there") << "missing" << "fichier absent";
}

void SequenceParsing::onlyARegularFileWithinTheCapIsRead()
{
    QFETCH(QString, kind);
    QFETCH(QString, says);

    // The folder and what was made in it are deleted when this goes out of scope. Nothing exists
    // at the path below until a branch creates it, which is all the "missing" row needs.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = dir.filePath(QStringLiteral("sequence.json"));
    const QByteArray text = R"({"steps": [{"name": "a", "wait": 1}]})";
    if (kind == QLatin1String("file") || kind == QLatin1String("cap") ||
        kind == QLatin1String("over")) {
        // Local to this branch, so the file is flushed and closed before readSequenceFile opens
        // it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
        // Made as long as the row needs: a hole, which costs the disk nothing.
        if (kind != QLatin1String("file"))
            QVERIFY(file.resize(MaxSequenceBytes + (kind == QLatin1String("over") ? 1 : 0)));
    } else if (kind == QLatin1String("fifo")) {
#ifdef Q_OS_UNIX
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
#else
        QSKIP("Windows has no named pipe in its file system");
#endif
    } else if (kind == QLatin1String("folder")) {
        // The folder takes the very name the sequence would have, so the path exists but is no
        // file.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sequence.json")));
    } else if (kind.startsWith(u'/')) {
#ifdef Q_OS_UNIX
        path = kind;
#else
        QSKIP("Windows has no /dev");
#endif
    }

    QByteArray contents;
    QString why;
    const bool read = readSequenceFile(path, &contents, &why);
    // The row expects a read exactly when it names no message; either mismatch fails and shows the
    // reason given.
    QVERIFY2(read == says.isEmpty(), qPrintable(why));
    if (read) {
        // For the "cap" row zero bytes follow the text, from the hole, so only the start can be
        // compared.
        QVERIFY(contents.startsWith(text));
        // "over" needs no case of its own: had it been read, the check above would have failed
        // already.
        QCOMPARE(contents.size(), kind == QLatin1String("cap") ? MaxSequenceBytes : text.size());
    } else {
        QVERIFY2(why.contains(says), qPrintable(why));
        // A refusal must leave the caller's buffer empty, with no part of a file in it.
        QVERIFY(contents.isEmpty());
    }
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(SequenceParsing)
#include "tst_sequence.moc"
