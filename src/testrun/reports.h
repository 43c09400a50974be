#pragma once

#include "testrun/runner.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace orvix9::test::reports {

// "réussie   Sortie seule 3 : allumer (4 ms)", then one indented line per
// failure.
QStringList stepLines(const Step &step, const StepResult &result);
// The counts, the time and the verdict.
QStringList summary(const Runner &runner);
// Whether saving to both paths would write one file: the same name, a link to
// the other (made or not yet), or a hard link.
bool sameFile(const QString &a, const QString &b);

} // namespace orvix9::test::reports
