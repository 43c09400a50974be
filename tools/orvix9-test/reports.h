#pragma once

#include "runner.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace orvix9::test::reports {

// "réussie   Sortie seule 3 : allumer (4 ms)", then one indented line per
// failure.
QStringList stepLines(const Step &step, const StepResult &result);
// The counts, the time and the verdict.
QStringList summary(const Runner &runner);
// One test case per step; steps that never ran are skipped ones.
QByteArray junit(const Runner &runner);

} // namespace orvix9::test::reports
