/*
 * Runs a private PostgreSQL server for tests, from a cluster made in a temporary folder. The first
 * start() finds the programs, makes the cluster with initdb and then launches postgres; later ones
 * reuse the cluster, so databases outlive a stop(). Commands pass through asOwner(), which changes
 * user when the test runs as root. Clients connect through a socket in the same folder, and
 * createDatabase() needs the server running. Steps that fail leave their reason in m_problem.
 */
#include "postgresserver.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>

#include <csignal>
#include <unistd.h>

namespace {

// nobody's ids on Debian.
constexpr int NobodyId = 65534;

// Walks the version folders from the last name back, so with 14 and 15 installed 15 is tried
// first. A folder lacking initdb or postgres is passed over, and an empty result means that none
// will do.
QString binFolder()
{
    const QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql"))
                                     .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (auto v = versions.rbegin(); v != versions.rend(); ++v) {
        const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(*v);
        if (QFile::exists(bin + QStringLiteral("/initdb")) &&
            QFile::exists(bin + QStringLiteral("/postgres")))
            return bin;
    }
    return {};
}

} // namespace

PostgresServer::PostgresServer() = default;

PostgresServer::~PostgresServer() { stop(); }

// Returns the whole command as one list, the program first; callers start it with first() and
// mid(1). As root, the list begins with setpriv and its options instead, and the program follows
// the "--".
QStringList PostgresServer::asOwner(const QString &program, const QStringList &arguments) const
{
    if (!m_asNobody)
        return QStringList{program} + arguments;
    // setpriv runs the program in its own place: the number stays the
    // server's own, for stop() to signal.
    return QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(NobodyId),
                       QStringLiteral("--regid=%1").arg(NobodyId), QStringLiteral("--clear-groups"),
                       QStringLiteral("--")} +
           QStringList{program} + arguments;
}

bool PostgresServer::runAsOwner(const QString &program, const QStringList &arguments)
{
    const QStringList command = asOwner(program, arguments);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The owner can enter this folder, which may not be so of the test's current one.
    process.setWorkingDirectory(m_dir->path());
    process.start(command.first(), command.mid(1));
    // waitForFinished() is also false when the program could not be started or is still running
    // after 120 s; in the latter case the QProcess kills it on leaving this function.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        m_problem = QStringLiteral("%1 failed: %2")
                        .arg(command.join(u' '), QString::fromLocal8Bit(process.readAll()));
        return false;
    }
    return true;
}

QString PostgresServer::socketFolder() const { return m_dir ? m_dir->path() : QString(); }

QString PostgresServer::url(const QString &database) const
{
    // The host before the slash is left out and given as a parameter instead: libpq takes a host
    // that begins with a slash as the folder of a Unix socket. The password is not part of the
    // address.
    return QStringLiteral("postgresql://%1@/%2?host=%3").arg(user(), database, socketFolder());
}

