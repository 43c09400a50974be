#include "ui/mainwindow.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QtTest>

using orvix9::MainWindow;

// "À propos" in the panel's context menu: the version the build was given,
// the Qt in use and the licences.
class TestAbout : public QObject
{
    Q_OBJECT

private slots:
    void showsVersionQtAndLicences();
};

void TestAbout::showsVersionQtAndLicences()
{
    MainWindow panel;
    panel.show();
    auto *menu = panel.findChild<QMenu *>(QStringLiteral("MenuPanneau"));
    QVERIFY(menu);
    QAction *about = nullptr;
    for (QAction *action : menu->actions())
        if (action->text() == QStringLiteral("À propos"))
            about = action;
    QVERIFY2(about, "no \"À propos\" in the panel's context menu");

    about->trigger();
    QMessageBox *box = nullptr;
    QTRY_VERIFY((box = panel.findChild<QMessageBox *>(QStringLiteral("APropos"))) &&
                box->isVisible());
    QCOMPARE(box->windowTitle(), QStringLiteral("À propos"));
    QVERIFY2(box->text().contains(QStringLiteral("Version " ORVIX9_PROJECT_VERSION)),
             qPrintable(box->text()));
    QVERIFY(box->text().contains(QStringLiteral("Qt ") + QString::fromLatin1(qVersion())));
    QVERIFY(box->text().contains(QStringLiteral("Tous droits réservés")));
    QVERIFY(box->text().contains(QStringLiteral("GNU LGPL version\u00A03")));

    // A second click brings the same box forward rather than stacking another.
    about->trigger();
    QCOMPARE(panel.findChildren<QMessageBox *>().size(), 1);
}

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
