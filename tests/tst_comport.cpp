// The panel and a device on COM 1 through Qt's Windows serial code. Under
// Wine, scripts/windows-check puts orvix9-sim (looping its outputs back to its
// inputs) behind COM 1 and says so in ORVIX9_SIMULATOR_ON_COM1; without it
// there is no device to talk to.

#include "app/application.h"
#include "support/gui.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>

using namespace orvix9;

class TestComPort : public QObject
{
    Q_OBJECT

private slots:
    void theDeviceOnCom1AnswersThePanel();
};

void TestComPort::theDeviceOnCom1AnswersThePanel()
{
    if (qEnvironmentVariableIsEmpty("ORVIX9_SIMULATOR_ON_COM1"))
        QSKIP("no device on COM1; scripts/windows-check puts orvix9-sim there");
    // COM 1 by its Windows name, the others nowhere.
    qputenv("ORVIX9_COM1", "COM1");
    for (int n = 2; n <= 8; ++n)
        qputenv(("ORVIX9_COM" + QByteArray::number(n)).constData(),
                "\\\\.\\orvix9-absent-com" + QByteArray::number(n));

    Application app;
    app.start();
    auto *com1 = gui::control<QRadioButton>("frmPort", QStringLiteral("Option1"));
    QVERIFY2(com1->isEnabled(), qPrintable(com1->toolTip()));
    gui::click(com1);
    gui::click(gui::control<QPushButton>("frmPort", QStringLiteral("CmdOk")));
    QVERIFY(gui::window("frmMain")->isVisible());

    // Output 1 goes out as a frame; the device's answer lights input 1.
    gui::click(gui::control<QCheckBox>("frmMain", QStringLiteral("Check_Player1")));
    QTRY_COMPARE_WITH_TIMEOUT(gui::indicators(), QByteArray("Rbbbbbbb"), 20000);
}

QTEST_MAIN(TestComPort)
#include "tst_comport.moc"
