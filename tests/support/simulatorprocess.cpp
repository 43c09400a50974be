/*
 * Drives a child process through QProcess and collects its standard output. The first line printed
 * is taken by start() as the path, so start() has to succeed before lines() or hasLine() is used,
 * or the path would land among the kept lines. Later lines move from the process's buffer into
 * m_lines only when lines() is called. Both signal() and the destructor do nothing to a process
 * that has already ended.
 */
#include "simulatorprocess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <algorithm>
#include <csignal>

SimulatorProcess::SimulatorProcess(const QStringList &arguments) : m_arguments(arguments)
{
    // What it says on standard error belongs in the test's log.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

SimulatorProcess::~SimulatorProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString SimulatorProcess::executable() { return QStringLiteral(ORVIX9_SIM_EXECUTABLE); }

bool SimulatorProcess::start(int timeoutMs)
{
    m_process.start(executable(), m_arguments);
    if (!m_process.waitForStarted(timeoutMs))
        return false;
    // A fresh deadline for the first line: together with the launch, start() can take up to twice
    // timeoutMs.
    const QDeadlineTimer deadline(timeoutMs);
    while (!m_process.canReadLine()) {
        if (deadline.hasExpired() || !m_process.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
    m_path = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    return !m_path.isEmpty();
}

QStringList SimulatorProcess::lines()
{
    // Takes complete lines only; a partial one stays buffered for a later call.
    while (m_process.canReadLine())
        m_lines << QString::fromLocal8Bit(m_process.readLine()).trimmed();
    return m_lines;
}

bool SimulatorProcess::hasLine(const QString &prefix)
{
    const QStringList all = lines();
    return std::any_of(all.begin(), all.end(),
                       [&](const QString &line) { return line.startsWith(prefix); });
}

void SimulatorProcess::send(const QString &command)
{
    m_process.write((command + u'\n').toLocal8Bit());
}

void SimulatorProcess::closeInput() { m_process.closeWriteChannel(); }

bool SimulatorProcess::signal(int number)
{
    // Without a running child processId() is 0, and kill(0, ...) would signal the test's own
    // process group.
    if (m_process.state() == QProcess::NotRunning)
        return true;
    ::kill(static_cast<pid_t>(m_process.processId()), number);
    return waitForEnd();
}

bool SimulatorProcess::waitForEnd(int timeoutMs)
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    // The in-process panel keeps running meanwhile.
    const QDeadlineTimer deadline(timeoutMs);
    // Slices of 10 ms alternate between this process's events and the child's end, so neither wait
    // starves the other.
    while (m_process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        m_process.waitForFinished(10);
    }
    return m_process.state() == QProcess::NotRunning;
}
