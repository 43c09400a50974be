#pragma once

#include "records/runrecord.h"

#include <QCommandLineOption>
#include <QString>
#include <QStringList>

#include <memory>

class QCommandLineParser;

namespace orvix9::records {
class History;
struct ResultsDbAddress;
} // namespace orvix9::records

namespace orvix9::test {

class Runner;

// The station's name when none is given: the machine's.
QString defaultStation();

// The records of the runs made on a station, without a command line: the
// station's history, which gives each run its attempt, and the address of
// the line's database. Every program that tests units keeps its runs here,
// so that they are kept the same way.
class RunKeeper
{
public:
    RunKeeper();
    ~RunKeeper();
    RunKeeper(const RunKeeper &) = delete;
    RunKeeper &operator=(const RunKeeper &) = delete;

    // Opens the history at `historyPath` (History::defaultPath() when empty)
    // ready to take a run, and reads `resultsDbUrl` (none when empty). False
    // with the reason in French.
    [[nodiscard]] bool prepare(const QString &historyPath, const QString &resultsDbUrl,
                               QString *error);
    records::History &history() { return *m_store; }
    // Null when the runs go to no line's database.
    const records::ResultsDbAddress *server() const { return m_server.get(); }

    // Keeps the finished run, giving it its attempt; false with the reason.
    [[nodiscard]] bool keep(records::RunRecord &record, QString *error);
    // Sends the run to the line's database: with what the history still
    // holds when the run was kept there, alone otherwise (it would never be
    // sent later). The warning to show, empty when it went.
    QString send(const records::RunRecord &record, bool kept);

private:
    std::unique_ptr<records::History> m_store;
    std::unique_ptr<records::ResultsDbAddress> m_server;
};

// What the history at `historyPath` still holds for the line's database,
// sent on a connection of its own, so that it may run beside the program's
// other work (in a thread of its own). The warning to show, empty when
// everything went.
QString sendPendingFrom(const QString &historyPath, const records::ResultsDbAddress &server);

// Reads the line's database's address: none for an empty URL. False with the
// reason in French.
bool readResultsDbUrl(const QString &url, std::unique_ptr<records::ResultsDbAddress> *address,
                      QString *error);

// The identity and what was run, as the record carries it, started now.
records::RunRecord startRecord(const QString &serial, const QString &operatorName,
                               const QString &station, const QByteArray &sequenceFile,
                               const QString &sequenceName, const QString &port);

// What orvix9-test keeps of a run: who tested which unit on which station,
// the station's history and the line's database. Its options are added to
// the program's; the run itself knows nothing of it.
class Recording
{
public:
    explicit Recording(QCommandLineParser &parser);
    ~Recording();

    // The modes that need no device and no sequence; each returns the exit
    // code.
    // --record FILE, for the check that no two reports are one file.
    const QCommandLineOption &recordOption() const { return m_record; }
    bool showsHistory() const;
    bool sendsPending() const;
    int showHistory(const QStringList &serials);
    int sendPending();

    // Before the port is opened: the identity, the history (opened, and
    // ready to take the run) and the address of the line's database. False
    // with the reason in French.
    [[nodiscard]] bool prepare(QString *error);

    // The identity and what was run, as the record carries it.
    records::RunRecord start(const QByteArray &sequenceFile, const QString &sequenceName,
                             const QString &port) const;
    // Keeps the finished run in the history, giving it its attempt, and
    // sends what is pending to the line's database. Whatever goes wrong is
    // told through complain() and warn(); false when the run could not be
    // kept.
    [[nodiscard]] bool keep(records::RunRecord &record);
    // Once the record is kept: --record's file and the line's database.
    // False when the file could not be written.
    [[nodiscard]] bool report(const records::RunRecord &record, bool kept);

private:
    QCommandLineParser &m_parser;
    QCommandLineOption m_serial;
    QCommandLineOption m_operator;
    QCommandLineOption m_station;
    QCommandLineOption m_requireSerial;
    QCommandLineOption m_record;
    QCommandLineOption m_history;
    QCommandLineOption m_historyShow;
    QCommandLineOption m_resultsDb;
    QCommandLineOption m_sendPending;
    RunKeeper m_keeper;

    QString historyPath() const;
    QString resultsDbUrl() const;
};

// 0 every step passed, 1 a step failed, 2 the run was cut short (the device
// lost, a stop): orvix9-test's exit code, and the verdict the record keeps.
int exitCode(const Runner &runner);

// The steps and the verdict of a finished run, read from its runner.
void fillRecord(records::RunRecord &record, const Runner &runner, int exitCode);

} // namespace orvix9::test
