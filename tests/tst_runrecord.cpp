#include "records/runrecord.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSysInfo>
#include <QTest>
#include <QTimeZone>
#include <QXmlStreamReader>

using namespace orvix9;
using namespace orvix9::records;

namespace {

RunRecord sample()
{
    RunRecord run;
    run.runId = QUuid::fromString(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
    run.serial = QStringLiteral("SN-0042");
    run.operatorName = QStringLiteral("Élodie");
    run.station = QStringLiteral("poste-3");
    run.sequenceName = QStringLiteral("Boucle");
    run.sequenceSha256 = sha256Hex("{}");
    run.programVersion = QStringLiteral("1.0.0");
    run.port = QStringLiteral("COM 1 (/dev/ttyS4)");
    run.startedAt = QDateTime(QDate(2026, 12, 17), QTime(21, 3, 12, 345), QTimeZone(3600));
    run.endedAt = run.startedAt.addMSecs(4321);
    run.verdict = Verdict::Error;
    run.exitCode = 2;
    run.attempt = 3;
    run.steps = {
        {1, QStringLiteral("Sortie 1"), Verdict::Passed, 4, {}},
        {2,
         QStringLiteral("Entrée 1"),
         Verdict::Failed,
         1000,
         {QStringLiteral("entrées différentes\u00A0:"), QStringLiteral("entrée 1\u00A0: x")}},
        {3,
         QStringLiteral("Attendre"),
         Verdict::Error,
         12,
         {QStringLiteral("liaison avec l'appareil perdue")}},
        {4, QStringLiteral("Fin"), Verdict::Skipped, 0, {}}};
    return run;
}

} // namespace

class RunRecordTest : public QObject
{
    Q_OBJECT

private slots:
    void identityIsRefusedWithItsReason_data();
    void identityIsRefusedWithItsReason();
    void timesCarryMillisecondsAndTheirOffset_data();
    void timesCarryMillisecondsAndTheirOffset();
    void jsonKeepsItsFieldNamesAndReadsBack();
    void junitCarriesTheIdentityAndTellsErrorsFromFailures();
};

void RunRecordTest::identityIsRefusedWithItsReason_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("reason");

    QTest::newRow("a serial") << "SN-0042/B"
                              << "";
    QTest::newRow("accents and spaces") << "Hélène Dupont-Ørsted"
                                        << "";
    QTest::newRow("64 characters") << QString(64, u'x') << "";
    // Counted as people count them: one character outside the BMP is one.
    QTest::newRow("64 characters, one of two UTF-16 units")
        << QString(63, u'x') + QString::fromUcs4(U"\U0001F600") << "";
    QTest::newRow("empty") << ""
                           << "il est vide";
    QTest::newRow("blank") << "   "
                           << "il est vide";
    QTest::newRow("65 characters") << QString(65, u'x') << "il a 65 caractères, 64 au plus";
    QTest::newRow("a tab") << "SN\t42"
                           << "caractère de contrôle (U+0009)";
    QTest::newRow("a new line") << "SN42\n"
                                << "caractère de contrôle (U+000A)";
    QTest::newRow("DEL") << QStringLiteral("SN\u007F") << "caractère de contrôle (U+007F)";
    QTest::newRow("a C1 control") << QStringLiteral("SN\u0085") << "caractère de contrôle (U+0085)";
}

void RunRecordTest::identityIsRefusedWithItsReason()
{
    QFETCH(QString, value);
    QFETCH(QString, reason);

    const QString problem = identityProblem(recordtexts::Identity::Serial, value);
    if (reason.isEmpty()) {
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        return;
    }
    QVERIFY2(problem.startsWith(QStringLiteral("numéro de série (--serial) refusé\u00A0: ")),
             qPrintable(problem));
    QVERIFY2(problem.contains(reason), qPrintable(problem));
}

void RunRecordTest::timesCarryMillisecondsAndTheirOffset_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("text");

    const QDate day(2026, 3, 29);
    QTest::newRow("UTC, never Z") << QDateTime(day, QTime(1, 2, 3), QTimeZone::utc())
                                  << "2026-03-29T01:02:03.000+00:00";
    QTest::newRow("Paris in summer")
        << QDateTime(day, QTime(3, 0, 0, 7), QTimeZone(7200)) << "2026-03-29T03:00:00.007+02:00";
    QTest::newRow("half an hour west") << QDateTime(day, QTime(23, 59, 59, 999), QTimeZone(-12600))
                                       << "2026-03-29T23:59:59.999-03:30";
}

