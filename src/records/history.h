#pragma once

#include "runrecord.h"

#include <QList>
#include <QString>

#include <optional>

class QSqlDatabase;
class QSqlError;

namespace orvix9::records {

// The station's history: every run and its steps, in one SQLite file that
// several orvix9-test processes may write at once. A run is written whole
// or not at all.
class History
{
public:
    History();
    ~History();
    History(const History &) = delete;
    History &operator=(const History &) = delete;

    // $XDG_DATA_HOME/orvix9-panel/historique.sqlite, or the platform's
    // application data folder.
    static QString defaultPath();

    enum class Mode { Write, Read };
    // Write: creates the folder, the file and its tables if need be, and
    // makes sure that a run can be written now, so that a run that could not
    // be kept does not start. Read: the file must exist. False with the
    // reason in French, naming the file.
    [[nodiscard]] bool open(const QString &path, QString *error, Mode mode = Mode::Write);
    QString path() const { return m_path; }

    // Gives the run its attempt (the runs of its serial already kept, plus
    // one; 1 for a run without a serial), counted in the same transaction as
    // the run is written in, so that two processes never give the same one.
    // The attempt is set even when the writing then fails.
    [[nodiscard]] bool store(RunRecord &record, QString *error);

    // Newest first, without their steps; every serial when empty, every
    // station when `station` is empty.
    std::optional<QList<RunRecord>> lastRuns(const QString &serial, int count, QString *error,
                                             const QString &station = {});
    struct Yield
    {
        // Units known by their serial, and those that passed at once.
        int units = 0;
        int firstPass = 0;
    };
    // Of the units whose first run was on `station` (every station when
    // empty) and started at `since` or later (ever when null).
    std::optional<Yield> firstPassYield(QString *error, const QString &station = {},
                                        const QDateTime &since = {});

    // Runs not yet in the line's database, oldest first, with their steps.
    std::optional<QList<RunRecord>> pending(int count, QString *error);
    std::optional<int> pendingCount(QString *error);
    [[nodiscard]] bool markSent(const QUuid &runId, QString *error);

    static constexpr int SchemaVersion = 1;
    // How long a writer waits for another to finish before giving up.
    static constexpr int BusyTimeoutMs = 15000;

private:
    QSqlDatabase database() const;
    QString reason(const QSqlError &error) const;
    bool fail(const QSqlError &error, QString *message, bool storing = false);

    QString m_connection;
    QString m_path;
};

} // namespace orvix9::records
