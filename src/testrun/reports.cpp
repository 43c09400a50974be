#include "testrun/reports.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace orvix9::test::reports {

namespace {

QString seconds(qint64 ms) { return QString::number(static_cast<double>(ms) / 1000.0, 'f', 3); }

// "0,063 s": a French reader's decimal comma.
QString frenchSeconds(qint64 ms) { return seconds(ms).replace(u'.', u',') + QStringLiteral(" s"); }

int count(const Runner &runner, StepResult::Outcome outcome)
{
    int n = 0;
    for (const StepResult &result : runner.results())
        n += result.outcome == outcome ? 1 : 0;
    return n;
}

} // namespace

QStringList stepLines(const Step &step, const StepResult &result)
{
    const QString verdict = result.outcome == StepResult::Outcome::Passed
                                ? QStringLiteral("réussie")
                                : QStringLiteral("ÉCHOUÉE");
    QStringList lines{
        QStringLiteral("%1  %2 (%3 ms)").arg(verdict, step.name).arg(result.elapsedMs)};
    for (const QString &failure : result.failures)
        lines << QStringLiteral("           ") + failure;
    return lines;
}

QStringList summary(const Runner &runner)
{
    const int passed = count(runner, StepResult::Outcome::Passed);
    const int failed = count(runner, StepResult::Outcome::Failed);
    const int notRun = count(runner, StepResult::Outcome::NotRun);
    QString counts = QStringLiteral("%1 étapes\u00A0: %2 réussies, %3 échouées")
                         .arg(runner.results().size())
                         .arg(passed)
                         .arg(failed);
    if (notRun > 0)
        counts += QStringLiteral(", %1 non faites").arg(notRun);
    QStringList lines{counts + QStringLiteral(", en %1").arg(frenchSeconds(runner.elapsedMs()))};
    if (!runner.abortReason().isEmpty())
        lines << QStringLiteral("Test interrompu\u00A0: %1").arg(runner.abortReason());
    else if (failed > 0)
        lines << QStringLiteral("Résultat\u00A0: ÉCHEC");
    else
        lines << QStringLiteral("Résultat\u00A0: RÉUSSITE");
    return lines;
}

namespace {

// Where a save to `path` lands: the save follows links, even to a file that
// does not exist yet, and the folders on the way may be links too.
QString landingPath(QString path)
{
    // As many links as the system itself follows before it gives up.
    for (int hops = 0; hops < 40 && QFileInfo(path).isSymLink(); ++hops)
        path = QFileInfo(path).symLinkTarget();
    const QFileInfo info(path);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? info.absolutePath() : folder) + u'/' + info.fileName();
}

} // namespace

bool sameFile(const QString &a, const QString &b)
{
    if (landingPath(a) == landingPath(b))
        return true;
#ifdef Q_OS_UNIX
    struct stat first
    {
    };
    struct stat second
    {
    };
    return ::stat(QFile::encodeName(a).constData(), &first) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
#else
    return false;
#endif
}

} // namespace orvix9::test::reports
