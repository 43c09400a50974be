#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// orvix9-sim run as a child process: the device on the other end of the line,
// as the demo runs it. Its standard input takes commands; its standard output,
// after the path of its terminal, is kept line by line for the test to look
// at. Stopped, if still running, when destroyed.
class SimulatorProcess
{
public:
    explicit SimulatorProcess(const QStringList &arguments = {});
    ~SimulatorProcess();
    SimulatorProcess(const SimulatorProcess &) = delete;
    SimulatorProcess &operator=(const SimulatorProcess &) = delete;

    // The simulator's program file, for a test that starts it its own way.
    static QString executable();

    // Starts it and waits for the path of its terminal; false if none came.
    bool start(int timeoutMs = 10000);
    QString path() const { return m_path; }

    // The lines of standard output after the path, as far as they have come.
    QStringList lines();
    // Whether some line starts with the prefix.
    bool hasLine(const QString &prefix);

    void send(const QString &command);
    void closeInput();
    // Ends it as a signal would (SIGTERM, SIGINT...) or pulls the plug
    // (SIGKILL); true once it has ended.
    bool signal(int number);
    bool waitForEnd(int timeoutMs = 10000);
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QStringList m_arguments;
    QString m_path;
    QStringList m_lines;
};
