/*
 * Turns the command line's options into a run's record, its place in the history and its sending
 * to the results database. For a run, prepare() comes first, because it opens the history and
 * reads the address that keeping and sending rely on. start() then makes the record, fillRecord()
 * adds the steps and verdict, keep() stores it, and report() writes the file and sends.
 * showHistory() and sendPending() open the history themselves and need no prepare(). RunKeeper
 * does the storing and sending; Recording adds the options and the messages.
 */
#include "testrun/recording.h"

#include "line/files.h"
#include "records/history.h"
#include "records/resultsdb.h"
#include "testrun/reports.h"
#include "testrun/runner.h"
#include "wording/commandline.h"
#include "wording/commandlinetexts.h"
#include "wording/filetexts.h"
#include "wording/recordtexts.h"
#include "wording/testtexts.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSysInfo>


namespace orvix9::test {

namespace {

using records::Verdict;

void say(const QString &text) { wording::say(text); }

void complain(const QString &text)
{
    wording::complain(QCoreApplication::applicationName(), text);
}

constexpr int ShownRuns = 20;

} // namespace

// Keeps a reference to the parser and asks it again in later calls. The parser must therefore
// outlive this object, and must have parsed the arguments before the other methods are used.
Recording::Recording(QCommandLineParser &parser)
    : m_parser(parser),
      m_serial(QStringLiteral("serial"), wording::serialOptionHelp(), wording::serialValue()),
      m_operator(QStringLiteral("operator"), wording::operatorOptionHelp(), wording::nameValue()),
      m_station(QStringLiteral("station"), wording::stationOptionHelp(), wording::nameValue()),
      m_requireSerial(QStringLiteral("require-serial"), wording::requireSerialOptionHelp()),
      m_record(QStringLiteral("record"), wording::recordOptionHelp(), wording::fileValue()),
      m_history(QStringLiteral("history"),
                wording::historyOptionHelp(records::History::defaultPath()),
                wording::fileValue()),
      m_historyShow(QStringLiteral("history-show"), wording::historyShowOptionHelp()),
      m_resultsDb(QStringLiteral("results-db"), wording::resultsDbOptionHelp(),
                  QStringLiteral("url")),
      m_sendPending(QStringLiteral("send-pending"), wording::sendPendingOptionHelp())
{
    parser.addOptions({m_serial, m_operator, m_station, m_requireSerial, m_record, m_history,
                       m_historyShow, m_resultsDb, m_sendPending});
}

Recording::~Recording() = default;

bool Recording::showsHistory() const { return m_parser.isSet(m_historyShow); }
bool Recording::sendsPending() const { return m_parser.isSet(m_sendPending); }

QString Recording::historyPath() const
{
    return m_parser.isSet(m_history) ? m_parser.value(m_history) : records::History::defaultPath();
}

QString Recording::resultsDbUrl() const
{
    // The option wins over the environment variable even when its value is empty. An empty value
    // thus turns the database off for a run, since readResultsDbUrl() takes an empty URL as no
    // address.
    return m_parser.isSet(m_resultsDb) ? m_parser.value(m_resultsDb)
                                       : qEnvironmentVariable("ORVIX9_RESULTS_DB");
}

int Recording::showHistory(const QStringList &serials)
{
    if (serials.size() > 1) {
        complain(recordtexts::historyOneSerial());
        return 2;
    }
    // Without an argument this is an empty string, not an out-of-range access.
    const QString serial = serials.value(0);
    const QString path = historyPath();
    // Looked for before opening, so that a history not made yet is told as an ordinary answer with
    // exit code 0, not as a failure to open.
    if (!QFileInfo::exists(path)) {
        say(recordtexts::historyAbsent(path));
        return 0;
    }
    records::History history;
    QString error;
    if (!history.open(path, &error, records::History::Mode::Read)) {
        complain(error);
        return 2;
    }
    const std::optional<QList<records::RunRecord>> runs =
        history.lastRuns(serial, ShownRuns, &error);
    // Asked without the serial, so the yield is not narrowed to the unit listed above it. It is
    // skipped when the runs could not be read: a missing yield then stands for either failure,
    // `error` still holds the first reason, and `runs` can be dereferenced once the check below
    // has passed.
    const std::optional<records::History::Yield> yield =
        runs ? history.firstPassYield(&error) : std::nullopt;
    if (!yield) {
        complain(error);
        return 2;
    }
    if (runs->isEmpty()) {
        say(recordtexts::historyNone(serial));
    } else {
        say(recordtexts::historyHeading(serial, static_cast<int>(runs->size()), path));
        for (const records::RunRecord &run : *runs) {
            say(recordtexts::historyRun(
                run.startedAt.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")), run.serial,
                run.attempt, records::verdictName(run.verdict), run.station, run.operatorName,
                run.sequenceName));
        }
    }
    say(recordtexts::firstPassYield(yield->units, yield->firstPass));
    return 0;
}

int Recording::sendPending()
{
    QString error;
    std::unique_ptr<records::ResultsDbAddress> server;
    if (!readResultsDbUrl(resultsDbUrl(), &server, &error)) {
        complain(error);
        return 2;
    }
    // A successful read with no address means the URL was empty. prepare() accepts that, but here
    // there would be nowhere to send to, so it ends with code 2.
    if (!server) {
        complain(recordtexts::resultsDbMissing());
        return 2;
    }
    const QString path = historyPath();
    if (!QFileInfo::exists(path)) {
        say(recordtexts::nothingPending());
        return 0;
    }
    records::History history;
    if (!history.open(path, &error)) {
        complain(error);
        return 2;
    }
    const records::SendOutcome outcome = records::sendPending(history, *server);
    // The error counts as well as the two numbers: a failure that sent nothing and left a count of
    // 0 must still be told below.
    if (outcome.sent == 0 && outcome.left == 0 && outcome.error.isEmpty()) {
        say(recordtexts::nothingPending());
        return 0;
    }
    // The counts are told before the error, so a partial sending shows both. With 3 sent, 2 left
    // and an error, the counts come first, then the complaint, and the code is 2.
    say(recordtexts::pendingSent(outcome.sent, outcome.left));
    if (!outcome.error.isEmpty()) {
        complain(outcome.error);
        return 2;
    }
    return 0;
}

// Judges the identity before touching the history, so a refused option leaves the history
// unopened. The text in `error` doubles as the result of each identity check: empty means
// accepted.
bool Recording::prepare(QString *error)
{
    const QList<std::pair<recordtexts::Identity, const QCommandLineOption *>> identity{
        {recordtexts::Identity::Serial, &m_serial},
        {recordtexts::Identity::Operator, &m_operator},
        {recordtexts::Identity::Station, &m_station}};
    for (const auto &[what, option] : identity) {
        if (!m_parser.isSet(*option))
            continue;
        // Given twice, the last one counts, as for every other option.
        *error = records::identityProblem(what, m_parser.value(*option));
        if (!error->isEmpty())
            return false;
    }
    // start() puts the machine's name in the record when no station is given, so that name has to
    // pass the same check as a typed one.
    if (!m_parser.isSet(m_station)) {
        *error = records::identityProblem(recordtexts::Identity::Station, defaultStation());
        if (!error->isEmpty())
            return false;
    }
    // Looks only at whether the option was given; its content was already judged in the loop
    // above.
    if (m_parser.isSet(m_requireSerial) && !m_parser.isSet(m_serial)) {
        *error = recordtexts::serialRequired();
        return false;
    }
    return m_keeper.prepare(historyPath(), resultsDbUrl(), error);
}

records::RunRecord Recording::start(const QByteArray &sequenceFile, const QString &sequenceName,
                                    const QString &port) const
{
    // An option that was not given yields an empty string, as none of these has a default value.
    // The serial and the operator may therefore be empty in the record, while the station falls
    // back to the machine's name.
    return startRecord(m_parser.value(m_serial), m_parser.value(m_operator),
                       m_parser.isSet(m_station) ? m_parser.value(m_station) : defaultStation(),
                       sequenceFile, sequenceName, port);
}

bool Recording::keep(records::RunRecord &record)
{
    QString error;
    if (!m_keeper.keep(record, &error)) {
        complain(error);
        return false;
    }
    return true;
}

// A file that cannot be written does not hold back the sending. The result speaks of the file
// alone: a database warning is shown but leaves it true.
bool Recording::report(const records::RunRecord &record, bool kept)
{
    bool written = true;
    if (m_parser.isSet(m_record)) {
        QString error;
        const QString path = m_parser.value(m_record);
        if (!files::save(path, records::toJson(record), &error)) {
            complain(wording::cannotSave(path, error));
            written = false;
        }
    }
    const QString warning = m_keeper.send(record, kept);
    if (!warning.isEmpty())
        complain(warning);
    return written;
}

QString defaultStation() { return QSysInfo::machineHostName(); }

bool readResultsDbUrl(const QString &url, std::unique_ptr<records::ResultsDbAddress> *address,
                      QString *error)
{
    // Cleared first, so that a failed read never leaves the address of an earlier one behind.
    address->reset();
    if (url.isEmpty())
        return true;
    std::optional<records::ResultsDbAddress> read = records::parseResultsDbUrl(url, error);
    if (!read)
        return false;
    // Asked only once a URL has been read, so a station without a database needs no driver.
    if (!records::ResultsDb::driverAvailable()) {
        *error = recordtexts::resultsDbNoDriver();
        return false;
    }
    *address = std::make_unique<records::ResultsDbAddress>(std::move(*read));
    return true;
}

RunKeeper::RunKeeper() = default;
RunKeeper::~RunKeeper() = default;

// Must succeed before keep(), history() or the sending of a kept run, which use the store without
// checking it. A bad URL returns before the store is made; a failed opening leaves one that is not
// ready.
bool RunKeeper::prepare(const QString &historyPath, const QString &resultsDbUrl, QString *error)
{
    if (!readResultsDbUrl(resultsDbUrl, &m_server, error))
        return false;
    m_store = std::make_unique<records::History>();
    return m_store->open(historyPath.isEmpty() ? records::History::defaultPath() : historyPath,
                         error);
}

bool RunKeeper::keep(records::RunRecord &record, QString *error)
{
    return m_store->store(record, error);
}

QString RunKeeper::send(const records::RunRecord &record, bool kept)
{
    if (!m_server)
        return {};
    QString error;
    // A kept run is already in the history, so it goes out with the pending ones and the record
    // itself is not passed on.
    if (kept) {
        const records::SendOutcome outcome = records::sendPending(*m_store, *m_server);
        error = outcome.error;
    } else {
        // Not in the history, so never sent later: now or never.
        records::ResultsDb server(*m_server);
        // Both calls report through `error`, which is tested below, so the result of send() can be
        // dropped.
        if (server.connect(&error))
            static_cast<void>(server.send(record, &error));
    }
    if (error.isEmpty())
        return {};
    return kept ? recordtexts::runKeptForLater(error) : error;
}

QString sendPendingFrom(const QString &historyPath, const records::ResultsDbAddress &server)
{
    // Local to the call, so the history is opened, used and closed in the calling thread. The path
    // is taken as given: unlike in RunKeeper::prepare(), an empty one is not replaced by the
    // default.
    records::History history;
    QString error;
    if (!history.open(historyPath, &error))
        return error;
    const records::SendOutcome outcome = records::sendPending(history, server);
    return outcome.error.isEmpty() ? QString() : recordtexts::runKeptForLater(outcome.error);
}

records::RunRecord startRecord(const QString &serial, const QString &operatorName,
                               const QString &station, const QByteArray &sequenceFile,
                               const QString &sequenceName, const QString &port)
{
    records::RunRecord record;
    // A new identifier at each call: call this once per run and complete that same record
    // afterwards.
    record.runId = QUuid::createUuid();
    record.serial = serial;
    record.operatorName = operatorName;
    record.station = station;
    record.sequenceName = sequenceName;
    // Taken from the bytes given, so runs whose sequences share a name but differ in content can
    // be told apart.
    record.sequenceSha256 = records::sha256Hex(sequenceFile);
    record.programVersion = QStringLiteral(ORVIX9_VERSION);
    record.port = port;
    record.startedAt = QDateTime::currentDateTime();
    return record;
}

int exitCode(const Runner &runner)
{
    // Tested before the steps, because an aborted run also marks its current step as failed and
    // would otherwise give 1. It also gives 2 when every step passed but the final outputs could
    // not be sent.
    if (!runner.abortReason().isEmpty())
        return 2;
    for (const StepResult &result : runner.results()) {
        // A step not run counts against the unit here just as a failed one does.
        if (result.outcome != StepResult::Outcome::Passed)
            return 1;
    }
    return 0;
}

// Appends to the record's steps, so it must be called once per record, after the runner has
// finished. The verdict follows the code passed in: 0 is passed, 1 is failed, any other value is
// an error.
void fillRecord(records::RunRecord &record, const Runner &runner, int exitCode)
{
    record.endedAt = QDateTime::currentDateTime();
    record.exitCode = exitCode;
    record.verdict = exitCode == 0   ? Verdict::Passed
                     : exitCode == 1 ? Verdict::Failed
                                     : Verdict::Error;
    // The step under way when the run was cut short (the device lost, a
    // stop signal) failed through no fault of the unit.
    int cutShort = -1;
    if (!runner.abortReason().isEmpty()) {
        for (int i = 0; i < runner.results().size(); ++i) {
            const StepResult &result = runner.results()[i];
            // Runner::abort() leaves its reason as the step's single failure, which is how that
            // step is recognised. The start is compared, not the whole text, because a second
            // reason may be joined to the first when the final outputs cannot be sent either.
            if (result.outcome == StepResult::Outcome::Failed && result.failures.size() == 1 &&
                runner.abortReason().startsWith(result.failures.first()))
                cutShort = i;
        }
    }
    // The runner sizes its results to the sequence, so one index serves both lists, and numbers
    // start at 1. If the third of five steps was cut short, `cutShort` is 2: steps 1 and 2 keep
    // their own verdicts, step 3 becomes an error, and steps 4 and 5 are skipped.
    for (int i = 0; i < runner.results().size(); ++i) {
        const StepResult &result = runner.results()[i];
        records::StepRecord step;
        step.number = i + 1;
        step.name = runner.sequence().steps[i].name;
        step.elapsedMs = result.elapsedMs;
        step.failures = result.failures;
        switch (result.outcome) {
        case StepResult::Outcome::Passed:
            step.verdict = Verdict::Passed;
            break;
        case StepResult::Outcome::Failed:
            step.verdict = i == cutShort ? Verdict::Error : Verdict::Failed;
            break;
        case StepResult::Outcome::NotRun:
            step.verdict = Verdict::Skipped;
            break;
        }
        record.steps << step;
    }
}

} // namespace orvix9::test
