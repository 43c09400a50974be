#include "protocol/frame.h"
#include "protocol/trafficrecorder.h"
#include "ui/look.h"
#include "ui/mainwindow.h"
#include "wording/paneltexts.h"

#include <QAction>
#include <QHelpEvent>
#include <QLabel>
#include <QTest>

using namespace orvix9;

namespace {

// The line's time, moved by hand.
struct HandClock
{
    std::int64_t now = 1000;
};

} // namespace

// "Afficher l'état de la liaison": whether the device is heard, shown on
// demand under the panel; and the indicators' tooltips, which say how old
// the inputs' state is.
class TestLineView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { look::useStyle(); }
    void agesReadAsAPersonSaysThem_data();
    void agesReadAsAPersonSaysThem();
    void theViewTellsASilentDeviceFromAQuietOne();
    void offThePanelLooksAsBefore();
    void indicatorTooltipsSayHowOldTheStatusIs();
};

void TestLineView::agesReadAsAPersonSaysThem_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("said");

    QTest::newRow("just now") << qint64(0) << QStringLiteral("0,0\u00A0s");
    QTest::newRow("tenths, rounded down") << qint64(1999) << QStringLiteral("1,9\u00A0s");
    QTest::newRow("last with tenths") << qint64(9999) << QStringLiteral("9,9\u00A0s");
    QTest::newRow("whole seconds") << qint64(12'345) << QStringLiteral("12\u00A0s");
    QTest::newRow("minutes") << qint64(185'000) << QStringLiteral("3\u00A0min 05\u00A0s");
    QTest::newRow("hours") << qint64(3'720'000) << QStringLiteral("1\u00A0h 02\u00A0min");
    QTest::newRow("a clock gone back") << qint64(-5) << QStringLiteral("0,0\u00A0s");
}

void TestLineView::agesReadAsAPersonSaysThem()
{
    QFETCH(qint64, ms);
    QFETCH(QString, said);
    QCOMPARE(wording::age(ms), said);
}

void TestLineView::theViewTellsASilentDeviceFromAQuietOne()
{
    HandClock clock;
    TrafficRecorder recorder([&clock] { return clock.now; });
    MainWindow panel;
    panel.watchLine(recorder);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));

    auto *toggle = panel.findChild<QAction *>("ActionLiaison");
    QVERIFY(toggle && toggle->isCheckable() && !toggle->isChecked());
    toggle->trigger();
    auto *view = panel.findChild<QLabel *>("LabelLiaison");
    QVERIFY(view && view->isVisible());
    // Whole inside the window, under the frame.
    QVERIFY(panel.rect().contains(view->geometry()));
    QVERIFY(view->height() >= view->heightForWidth(view->width()));
    const auto line = [&](int i) { return view->text().split(u'\n').value(i); };

    // Nothing yet, the port just opened.
    QTRY_COMPARE(line(0), QStringLiteral("Liaison\u00A0: en attente d'une première trame"));
    QCOMPARE(line(1), QStringLiteral("Dernière trame\u00A0: aucune"));
    QCOMPARE(line(2), QStringLiteral("Entrées\u00A0: inconnu"));

    // Two seconds of nothing: the device does not answer.
    clock.now += MainWindow::SilentAfter.count();
    QTRY_COMPARE(line(0), QStringLiteral("Liaison\u00A0: pas de réponse depuis 2\u00A0s"));

    // A request frame: heard, but the inputs are still unknown.
    recorder.frameReceived(frame::Bytes{0x00, 0x00, 0x69});
    clock.now += 300;
    QTRY_COMPARE(line(0), QStringLiteral("Liaison\u00A0: l'appareil répond"));
    QCOMPARE(line(1), QStringLiteral("Dernière trame\u00A0: il y a 0,3\u00A0s"));
    QCOMPARE(line(2), QStringLiteral("Entrées\u00A0: inconnu"));

    // A status with every input off: known, and told apart from silence.
    recorder.frameReceived(frame::Bytes{0x01, 0x00, 0x69});
    for (int k = 1; k <= 8; ++k)
        panel.SetInput(0, k, false);
    clock.now += 1500;
    QTRY_COMPARE(line(2), QStringLiteral("Entrées\u00A0: état reçu il y a 1,5\u00A0s"));
    QCOMPARE(line(0), QStringLiteral("Liaison\u00A0: l'appareil répond"));

    // Then the device goes quiet.
    clock.now += 61'000;
    QTRY_COMPARE(line(0), QStringLiteral("Liaison\u00A0: pas de réponse depuis 1\u00A0min 02\u00A0s"));

    // A new connection: what was known of the inputs is gone with the old one.
    recorder.restart();
    panel.resetInputs();
    QTRY_COMPARE(line(2), QStringLiteral("Entrées\u00A0: inconnu"));
}

void TestLineView::offThePanelLooksAsBefore()
{
    HandClock clock;
    TrafficRecorder recorder([&clock] { return clock.now; });
    MainWindow panel;
    panel.watchLine(recorder);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    const QSize size = panel.size();
    const QImage before = panel.grab().toImage();

    auto *toggle = panel.findChild<QAction *>("ActionLiaison");
    toggle->trigger();
    QVERIFY(panel.height() > size.height());
    QCOMPARE(panel.width(), size.width());
    // The panel itself is untouched above the view.
    const QRect above(0, 0, size.width(), panel.findChild<QLabel *>("LabelLiaison")->y());
    QVERIFY(above.height() > panel.findChild<QWidget *>("Frame1")->geometry().bottom());
    QCOMPARE(panel.grab(above).toImage(), before.copy(above));

    toggle->trigger();
    QVERIFY(!panel.findChild<QLabel *>("LabelLiaison")->isVisible());
    QCOMPARE(panel.size(), size);
    QCOMPARE(panel.minimumSize(), panel.maximumSize());
    QCOMPARE(panel.grab().toImage(), before);
}

void TestLineView::indicatorTooltipsSayHowOldTheStatusIs()
{
    HandClock clock;
    TrafficRecorder recorder([&clock] { return clock.now; });
    MainWindow panel;
    panel.watchLine(recorder);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));

    auto *input = panel.findChild<QLabel *>("Label_Start_In3");
    const auto askTooltip = [&] {
        QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), input->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(input, &help);
        return input->toolTip();
    };
    QCOMPARE(askTooltip(),
             QStringLiteral("Entrée 3\u00A0: état inconnu, aucune trame d'état reçue"));

    panel.SetInput(0, 3, true);
    clock.now += 4200;
    QCOMPARE(askTooltip(), QStringLiteral("Entrée 3\u00A0: dernière trame d'état il y a 4,2\u00A0s"));
    // Another unit's status says nothing of unit 0's inputs.
    panel.SetInput(1, 3, false);
    QCOMPARE(askTooltip(), QStringLiteral("Entrée 3\u00A0: dernière trame d'état il y a 4,2\u00A0s"));
}

QTEST_MAIN(TestLineView)
#include "tst_lineview.moc"
