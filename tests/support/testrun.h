#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTest>

#include <csignal>
#include <sys/types.h>

// orvix9-test as a technician runs it: its own process, its console output
// kept for the test to read. The program is the one the build made
// (ORVIX9_TEST_EXECUTABLE).
class TestRun
{
public:
    // `blocked`: a signal that the program inherits blocked, as a mask handed
    // down by whatever started it.
    explicit TestRun(const QStringList &arguments, int blocked = 0)
    {
        start(arguments, QProcessEnvironment::systemEnvironment(), blocked);
    }
    TestRun(const QStringList &arguments, const QProcessEnvironment &environment)
    {
        start(arguments, environment, 0);
    }
    ~TestRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    TestRun(const TestRun &) = delete;
    TestRun &operator=(const TestRun &) = delete;

    QString output()
    {
        m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_output;
    }
    QString errors()
    {
        m_errors += QString::fromUtf8(m_process.readAllStandardError());
        return m_errors;
    }
    // Turns the event loop meanwhile, so that a device in this process keeps
    // answering.
    bool waitForEnd()
    {
        return QTest::qWaitFor([this] { return m_process.state() == QProcess::NotRunning; }, 60000);
    }
    int exitCode() const
    {
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    bool waitForStarted() { return m_process.waitForStarted(30000); }
    bool ended() const { return m_process.state() == QProcess::NotRunning; }
    void signal(int number) { ::kill(static_cast<pid_t>(m_process.processId()), number); }

private:
    void start(const QStringList &arguments, const QProcessEnvironment &environment, int blocked)
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setProcessEnvironment(environment);
        if (blocked != 0) {
            m_process.setChildProcessModifier([blocked] {
                sigset_t set;
                sigemptyset(&set);
                sigaddset(&set, blocked);
                ::sigprocmask(SIG_BLOCK, &set, nullptr);
            });
        }
        m_process.start(QStringLiteral(ORVIX9_TEST_EXECUTABLE), arguments);
    }

    QProcess m_process;
    QString m_output;
    QString m_errors;
};
