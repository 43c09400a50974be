#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A throwaway PostgreSQL cluster: made with initdb in a temporary folder,
// reached through a Unix socket in that folder only (no TCP), run as a user
// who is not root (PostgreSQL refuses root: when the tests run as root, as
// nobody, who owns the folder). Started and stopped by its process number;
// stopped and removed when destroyed.
class PostgresServer
{
public:
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer &) = delete;
    PostgresServer &operator=(const PostgresServer &) = delete;

    // Makes the cluster the first time, then starts it; false with
    // problem() when it cannot be done here (the test skips with it).
    bool start();
    // A fast shutdown: the sessions are ended, the data kept for start().
    bool stop();
    QString problem() const { return m_problem; }

    // The superuser's name and password.
    static QString user() { return QStringLiteral("orvix9"); }
    static QString password() { return QStringLiteral("banc-de-test"); }
    QString socketFolder() const;
    // postgresql://orvix9@/<database>?host=<socket folder>, without the
    // password.
    QString url(const QString &database) const;
    // A database of its own for one test.
    bool createDatabase(const QString &name);

private:
    bool runAsOwner(const QString &program, const QStringList &arguments);
    QStringList asOwner(const QString &program, const QStringList &arguments) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_bin;
    bool m_asNobody = false;
    bool m_made = false;
    QProcess m_server;
    QString m_log;
    QString m_problem;
};