bool PostgresServer::start()
{
    if (m_server.state() != QProcess::NotRunning)
        return true;
    // m_made is set only after initdb succeeds, so a start() that failed earlier begins again with
    // a new folder.
    if (!m_made) {
        m_bin = binFolder();
        if (m_bin.isEmpty()) {
            m_problem = QStringLiteral("PostgreSQL's server is not installed (no "
                                       "/usr/lib/postgresql/*/bin/initdb; scripts/test installs "
                                       "postgresql-15)");
            return false;
        }
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
            m_problem = QStringLiteral("Qt's PostgreSQL driver is not installed (libqt6sql6-psql)");
            return false;
        }
        m_dir = std::make_unique<QTemporaryDir>();
        if (!m_dir->isValid()) {
            m_problem = QStringLiteral("no temporary folder");
            return false;
        }
        // PostgreSQL refuses to run as root, so the cluster then belongs to nobody.
        m_asNobody = ::geteuid() == 0;
        if (m_asNobody) {
            // QTemporaryDir lets only its owner in, so the folder itself must change hands; root
            // can still write there.
            if (::chown(QFile::encodeName(m_dir->path()).constData(), NobodyId, NobodyId) != 0) {
                m_problem = QStringLiteral("cannot give the cluster's folder to nobody");
                return false;
            }
            // nobody must reach the folder through every folder above it.
            QProcess probe;
            // Runs test -w as nobody, which finds a closed parent folder here, with a clear
            // message, before initdb trips over it.
            const QStringList command =
                asOwner(QStringLiteral("test"), {QStringLiteral("-w"), m_dir->path()});
            probe.start(command.first(), command.mid(1));
            if (!probe.waitForFinished(30000) || probe.exitCode() != 0) {
                m_problem =
                    QStringLiteral("nobody cannot reach %1 (the server may not run as root; "
                                   "set TMPDIR to a folder nobody can reach)")
                        .arg(m_dir->path());
                return false;
            }
        }
        const QString passwordFile = m_dir->filePath(QStringLiteral("password"));
        QFile file(passwordFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(password().toUtf8() + '\n') < 0) {
            m_problem = QStringLiteral("cannot write the password file");
            return false;
        }
        // Closing writes out what QFile still holds in its buffer, which initdb is about to read.
        file.close();
        if (m_asNobody &&
            ::chown(QFile::encodeName(passwordFile).constData(), NobodyId, NobodyId) != 0) {
            m_problem = QStringLiteral("cannot give the password file to nobody");
            return false;
        }
        // The cluster goes in data, a subfolder, because initdb refuses a folder that is not empty
        // and the password file already lies beside it. The scram setting covers the local socket
        // too, so clients must give the password. --no-locale also keeps the server's messages in
        // English, which the wait for readiness below depends on.
        if (!runAsOwner(m_bin + QStringLiteral("/initdb"),
                        {QStringLiteral("-D"), m_dir->filePath(QStringLiteral("data")),
                         QStringLiteral("-U"), user(), QStringLiteral("--pwfile=") + passwordFile,
                         QStringLiteral("--auth=scram-sha-256"), QStringLiteral("--no-locale"),
                         QStringLiteral("-E"), QStringLiteral("UTF8"),
                         QStringLiteral("--no-sync")}))
            return false;
        m_made = true;
    }
    // A ready message left from an earlier run would end the wait below too soon.
    m_log.clear();
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    // m_server is reused from one start to the next; without this, each restart would connect one
    // more reader.
    QObject::disconnect(&m_server, nullptr, nullptr, nullptr);
    QObject::connect(&m_server, &QProcess::readyRead,
                     [this] { m_log += QString::fromLocal8Bit(m_server.readAll()); });
    // -k puts the socket in the temporary folder, where url() and createDatabase() look for it.
    // Turning fsync off gives up surviving a system crash, which a throwaway cluster does not
    // need.
    const QStringList command = asOwner(
        m_bin + QStringLiteral("/postgres"),
        {QStringLiteral("-D"), m_dir->filePath(QStringLiteral("data")), QStringLiteral("-k"),
         m_dir->path(), QStringLiteral("-c"), QStringLiteral("listen_addresses="),
         QStringLiteral("-c"), QStringLiteral("fsync=off"), QStringLiteral("-c"),
         QStringLiteral("max_connections=40")});
    m_server.start(command.first(), command.mid(1));
    if (!m_server.waitForStarted(30000)) {
        m_problem = QStringLiteral("postgres did not start: %1").arg(m_server.errorString());
        return false;
    }
    // qWaitFor() turns the event loop, which lets readyRead fill m_log. The wait also ends when
    // the server exits, so as not to sit out the 120 s; the state is therefore tested again
    // afterwards to tell the two apart.
    if (!QTest::qWaitFor(
            [this] {
                return m_log.contains(QLatin1String("ready to accept connections")) ||
                       m_server.state() == QProcess::NotRunning;
            },
            120000) ||
        m_server.state() == QProcess::NotRunning) {
        m_problem = QStringLiteral("postgres did not get ready:\n%1").arg(m_log);
        stop();
        return false;
    }
    return true;
}

bool PostgresServer::stop()
{
    // Besides making a second stop() harmless, this keeps kill() from getting process number 0,
    // which would signal the test's own process group.
    if (m_server.state() == QProcess::NotRunning)
        return true;
    // SIGINT: a fast shutdown, which does not wait for the clients to go.
    ::kill(static_cast<pid_t>(m_server.processId()), SIGINT);
    // A server still running after 60 s is killed outright, and false tells the caller that it did
    // not shut down by itself.
    if (!m_server.waitForFinished(60000)) {
        m_server.kill();
        m_server.waitForFinished(10000);
        return false;
    }
    return true;
}

bool PostgresServer::createDatabase(const QString &name)
{
    // A fresh name for each call, since addDatabase() replaces a connection that has the same
    // name.
    const QString connection = QUuid::createUuid().toString();
    bool created = false;
    {
        // The inner block ends the lives of db and query before removeDatabase(), which expects
        // nobody to be using the connection any more.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
        db.setHostName(socketFolder());
        db.setUserName(user());
        db.setPassword(password());
        // A client must connect to some database to create another; initdb makes this one in every
        // cluster.
        db.setDatabaseName(QStringLiteral("postgres"));
        if (db.open()) {
            QSqlQuery query(db);
            // The quotes keep capitals and dashes in the name as given. A name already taken makes
            // the query fail, with the server's message in m_problem.
            created = query.exec(QStringLiteral("CREATE DATABASE \"%1\"").arg(name));
            if (!created)
                m_problem = query.lastError().text();
        } else {
            m_problem = db.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return created;
}
