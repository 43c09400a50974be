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
    std::unique_ptr<records::History> m_store;
    std::unique_ptr<records::ResultsDbAddress> m_server;

    QString historyPath() const;
    QString resultsDbUrl() const;
    bool prepareServer(QString *error);
};

// The steps and the verdict of a finished run, read from its runner.
void fillRecord(records::RunRecord &record, const Runner &runner, int exitCode);

} // namespace orvix9::test
