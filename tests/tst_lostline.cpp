#include "wording/porttexts.h"

#include <QTest>

using namespace orvix9;

// A lost line in the words every program uses for it: the kind of loss, the
// system's own text when it says more, and nothing empty in between.
class TestLostLine : public QObject
{
    Q_OBJECT

private slots:
    void saidAlikeEverywhere_data();
    void saidAlikeEverywhere();
};

void TestLostLine::saidAlikeEverywhere_data()
{
    QTest::addColumn<SerialPort::Loss>("loss");
    QTest::addColumn<QString>("systemText");
    QTest::addColumn<QString>("lost");

    QTest::newRow("device gone") << SerialPort::Loss::Gone << QString()
                                 << "liaison avec l'appareil perdue (l'appareil a disparu ou ne "
                                    "répond plus)";
    // What the system says of a hang-up adds nothing a technician can use.
    QTest::newRow("device gone, the system's words left out")
        << SerialPort::Loss::Gone << "Resource temporarily unavailable"
        << "liaison avec l'appareil perdue (l'appareil a disparu ou ne répond plus)";
    QTest::newRow("write failed")
        << SerialPort::Loss::WriteFailed << "Input/output error"
        << "liaison avec l'appareil perdue (échec d'écriture sur le port (Input/output error))";
    QTest::newRow("write failed, no words from the system")
        << SerialPort::Loss::WriteFailed << QString()
        << "liaison avec l'appareil perdue (échec d'écriture sur le port)";
    QTest::newRow("server gone")
        << SerialPort::Loss::ConnectionLost << "Connection reset by peer"
        << "liaison avec l'appareil perdue (la connexion au serveur est perdue (Connection reset "
           "by peer))";
    QTest::newRow("server gone, no words from the system")
        << SerialPort::Loss::ConnectionLost << QString()
        << "liaison avec l'appareil perdue (la connexion au serveur est perdue)";
}

void TestLostLine::saidAlikeEverywhere()
{
    QFETCH(SerialPort::Loss, loss);
    QFETCH(QString, systemText);
    QFETCH(QString, lost);

    // What orvix9-test and the station report.
    const QString reason = porttexts::lossReason(loss, systemText);
    QCOMPARE(porttexts::lineLost(reason), lost);
    // What the panel shows: the same words, with the port they were said of.
    QCOMPARE(porttexts::lineLostMessage(porttexts::portLabel(2, QStringLiteral("/dev/ttyUSB0")),
                                        reason),
             QStringLiteral("Port COM 2 (/dev/ttyUSB0)\u00A0: %1.\n\nLe port sera proposé à nouveau "
                            "dès que l'appareil sera rebranché.")
                 .arg(lost));
}

QTEST_GUILESS_MAIN(TestLostLine)
#include "tst_lostline.moc"
