#include "replay.h"

#include "line.h"
#include "protocol/framereassembler.h"

#include <cmath>

namespace orvix9::sim {

Replay::Replay(Line &line, QList<CapturedBytes> rows, double speed, QObject *parent)
    : QObject(parent), m_line(line), m_rows(std::move(rows))
{
    // A row dropped on a quiet line was given up on once the quiet had
    // lasted a resync gap: its bytes came that much earlier.
    const qint64 quietGap = FrameReassembler::ResyncGap.count() + 1;
    qint64 previous = 0;
    for (const CapturedBytes &row : std::as_const(m_rows)) {
        const qint64 captured = row.quietAfter ? row.time - quietGap : row.time;
        const qint64 due = speed > 0 ? qint64(std::llround(double(captured) / speed)) : 0;
        previous = qMax(previous, due);
        m_due << previous;
    }
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Replay::sendDue);
    connect(&m_line, &Line::writable, this, [this] {
        if (m_running)
            sendDue();
    });
}

void Replay::start()
{
    m_next = 0;
    m_rest.clear();
    m_quietUntil = 0;
    m_running = true;
    m_clock.start();
    sendDue();
}

void Replay::stop()
{
    m_running = false;
    m_timer.stop();
    m_rest.clear();
}

void Replay::sendDue()
{
    while (m_running) {
        if (m_rest.isEmpty()) {
            if (m_next == m_rows.size()) {
                m_running = false;
                emit finished();
                return;
            }
            const qint64 now = m_clock.elapsed();
            const qint64 at = qMax(m_due.at(m_next), m_quietUntil);
            if (at > now) {
                m_timer.start(int(at - now));
                return;
            }
            // Every row due by now goes in one write, as one piece of the
            // stream: a pause of the machine between two of them would read
            // as a quiet line the capture never had. Bytes left for a quiet
            // line end it.
            m_batchEnd = m_next;
            while (m_batchEnd < m_rows.size() && (m_batchEnd == m_next || m_due.at(m_batchEnd) <= now)) {
                m_rest += m_rows.at(m_batchEnd).bytes;
                if (m_rows.at(m_batchEnd++).quietAfter)
                    break;
            }
        }
        QString error;
        const qint64 written = m_line.writeSome(m_rest, &error);
        if (written < 0) {
            const int line = m_rows.at(m_next).line;
            stop();
            emit failed(line, error);
            return;
        }
        m_rest.remove(0, written);
        // The line is full: writable() takes it up again.
        if (!m_rest.isEmpty())
            return;
        const qint64 sentAt = m_clock.elapsed();
        for (; m_next < m_batchEnd; ++m_next) {
            const CapturedBytes &row = m_rows.at(m_next);
            if (row.quietAfter)
                m_quietUntil = sentAt + HoldQuietMs;
            emit sent(row.bytes, row.line, m_due.at(m_next), sentAt);
        }
    }
}

} // namespace orvix9::sim
