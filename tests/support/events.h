#pragma once

#include <QCoreApplication>
#include <QTest>

// For a check that something did not happen: true once the event loop has
// handled everything posted before this call (a queued signal, a deferred
// call), as seen by a call queued behind them, rather than after a guess at
// how long that takes.
inline bool postedEventsHandled()
{
    QObject context;
    bool reached = false;
    QMetaObject::invokeMethod(
        &context, [&reached] { reached = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&reached] { return reached; });
}
