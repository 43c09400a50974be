#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// Debian's ser2net as a throwaway device server: its configuration in a
// temporary folder, listening on 127.0.0.1 at a free port, its serial side on
// the given device (a pseudo-terminal the test or the simulator holds).
// Stopped by its own process number when destroyed, or by stop().
class Ser2netServer
{
public:
    enum class Mode {
        // Bytes as they are (Telnet off): tcp://
        Raw,
        // Telnet with the line settings carried over: rfc2217://
        Rfc2217,
    };

    // `host` is where it listens: 127.0.0.1 or ::1.
    Ser2netServer(const QString &device, Mode mode,
                  const QString &lineSettings = QStringLiteral("9600n81"),
                  const QString &host = QStringLiteral("127.0.0.1"));
    ~Ser2netServer();
    Ser2netServer(const Ser2netServer &) = delete;
    Ser2netServer &operator=(const Ser2netServer &) = delete;

    // Where ser2net is, or empty when it is not installed.
    static QString executable();

    // Starts it on a free port, or on the port it had before it was stopped,
    // and waits until it takes connections; false (with the reason in
    // error()) when it does not.
    bool start(int timeoutMs = 10000);
    bool restart(int timeoutMs = 10000);
    // Ends it (SIGTERM, then SIGKILL if it lingers) and waits for the end.
    void stop();
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }

    quint16 port() const { return m_port; }
    // tcp://127.0.0.1:PORT, rfc2217://[::1]:PORT...
    QString address() const;
    QString error() const { return m_error; }

private:
    bool run(quint16 port, int timeoutMs);

    QString m_device;
    Mode m_mode;
    QString m_lineSettings;
    QString m_host;
    QTemporaryDir m_folder;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};
