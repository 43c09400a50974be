// Where no pseudo-terminal can play the device (Windows, macOS): the program
// comes up on the platform's own serial code, finds no device and ends
// through "Annuler".

#include "app/application.h"
#include "support/gui.h"

#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#ifdef Q_OS_WIN
#include <cstdlib>
#endif

using namespace orvix9;

namespace {

QRadioButton *option(int n)
{
    return gui::control<QRadioButton>("frmPort", QStringLiteral("Option%1").arg(n));
}

// Sets ORVIX9_COM<n> as a user of that platform would, in its own encoding.
void pointPortAt(int n, const QString &path)
{
    const QByteArray name = "ORVIX9_COM" + QByteArray::number(n);
#ifdef Q_OS_WIN
    // The wide environment: the 8-bit one holds only the ANSI code page.
    QVERIFY(_wputenv_s(reinterpret_cast<const wchar_t *>(QString::fromLatin1(name).utf16()),
                       reinterpret_cast<const wchar_t *>(path.utf16())) == 0);
#else
    QVERIFY(qputenv(name.constData(), path.toUtf8()));
#endif
}

QString absentDevice(const QString &name)
{
#ifdef Q_OS_WIN
    return QStringLiteral("\\\\.\\") + name;
#else
    return QStringLiteral("/nonexistent/") + name;
#endif
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void comesUpWithNoDeviceAndEndsThroughAnnuler_data();
    void comesUpWithNoDeviceAndEndsThroughAnnuler();
};

void TestStartup::comesUpWithNoDeviceAndEndsThroughAnnuler_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("plain name") << "orvix9-absent-com";
    // Greek lies outside every Western code page: read as 8 bits, it would
    // come back as question marks.
    QTest::newRow("name outside the ANSI code page") << QStringLiteral("orvix9-απών-com");
}

void TestStartup::comesUpWithNoDeviceAndEndsThroughAnnuler()
{
    QFETCH(QString, name);
    // Per process: runs side by side share no device names.
    const QString pid = QString::number(QCoreApplication::applicationPid());
    for (int n = 1; n <= 8; ++n)
        pointPortAt(n, absentDevice(name + QString::number(n) + '-' + pid));
    if (QTest::currentTestFailed())
        return;

    Application app;
    app.start();

    QWidget *portWindow = gui::window("frmPort");
    QVERIFY(portWindow && portWindow->isVisible());
    for (int n = 1; n <= 8; ++n) {
        QVERIFY2(!option(n)->isEnabled(), qPrintable(QStringLiteral("COM %1 offered").arg(n)));
        // The system's own answer for a missing device reads as absent, and
        // the path is the one given, whole.
        const QString tip = option(n)->toolTip();
        QVERIFY2(tip.contains(QStringLiteral("absent")), qPrintable(tip));
        QVERIFY2(tip.contains(name + QString::number(n)), qPrintable(tip));
    }

    QTimer::singleShot(0, &app, [] {
        gui::click(gui::control<QPushButton>("frmPort", QStringLiteral("CmdAnnuler")));
    });
    QCOMPARE(app.ReceiveLoop(), 0);
    QVERIFY(!portWindow->isVisible());
    QVERIFY(!gui::window("frmMain")->isVisible());
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