void RunRecordTest::timesCarryMillisecondsAndTheirOffset()
{
    QFETCH(QDateTime, time);
    QFETCH(QString, text);

    QCOMPARE(isoTime(time), text);
    const QDateTime back = fromIsoTime(text);
    QCOMPARE(back, time);
    QCOMPARE(back.offsetFromUtc(), time.offsetFromUtc());
}

void RunRecordTest::jsonKeepsItsFieldNamesAndReadsBack()
{
    const RunRecord run = sample();
    const QByteArray json = toJson(run);

    // The names are a promise to whoever reads the files (docs/records.md).
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    const QStringList keys = object.keys();
    QCOMPARE(QSet<QString>(keys.begin(), keys.end()),
             (QSet<QString>{"format", "run_id", "serial", "operator", "station", "sequence_name",
                            "sequence_sha256", "program_version", "port", "started_at", "ended_at",
                            "verdict", "exit_code", "attempt", "steps"}));
    const QJsonObject step = object.value("steps").toArray().at(1).toObject();
    const QStringList stepKeys = step.keys();
    QCOMPARE(QSet<QString>(stepKeys.begin(), stepKeys.end()),
             (QSet<QString>{"number", "name", "verdict", "elapsed_ms", "failures"}));
    QCOMPARE(object.value("run_id").toString(), "0f8fad5b-d9cb-469f-a165-70867728950e");
    QCOMPARE(object.value("started_at").toString(), "2026-12-17T21:03:12.345+01:00");
    QCOMPARE(object.value("sequence_sha256").toString(),
             "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a");
    QCOMPARE(step.value("verdict").toString(), "failed");
    QCOMPARE(step.value("failures").toArray().size(), 2);

    const std::optional<RunRecord> back = fromJson(json);
    QVERIFY(back);
    QCOMPARE(toJson(*back), json);
}

void RunRecordTest::junitCarriesTheIdentityAndTellsErrorsFromFailures()
{
    QXmlStreamReader xml(toJunit(sample()));
    QMap<QString, QString> suite;
    QMap<QString, QString> properties;
    QMap<QString, QString> outcomes;
    QString testCase;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        if (xml.name() == QLatin1String("testsuite")) {
            for (const QXmlStreamAttribute &attribute : a)
                suite[attribute.name().toString()] = attribute.value().toString();
        } else if (xml.name() == QLatin1String("property")) {
            properties[a.value("name").toString()] = a.value("value").toString();
        } else if (xml.name() == QLatin1String("testcase")) {
            testCase = a.value("name").toString();
            outcomes[testCase] = QStringLiteral("passed");
        } else if (QStringList{"failure", "error", "skipped"}.contains(xml.name().toString())) {
            outcomes[testCase] = xml.name().toString();
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(suite.value("timestamp"), "2026-12-17T21:03:12.345+01:00");
    QCOMPARE(suite.value("hostname"), QSysInfo::machineHostName());
    QCOMPARE(suite.value("tests"), "4");
    QCOMPARE(suite.value("failures"), "1");
    QCOMPARE(suite.value("errors"), "1");
    QCOMPARE(suite.value("skipped"), "1");
    QCOMPARE(suite.value("time"), "4.321");
    QCOMPARE(properties.value("serial"), "SN-0042");
    QCOMPARE(properties.value("operator"), "Élodie");
    QCOMPARE(properties.value("station"), "poste-3");
    QCOMPARE(properties.value("attempt"), "3");
    QCOMPARE(properties.value("run_id"), "0f8fad5b-d9cb-469f-a165-70867728950e");
    QCOMPARE(properties.value("sequence_sha256"), sample().sequenceSha256);
    QCOMPARE(properties.value("program_version"), "1.0.0");
    // The device lost is the test system's fault: an error, not a failure
    // of the unit.
    QCOMPARE(outcomes, (QMap<QString, QString>{{"Sortie 1", "passed"},
                                               {"Entrée 1", "failure"},
                                               {"Attendre", "error"},
                                               {"Fin", "skipped"}}));
}

QTEST_GUILESS_MAIN(RunRecordTest)
#include "tst_runrecord.moc"
