/*
 * Turns a run and its steps into the forms in which they are kept and sent: value lists for SQL
 * inserts, a JSON object and a JUnit report; the JSON can also be read back. Verdict words and
 * times come from the same small converters in all of them, and JSON and JUnit share one list of
 * identifying fields, so a change there shows in both. The functions keep no state, and the row
 * lists depend on callers binding them in column order. A separate check judges names and serials.
 */
#include "runrecord.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <QVariant>
#include <QXmlStreamWriter>

namespace orvix9::records {

namespace {

// Three decimals and a dot whatever the locale: 1234 ms gives 1.234 and 5 ms gives 0.005.
QString seconds(qint64 ms) { return QString::number(static_cast<double>(ms) / 1000.0, 'f', 3); }

// One line for a dashboard: "entrées différentes … : entrée 3 : … ; entrée 5 : …".
QString oneLine(const QStringList &failures)
{
    if (failures.size() < 2)
        return failures.value(0);
    // The first entry is a heading and takes a plain space, the rest are items: with A :, b and c
    // the result is A : b ; c, the space before the semicolon being a narrow no-break one.
    return failures.first() + u' ' + failures.mid(1).join(QStringLiteral("\u202F; "));
}

int count(const RunRecord &record, Verdict verdict)
{
    int n = 0;
    for (const StepRecord &step : record.steps)
        n += step.verdict == verdict ? 1 : 0;
    return n;
}

} // namespace

QString verdictName(Verdict verdict)
{
    // No default label, so that compilers can warn when a new verdict has no word here.
    switch (verdict) {
    case Verdict::Passed:
        return QStringLiteral("passed");
    case Verdict::Failed:
        return QStringLiteral("failed");
    case Verdict::Error:
        return QStringLiteral("error");
    case Verdict::Skipped:
        return QStringLiteral("skipped");
    }
    return {};
}

std::optional<Verdict> verdictFromName(const QString &name)
{
    // Goes through verdictName so the words are written once. A new verdict must be added to this
    // list too, or its word would not be read back. The comparison is exact: Passed with a capital
    // gives nullopt.
    for (Verdict v : {Verdict::Passed, Verdict::Failed, Verdict::Error, Verdict::Skipped}) {
        if (verdictName(v) == name)
            return v;
    }
    return std::nullopt;
}

QString isoTime(const QDateTime &time)
{
    // The offset is in seconds and may be negative; the sign is written apart, so the digits come
    // from the absolute value. For -12600 that is 210 minutes, hence -03:30; UTC gives +00:00.
    const int offset = time.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QDateTime fromIsoTime(const QString &text)
{
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString runIdText(const QUuid &id) { return id.toString(QUuid::WithoutBraces); }

// An empty text, not a NULL, for a field nobody filled (no operator given).
static QVariant text(const QString &value)
{
    // A null QString would be bound as NULL, which the NOT NULL columns refuse.
    return value.isNull() ? QVariant(QStringLiteral("")) : QVariant(value);
}

QVariantList runRow(const RunRecord &record)
{
    // ResultsDb::send binds these by position, so the order here and the column list of its INSERT
    // must change together. Times go as text with their offset, which lets the server place them
    // exactly.
    return {runIdText(record.runId), text(record.serial), text(record.operatorName),
            text(record.station), text(record.sequenceName), text(record.sequenceSha256),
            text(record.programVersion), text(record.port), isoTime(record.startedAt),
            isoTime(record.endedAt), verdictName(record.verdict), record.exitCode,
            record.attempt};
}

QVariantList stepRow(const RunRecord &record, const StepRecord &step)
{
    return {runIdText(record.runId), step.number, text(step.name), verdictName(step.verdict),
            step.elapsedMs, text(step.failures.join(u'\n'))};
}

// Who, what and when, under the same names in the JSON record and in the
// JUnit report's properties.
static QList<std::pair<QString, QVariant>> identity(const RunRecord &record)
{
    // Values keep their types: exit_code and attempt stay integers, which toJson writes as numbers
    // and toJunit turns into text.
    return {{QStringLiteral("run_id"), runIdText(record.runId)},
            {QStringLiteral("serial"), record.serial},
            {QStringLiteral("operator"), record.operatorName},
            {QStringLiteral("station"), record.station},
            {QStringLiteral("sequence_name"), record.sequenceName},
            {QStringLiteral("sequence_sha256"), record.sequenceSha256},
            {QStringLiteral("program_version"), record.programVersion},
            {QStringLiteral("port"), record.port},
            {QStringLiteral("started_at"), isoTime(record.startedAt)},
            {QStringLiteral("ended_at"), isoTime(record.endedAt)},
            {QStringLiteral("verdict"), verdictName(record.verdict)},
            {QStringLiteral("exit_code"), record.exitCode},
            {QStringLiteral("attempt"), record.attempt}};
}

QByteArray toJson(const RunRecord &record)
{
    QJsonArray steps;
    for (const StepRecord &step : record.steps) {
        steps.append(
            QJsonObject{{QStringLiteral("number"), step.number},
                        {QStringLiteral("name"), step.name},
                        {QStringLiteral("verdict"), verdictName(step.verdict)},
                        {QStringLiteral("elapsed_ms"), step.elapsedMs},
                        {QStringLiteral("failures"), QJsonArray::fromStringList(step.failures)}});
    }
    QJsonObject object{{QStringLiteral("format"), QStringLiteral("orvix9-run/1")},
                       {QStringLiteral("steps"), steps}};
    for (const auto &[name, value] : identity(record))
        object.insert(name, QJsonValue::fromVariant(value));
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

std::optional<RunRecord> fromJson(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject o = document.object();
    RunRecord record;
    record.runId = QUuid::fromString(o.value(QStringLiteral("run_id")).toString());
    record.serial = o.value(QStringLiteral("serial")).toString();
    record.operatorName = o.value(QStringLiteral("operator")).toString();
    record.station = o.value(QStringLiteral("station")).toString();
    record.sequenceName = o.value(QStringLiteral("sequence_name")).toString();
    record.sequenceSha256 = o.value(QStringLiteral("sequence_sha256")).toString();
    record.programVersion = o.value(QStringLiteral("program_version")).toString();
    record.port = o.value(QStringLiteral("port")).toString();
    record.startedAt = fromIsoTime(o.value(QStringLiteral("started_at")).toString());
    record.endedAt = fromIsoTime(o.value(QStringLiteral("ended_at")).toString());
    const auto verdict = verdictFromName(o.value(QStringLiteral("verdict")).toString());
    // The id and the verdict are the two fields a record cannot do without. A missing or malformed
    // id reads as a null UUID; other missing texts are just left empty.
    if (record.runId.isNull() || !verdict)
        return std::nullopt;
    record.verdict = *verdict;
    record.exitCode = o.value(QStringLiteral("exit_code")).toInt();
    record.attempt = o.value(QStringLiteral("attempt")).toInt();
    for (const QJsonValue &value : o.value(QStringLiteral("steps")).toArray()) {
        const QJsonObject s = value.toObject();
        StepRecord step;
        step.number = s.value(QStringLiteral("number")).toInt();
        step.name = s.value(QStringLiteral("name")).toString();
        // An unknown word makes the step an Error instead of dropping it or the record.
        step.verdict =
            verdictFromName(s.value(QStringLiteral("verdict")).toString()).value_or(Verdict::Error);
        step.elapsedMs = s.value(QStringLiteral("elapsed_ms")).toInteger();
        for (const QJsonValue &failure : s.value(QStringLiteral("failures")).toArray())
            step.failures << failure.toString();
        record.steps << step;
    }
    return record;
}

QByteArray toJunit(const RunRecord &record)
{
    // Also the classname of each test case, so that it is not empty when the run has no sequence
    // name.
    const QString suite =
        record.sequenceName.isEmpty() ? QStringLiteral("orvix9-test") : record.sequenceName;
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("testsuites"));
    writer.writeStartElement(QStringLiteral("testsuite"));
    writer.writeAttribute(QStringLiteral("name"), suite);
    // Counts the skipped steps as well: one passed, one failed and one skipped give tests 3,
    // failures 1, errors 0, skipped 1.
    writer.writeAttribute(QStringLiteral("tests"), QString::number(record.steps.size()));
    writer.writeAttribute(QStringLiteral("failures"),
                          QString::number(count(record, Verdict::Failed)));
    writer.writeAttribute(QStringLiteral("errors"), QString::number(count(record, Verdict::Error)));
    writer.writeAttribute(QStringLiteral("skipped"),
                          QString::number(count(record, Verdict::Skipped)));
    writer.writeAttribute(QStringLiteral("time"),
                          seconds(record.startedAt.msecsTo(record.endedAt)));
    writer.writeAttribute(QStringLiteral("timestamp"), isoTime(record.startedAt));
    writer.writeAttribute(QStringLiteral("hostname"), QSysInfo::machineHostName());

    // The suite's attributes have to be written before this first child, since the writer adds
    // attributes to the element just started.
    writer.writeStartElement(QStringLiteral("properties"));
    for (const auto &[name, value] : identity(record)) {
        // An empty element takes attributes but needs no end; a writeEndElement here would close
        // properties itself.
        writer.writeEmptyElement(QStringLiteral("property"));
        writer.writeAttribute(QStringLiteral("name"), name);
        writer.writeAttribute(QStringLiteral("value"), value.toString());
    }
    writer.writeEndElement();

    for (const StepRecord &step : record.steps) {
        writer.writeStartElement(QStringLiteral("testcase"));
        writer.writeAttribute(QStringLiteral("classname"), suite);
        writer.writeAttribute(QStringLiteral("name"), step.name);
        writer.writeAttribute(QStringLiteral("time"), seconds(step.elapsedMs));
        switch (step.verdict) {
        case Verdict::Failed:
        case Verdict::Error:
            writer.writeStartElement(step.verdict == Verdict::Failed ? QStringLiteral("failure")
                                                                     : QStringLiteral("error"));
            writer.writeAttribute(QStringLiteral("message"), oneLine(step.failures));
            writer.writeCharacters(step.failures.join(u'\n'));
            writer.writeEndElement();
            break;
        case Verdict::Skipped:
            writer.writeEmptyElement(QStringLiteral("skipped"));
            break;
        // No child element: that is how JUnit readers recognise a success.
        case Verdict::Passed:
            break;
        }
        writer.writeEndElement();
    }
    // Closes testsuite and testsuites, still open here.
    writer.writeEndDocument();
    return xml;
}

QString identityProblem(recordtexts::Identity what, const QString &value)
{
    using recordtexts::IdentityFault;
    // Counted in code points, so a character outside the basic plane, two units in a QString,
    // counts as one against the limit.
    const QList<uint> codePoints = value.toUcs4();
    const int length = static_cast<int>(codePoints.size());
    const auto refused = [&](IdentityFault fault, char32_t control = 0) {
        return recordtexts::identityRefused(what, fault, length, MaxIdentityLength, control);
    };
    // Trimmed for this test only: a value of spaces is refused as empty, but spaces around a name
    // are kept and count in its length.
    if (value.trimmed().isEmpty())
        return refused(IdentityFault::Empty);
    if (length > MaxIdentityLength)
        return refused(IdentityFault::TooLong);
    // Stops at the first control character, a tab or a line break for example, and hands its code
    // to the message.
    for (uint c : codePoints) {
        if (QChar::category(c) == QChar::Other_Control)
            return refused(IdentityFault::ControlCharacter, c);
    }
    return {};
}

} // namespace orvix9::records
