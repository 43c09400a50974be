#pragma once

#include "line/capturefile.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

namespace orvix9::sim {

class Line;

// A frame monitor capture played back as the device: the bytes the panel
// received, dropped ones included, in order and at the captured times from
// the opening of the line, sped up or slowed down.
//
// Bytes the panel dropped because the line went quiet after them go out as
// they came, before the panel gave up on them, and the line is then kept
// quiet for HoldQuietMs at least, whatever the speed: the panel must drop
// them again. It sees the quiet only while it runs, which a busy machine may
// not let it do for a few hundred milliseconds: ten resync gaps leave room.
class Replay : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 HoldQuietMs = 1000;

    // `speed`: 1 as captured, 2 twice as fast, 0 as fast as the line takes
    // the bytes.
    Replay(Line &line, QList<CapturedBytes> rows, double speed, QObject *parent = nullptr);

    // From the first row, now: a program has opened the line.
    void start();
    // The program has closed the line: nothing more goes out.
    void stop();
    bool isRunning() const { return m_running; }
    qsizetype rowCount() const { return m_rows.size(); }

signals:
    // A row's bytes have all gone out: the line of the file, when they were
    // due and when they went, in milliseconds from start().
    void sent(const QByteArray &bytes, int line, qint64 dueMs, qint64 sentMs);
    // Every row went out.
    void finished();
    // The line refused the bytes of a row (the program has gone).
    void failed(int line, const QString &error);

private:
    void sendDue();

    Line &m_line;
    QList<CapturedBytes> m_rows;
    // When each row is due, from start(), at the speed asked.
    QList<qint64> m_due;
    qsizetype m_next = 0;
    // The rows of the write under way: m_next up to, not including, this.
    qsizetype m_batchEnd = 0;
    // What of the current row the line has not taken yet.
    QByteArray m_rest;
    qint64 m_quietUntil = 0;
    bool m_running = false;
    QElapsedTimer m_clock;
    QTimer m_timer;
};

} // namespace orvix9::sim
