/*
 * Runs each program in the table once per option and locale, and checks the exit status and what
 * is printed. The data function builds the rows, and the test function launches one process for
 * each. A version answer is compared exactly; a help answer goes through englishIn(), which
 * returns the English it recognises, so an empty list is a pass. The executables' paths and the
 * project version come from macros set by the build.
 */
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

// What every program answers to --help and --version, run as the user runs
// it: on a machine with no display, in any locale, and in French every line.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void answersWithoutADisplayInFrench_data();
    void answersWithoutADisplayInFrench();
};

namespace {

struct Program
{
    const char *name;
    const char *path;
};

// The first two programs must be defined by the build; the other two are tested only where their
// macros exist.
const Program Programs[] = {
    {"orvix9-panel", ORVIX9_PANEL_EXECUTABLE},
    {"orvix9-test", ORVIX9_TEST_EXECUTABLE},
#ifdef ORVIX9_SIM_EXECUTABLE
    {"orvix9-sim", ORVIX9_SIM_EXECUTABLE},
#endif
#ifdef ORVIX9_STATION_EXECUTABLE
    {"orvix9-station", ORVIX9_STATION_EXECUTABLE},
#endif
};

// Words of English that a French text never holds, and Qt's own English
// headings. Option names ("--help") and placeholders ("<fichier>") are taken
// out before the words are looked at.
const QStringList EnglishWords = {
    QStringLiteral("usage"),  QStringLiteral("displays"), QStringLiteral("help"),
    QStringLiteral("information"), QStringLiteral("the"), QStringLiteral("and"),
    QStringLiteral("with"),   QStringLiteral("from"),     QStringLiteral("this"),
    QStringLiteral("that"),   QStringLiteral("is"),       QStringLiteral("are"),
    QStringLiteral("of"),     QStringLiteral("to"),       QStringLiteral("which"),
    QStringLiteral("will"),   QStringLiteral("by"),       QStringLiteral("when"),
    QStringLiteral("each"),   QStringLiteral("be"),       QStringLiteral("default"),
};

// An English heading ("Options:", "Arguments:") has no space before its
// colon, a French one a no-break space.
const QRegularExpression EnglishColon(QStringLiteral("\\b(Options|Arguments|Usage):"));

// Two searches add to one list: whole lines with an English heading, then single words. From "-h,
// --help  Displays help" the options are removed, leaving "displays" and "help" to be reported.
QStringList englishIn(const QString &text)
{
    QString words = text;
    // The option must follow a space, a bracket, a bar or the start of the text, so hyphens inside
    // ordinary words are left alone. The "?" in the class covers "-?".
    words.remove(QRegularExpression(QStringLiteral("(^|\\s|\\[|\\|)--?[\\w?][\\w=-]*")));
    words.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    QStringList found;
    for (const QString &line : text.split(u'\n')) {
        if (EnglishColon.match(line).hasMatch())
            found << line;
    }
    // The apostrophe counts as part of a word, so "l'aide" stays whole and only complete words are
    // compared with the list.
    for (const QString &word :
         words.toLower().split(QRegularExpression(QStringLiteral("[^\\w']+")), Qt::SkipEmptyParts)) {
        if (EnglishWords.contains(word))
            found << word;
    }
    return found;
}

} // namespace

void TestCommandLine::answersWithoutADisplayInFrench_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("locale");

    // Three options in three locales give nine rows a program.
    for (const Program &program : Programs) {
        for (const char *option : {"--help", "-h", "--version"}) {
            for (const char *locale : {"C.UTF-8", "fr_FR.UTF-8", "en_US.UTF-8"}) {
                QTest::addRow("%s %s, LANG=%s", program.name, option, locale)
                    << QString::fromLatin1(program.name) << QString::fromLocal8Bit(program.path)
                    << QString::fromLatin1(option) << QString::fromLatin1(locale);
            }
        }
    }
}

void TestCommandLine::answersWithoutADisplayInFrench()
{
    QFETCH(QString, program);
    QFETCH(QString, path);
    QFETCH(QString, option);
    QFETCH(QString, locale);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LC_ALL, LC_MESSAGES and LANGUAGE take precedence over LANG for messages; left in place, they
    // could hide the locale under test. The other three could supply a display or choose a
    // platform plugin.
    for (const QString &name : {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"),
                                QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("LANGUAGE"),
                                QStringLiteral("LC_ALL"), QStringLiteral("LC_MESSAGES")})
        environment.remove(name);
    environment.insert(QStringLiteral("LANG"), locale);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(path, {option});
    // Also false when the program could not be started, in which case errorString() gives the
    // reason.
    QVERIFY2(process.waitForFinished(60000), qPrintable(process.errorString()));
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    const QString errors = QString::fromUtf8(process.readAllStandardError());

    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == 0, qPrintable(errors));
    if (option == QLatin1String("--version")) {
        // The whole output is compared, so an extra line or a missing newline fails.
        QCOMPARE(output, QStringLiteral("%1 %2\n").arg(program, ORVIX9_PROJECT_VERSION));
        return;
    }
    // The no-break space before the colon is the French form; "Usage:" or a plain space fails
    // here.
    QVERIFY2(output.startsWith(QStringLiteral("Utilisation\u00A0: ")), qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("--version")), qPrintable(output));
    const QStringList english = englishIn(output);
    QVERIFY2(english.isEmpty(),
             qPrintable(QStringLiteral("English in the help: %1\n%2")
                            .arg(english.join(QStringLiteral(", ")), output)));
}

// No GUI application is created, so the test itself needs no display either.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
