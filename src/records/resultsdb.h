#pragma once

#include "runrecord.h"

#include <QString>
#include <QStringList>

#include <optional>

class QSqlDatabase;

namespace orvix9::records {

class History;

// Where the line's PostgreSQL database is, as libpq's connection keywords
// (host, port, dbname, user, sslmode...), each one quoted.
struct ResultsDbAddress
{
    QStringList keywords;
};

// Reads a postgresql:// URL. One holding a password is refused: passwords
// come from ~/.pgpass or PGPASSWORD only, where they are not shown by ps or
// kept in a shell's history. False with the reason in French, which never
// repeats the URL.
std::optional<ResultsDbAddress> parseResultsDbUrl(const QString &url, QString *error);

// A connection to the line's database that creates its tables when they are
// absent and takes each run once: the run id is the key, and a run and its
// steps go in one transaction, so that a send cut half-way leaves nothing
// and is simply made again.
class ResultsDb
{
public:
    explicit ResultsDb(ResultsDbAddress address);
    ~ResultsDb();
    ResultsDb(const ResultsDb &) = delete;
    ResultsDb &operator=(const ResultsDb &) = delete;

    static bool driverAvailable();

    [[nodiscard]] bool connect(QString *error);
    // True once the run is there, sent now or before.
    [[nodiscard]] bool send(const RunRecord &run, QString *error);

private:
    QSqlDatabase database() const;

    ResultsDbAddress m_address;
    QString m_connection;
};

struct SendOutcome
{
    int sent = 0;
    // Still waiting after this send.
    int left = 0;
    // Why the send stopped, in French; empty when everything pending went.
    QString error;
};

// Sends what the history still holds for the line's database, oldest first,
// and marks each run sent once the server has it.
SendOutcome sendPending(History &history, const ResultsDbAddress &address);

} // namespace orvix9::records
