#include "ui/about.h"
#include "ui/guide.h"
#include "ui/mainwindow.h"

#include <QAction>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QtTest>

using namespace orvix9;

// "À propos" in the panel's context menu: the version the build was given,
// the Qt in use and the licences; and the guide, from F1, the menu and
// "À propos".
class TestAbout : public QObject
{
    Q_OBJECT

public slots:
    // Stands for the system's browser.
    void openUrl(const QUrl &url) { opened << url; }

private slots:
    void showsVersionQtAndLicences();
    void theGuideOpensFromF1TheMenuAndAbout();

private:
    QList<QUrl> opened;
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

void TestAbout::theGuideOpensFromF1TheMenuAndAbout()
{
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openUrl");
    opened.clear();
    MainWindow panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowActive(&panel));

    // The build's own guide, found from the program's folder as an
    // installed one is.
    const QString guide = guidePath();
    QVERIFY2(guide.endsWith(QStringLiteral("/guide/index.html")), qPrintable(guide));
    QVERIFY(QFileInfo(guide).isFile());

    QTest::keyClick(&panel, Qt::Key_F1);
    QTRY_COMPARE(opened, (QList<QUrl>{QUrl::fromLocalFile(guide)}));

    auto *entry = panel.findChild<QAction *>(QStringLiteral("ActionGuide"));
    QVERIFY(entry && panel.findChild<QMenu *>(QStringLiteral("MenuPanneau"))->actions().contains(entry));
    QCOMPARE(entry->text(), QStringLiteral("Guide d'utilisation"));
    entry->trigger();
    QCOMPARE(opened.size(), 2);
    QCOMPARE(opened.last(), QUrl::fromLocalFile(guide));

    showAbout(&panel);
    auto *box = panel.findChild<QMessageBox *>(QStringLiteral("APropos"));
    QVERIFY(box);
    QVERIFY2(box->text().contains(QStringLiteral("href=\"%1\"")
                                      .arg(QUrl::fromLocalFile(guide).toString(QUrl::FullyEncoded))),
             qPrintable(box->text()));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
