/*
 * Scans C++ sources for French texts whose punctuation could wrap onto the next line.
 * stringLiterals() walks a source once and returns its decoded literals, and breakableSpaces()
 * then reports each ordinary space that stands where a non-breaking one belongs. One test runs
 * this pair on small snippets with known counts, so that a scanner that finds nothing can't pass
 * unnoticed. The other runs it on the files under :/sources, one data row per file.
 */
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace {

// Texts that are kept word for word as the windows were drawn, spaces
// included.
const QStringList KeptAsDrawn = {QStringLiteral("Sélectionner le port de communication :")};


QChar decodeEscape(const QString &source, qsizetype &at)
{
    const QChar c = source[at++];
    switch (c.unicode()) {
    case 'n':
        return u'\n';
    case 't':
        return u'\t';
    case 'u': {
        const QChar code(source.mid(at, 4).toUShort(nullptr, 16));
        at += 4;
        return code;
    }
    default:
        return c; // \" \\ \'
    }
}

// The string literals of a C++ source, decoded, adjacent ones joined as the
// compiler joins them.
QStringList stringLiterals(const QString &source)
{
    QStringList literals;
    bool joinNext = false;
    qsizetype at = 0;
    while (at < source.size()) {
        const QChar c = source[at];
        if (source.mid(at, 2) == QStringLiteral("//")) {
            // Stops on the newline rather than past it. The next pass takes that as white space,
            // so a comment between two literals doesn't keep them from being joined.
            at = source.indexOf(u'\n', at);
            if (at < 0)
                break;
        } else if (source.mid(at, 2) == QStringLiteral("/*")) {
            at = source.indexOf(QStringLiteral("*/"), at);
            if (at < 0)
                break;
            at += 2;
        } else if (c == u'\'') {
            // A character literal: '"' opens no string.
            for (++at; at < source.size() && source[at] != u'\''; ++at) {
                // Skips the escaped character too, so that the quote in '\'' doesn't end the
                // literal early.
                if (source[at] == u'\\')
                    ++at;
            }
            ++at;
            joinNext = false;
        } else if (c == u'"') {
            QString text;
            for (++at; at < source.size() && source[at] != u'"';) {
                if (source[at] == u'\\') {
                    ++at;
                    text += decodeEscape(source, at);
                } else {
                    text += source[at++];
                }
            }
            ++at;
            if (joinNext)
                literals.last() += text;
            else
                literals << text;
            joinNext = true;
        } else {
            // White space leaves joinNext alone; a comma, a plus or a letter clears it, and the
            // next literal starts an entry of its own.
            if (!c.isSpace())
                joinNext = false;
            ++at;
        }
    }
    return literals;
}

// SQL is no French: "WHERE serial = ?" keeps its space.
bool isSql(const QString &text)
{
    // Anchored at the start and case-sensitive: a French sentence that merely mentions SQL further
    // on is still checked.
    static const QRegularExpression statement(
        QStringLiteral("^\\s*(SELECT|INSERT|UPDATE|DELETE|CREATE|WHERE|PRAGMA)\\b"));
    return statement.match(text).hasMatch();
}

// Where a line may break between a word and its punctuation: an ordinary
// space before ":", ";", "!" or "?", or inside « ».
QStringList breakableSpaces(const QString &text)
{
    if (isSql(text))
        return {};
    static const QString breakable = QStringLiteral(" \t\n");
    QStringList found;
    // Stops one short because each step looks at a pair; an empty or one-character text gives no
    // pair, and a space that ends the text isn't reported.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        const QChar here = text[i];
        const QChar next = text[i + 1];
        if ((breakable.contains(here) && QStringLiteral(":;!?»").contains(next)) ||
            (here == u'«' && breakable.contains(next)))
            found << QStringLiteral("« %1 » at %2").arg(text).arg(i);
    }
    return found;
}

} // namespace

class TestFrenchTypography : public QObject
{
    Q_OBJECT

private slots:
    void theScanFindsWhatItLooksFor_data();
    void theScanFindsWhatItLooksFor();
    void ourTextsKeepTheirPunctuationOnTheLine_data();
    void ourTextsKeepTheirPunctuationOnTheLine();
};

void TestFrenchTypography::theScanFindsWhatItLooksFor_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("found");

    QTest::newRow("space before a colon") << R"(tr("Port absent : rien");)" << 1;
    QTest::newRow("non-breaking spaces") << R"(tr("Port absent\u00A0: rien\u202F?");)" << 0;
    // Two finds: the « at 10 with a space after it, and the space at 19 before the ».
    QTest::newRow("inside guillemets") << R"(tr("le groupe « dialout »");)" << 2;
    // Only the joined text "le groupe : dialout" has a space before the colon; taken apart,
    // neither literal would be reported.
    QTest::newRow("across joined literals") << "tr(\"le groupe \"\n   \": dialout\");" << 1;
    QTest::newRow("SQL") << R"(q.prepare("SELECT count(*) FROM runs "
                                 "WHERE serial = ?");)" << 0;
    QTest::newRow("French about SQL") << R"(tr("la base SQL : rien");)" << 1;
    QTest::newRow("a comment, a character, a format")
        << "// Port absent : rien\nconst char c = '\"'; f(\"%1:%2\");" << 0;
}

void TestFrenchTypography::theScanFindsWhatItLooksFor()
{
    QFETCH(QString, source);
    QFETCH(int, found);

    QStringList all;
    for (const QString &literal : stringLiterals(source))
        all += breakableSpaces(literal);
    QCOMPARE(all.size(), found);
}

void TestFrenchTypography::ourTextsKeepTheirPunctuationOnTheLine_data()
{
    QTest::addColumn<QString>("path");

    // Each program's own main.cpp, not one standing for both.
    for (const char *file : {":/sources/src/ui/mainwindow.cpp", ":/sources/tools/orvix9-test/main.cpp",
                             ":/sources/tools/orvix9-station/main.cpp"})
        QVERIFY2(QFile::exists(QString::fromLatin1(file)), file);
    QDirIterator files(QStringLiteral(":/sources"), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QTest::newRow(qPrintable(path.mid(QStringLiteral(":/sources/").size()))) << path;
    }
}

void TestFrenchTypography::ourTextsKeepTheirPunctuationOnTheLine()
{
    QFETCH(QString, path);

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QStringList found;
    for (const QString &literal : stringLiterals(QString::fromUtf8(file.readAll()))) {
        // The whole joined literal has to match to be exempt; a longer text containing it is still
        // checked.
        if (!KeptAsDrawn.contains(literal))
            found += breakableSpaces(literal);
    }
    QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
}

QTEST_MAIN(TestFrenchTypography)
#include "tst_frenchtypography.moc"
