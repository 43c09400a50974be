#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include "wording/recordtexts.h"

#include <optional>

#include <QVariant>

namespace orvix9::records {

// What became of a run or of one of its steps. Error is the test system's
// fault (the device lost, a stop signal), not the unit's.
enum class Verdict { Passed, Failed, Error, Skipped };

// "passed", "failed", "error", "skipped": the words the files and the
// databases keep, which never change.
QString verdictName(Verdict verdict);
std::optional<Verdict> verdictFromName(const QString &name);

struct StepRecord
{
    // 1 for the first step.
    int number = 0;
    QString name;
    Verdict verdict = Verdict::Skipped;
    qint64 elapsedMs = 0;
    // In French, one line each.
    QStringList failures;
};

// One run of a sequence on one unit, as it is kept and sent.
struct RunRecord
{
    QUuid runId;
    QString serial;
    QString operatorName;
    QString station;
    QString sequenceName;
    // Of the sequence file's bytes, in lower-case hexadecimal.
    QString sequenceSha256;
    QString programVersion;
    QString port;
    QDateTime startedAt;
    QDateTime endedAt;
    Verdict verdict = Verdict::Error;
    int exitCode = 2;
    // 1 for the first run of this serial in the station's history; 0 while
    // unknown.
    int attempt = 0;
    QList<StepRecord> steps;
};

// "2026-12-17T21:03:12.345+01:00": milliseconds and the offset always
// written, "Z" never, so that every time has the same shape.
QString isoTime(const QDateTime &time);
QDateTime fromIsoTime(const QString &text);
QString sha256Hex(const QByteArray &bytes);
// "01234567-89ab-cdef-0123-456789abcdef"
QString runIdText(const QUuid &id);

// A run and one of its steps as the databases keep them, in the column order
// run_id, serial, operator, station, sequence_name, sequence_sha256,
// program_version, port, started_at, ended_at, verdict, exit_code, attempt and
// run_id, number, name, verdict, elapsed_ms, failures; a field nobody filled
// is an empty text, not a NULL.
QVariantList runRow(const RunRecord &record);
QVariantList stepRow(const RunRecord &record, const StepRecord &step);

// The record as one JSON object (field names in docs/records.md).
QByteArray toJson(const RunRecord &record);
std::optional<RunRecord> fromJson(const QByteArray &json);

// One test suite, one test case per step, the identity as properties. The
// host name is the machine's, whatever the station is called.
QByteArray toJunit(const RunRecord &record);

// A serial, an operator's or a station's name: empty, longer than
// MaxIdentityLength characters or holding a control character is refused;
// the reason in French, empty when the value is fine.
inline constexpr int MaxIdentityLength = 64;
QString identityProblem(recordtexts::Identity what, const QString &value);

} // namespace orvix9::records
