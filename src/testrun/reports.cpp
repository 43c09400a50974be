#include "testrun/reports.h"

#include "wording/testtexts.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace orvix9::test::reports {

namespace {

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
    return wording::stepLines(result.outcome == StepResult::Outcome::Passed, step.name,
                              result.elapsedMs, result.failures);
}

QStringList summary(const Runner &runner)
{
    const int failed = count(runner, StepResult::Outcome::Failed);
    QStringList lines{wording::stepCounts(runner.results().size(),
                                          count(runner, StepResult::Outcome::Passed), failed,
                                          count(runner, StepResult::Outcome::NotRun),
                                          runner.elapsedMs())};
    if (!runner.abortReason().isEmpty())
        lines << wording::testInterrupted(runner.abortReason());
    else
        lines << wording::testVerdict(failed == 0);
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
