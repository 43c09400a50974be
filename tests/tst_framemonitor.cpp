#include "support/bytes.h"
#include "support/program.h"
#include "ui/framemonitor.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QGroupBox>
#include <QMenu>
#include <QTableView>
#include <QTemporaryDir>

// The frame monitor as a person uses it: opened from the running panel, on a
// real terminal line whose device end the test speaks.

namespace {

QWidget *mainWindow() { return Program::mainWindow(); }
QWidget *monitor() { return gui::window("frmMonitor"); }
QTableView *table() { return gui::control<QTableView>("frmMonitor", "TableTrames"); }

QStringList rowText(int row)
{
    QStringList cells;
    const QAbstractItemModel *model = table()->model();
    for (int column = 0; column < model->columnCount(); ++column)
        cells << model->index(row, column).data().toString();
    return cells;
}

// Everything but the time, which depends on the machine's pace.
QStringList rowsWithoutTime()
{
    QStringList rows;
    for (int row = 0; row < table()->model()->rowCount(); ++row)
        rows << rowText(row).mid(1).join(QStringLiteral(" | "));
    return rows;
}

// A right click on the widget, as the window system reports it.
QMenu *rightClick(QWidget *widget)
{
    const QPoint at = widget->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    return menu && menu->isVisible() ? menu : nullptr;
}

void openByShortcut()
{
    QWidget *main = mainWindow();
    main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(main));
    QTest::keyClick(main, Qt::Key_T, Qt::ControlModifier);
    QTRY_VERIFY(monitor() && monitor()->isVisible());
}

// The request that ends each exchange: once it is answered, the panel has
// handled everything the device sent before it.
bool requestAnswered(PseudoTerminal &device, const QByteArray &answer)
{
    return device.write(bytes({0x00, 0x00, 0x69})) && device.read(3) == answer;
}

} // namespace

class TestFrameMonitor : public QObject
{
    Q_OBJECT

private slots:
    void opensFromTheContextMenuOnTheTrafficSoFar();
    void shortcutOpensItAndOnlyThePanelClosesBoth();
    void pausedItCountsButHoldsRowsBack();
    void rowsCopyAndSaveAsShown();
};

void TestFrameMonitor::opensFromTheContextMenuOnTheTrafficSoFar()
{
    RunningPanel panel;
    PseudoTerminal &device = panel.device();
    QVERIFY(mainWindow()->isVisible());

    QVERIFY(device.write(bytes({0x01, 0x05, 0x69})));
    QVERIFY(requestAnswered(device, bytes({0x02, 0x00, 0x69})));
    // A byte left alone until the line has gone quiet is dropped.
    QVERIFY(device.write(bytes({0x31})));
    QTest::qWait(250);
    QVERIFY(device.write(bytes({0x05, 0x00, 0x69})));
    QVERIFY(requestAnswered(device, bytes({0x02, 0x00, 0x69})));
    QVERIFY(!monitor() || !monitor()->isVisible());

    auto *frame = gui::control<QGroupBox>("frmMain", "Frame1");
    QVERIFY(frame->toolTip().contains(QLatin1String("Clic droit")));
    // Anywhere on the panel, even over a label.
    QMenu *menu = rightClick(gui::control<QLabel>("frmMain", "Label_Start_In3"));
    QVERIFY(menu);
    // The monitor comes first; other entries follow it.
    QAction *open = menu->actions().first();
    QCOMPARE(open->text(), QStringLiteral("Moniteur de trames"));
    QCOMPARE(open->shortcut(), QKeySequence(QStringLiteral("Ctrl+T")));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(open).center());

    QTRY_VERIFY(monitor() && monitor()->isVisible());
    QCOMPARE(monitor()->windowTitle(), QStringLiteral("Moniteur de trames"));
    QCOMPARE(rowsWithoutTime(),
             (QStringList{
                 "reçue | 01 05 69 | état unité 0\u00A0: entrées 1, 3",
                 "reçue | 00 00 69 | demande unité 0",
                 "envoyée | 02 00 69 | sorties unité 0\u00A0: aucune",
                 "reçue |  | 1 octet perdu\u00A0: trame inachevée, la ligne s'est tue",
                 "reçue | 05 00 69 | trame sans signification\u00A0: fonction 5",
                 "reçue | 00 00 69 | demande unité 0",
                 "envoyée | 02 00 69 | sorties unité 0\u00A0: aucune",
             }));
    QCOMPARE(gui::control<QLabel>("frmMonitor", "LabelRecues")->text(),
             QStringLiteral("Reçues\u00A0: 4"));
    QCOMPARE(gui::control<QLabel>("frmMonitor", "LabelEnvoyees")->text(),
             QStringLiteral("Envoyées\u00A0: 2"));
    QCOMPARE(gui::control<QLabel>("frmMonitor", "LabelPerdus")->text(),
             QStringLiteral("Octets perdus\u00A0: 1"));
    QVERIFY(gui::control<QLabel>("frmMonitor", "LabelDerniere")->text().contains("il y a"));
    // The panel's own windows are as they were.
    QVERIFY(mainWindow()->isVisible());

    // Open, it follows the line.
    gui::click(gui::control<QCheckBox>("frmMain", "Check_Player2"));
    QCOMPARE(device.read(3), bytes({0x02, 0x02, 0x69}));
    QTRY_COMPARE(table()->model()->rowCount(), 8);
    QCOMPARE(rowText(7).mid(1), (QStringList{"envoyée", "02 02 69", "sorties unité 0\u00A0: 2"}));
}

void TestFrameMonitor::shortcutOpensItAndOnlyThePanelClosesBoth()
{
    RunningPanel panel;
    QWidget *main = mainWindow();
    openByShortcut();

    // Closing the monitor leaves the panel running.
    QVERIFY(monitor()->close());
    QVERIFY(!monitor()->isVisible());
    QVERIFY(main->isVisible());
    gui::click(gui::control<QCheckBox>("frmMain", "Check_Player1"));
    QCOMPARE(panel.device().read(3), bytes({0x02, 0x01, 0x69}));

    // Opened again, it has kept up; closing the panel takes it along.
    openByShortcut();
    QCOMPARE(table()->model()->rowCount(), 1);
    main->close();
    QVERIFY(!main->isVisible());
    QVERIFY(!monitor()->isVisible());
}

void TestFrameMonitor::pausedItCountsButHoldsRowsBack()
{
    RunningPanel panel;
    PseudoTerminal &device = panel.device();
    openByShortcut();
    auto *pause = gui::control<QPushButton>("frmMonitor", "CmdPause");
    auto *received = gui::control<QLabel>("frmMonitor", "LabelRecues");

    gui::click(pause);
    QCOMPARE(pause->text(), QStringLiteral("Reprendre"));
    QVERIFY(requestAnswered(device, bytes({0x02, 0x00, 0x69})));
    QTRY_COMPARE(received->text(), QStringLiteral("Reçues\u00A0: 1"));
    QCOMPARE(table()->model()->rowCount(), 0);

    gui::click(pause);
    QCOMPARE(pause->text(), QStringLiteral("Pause"));
    QCOMPARE(table()->model()->rowCount(), 2);

    gui::click(gui::control<QPushButton>("frmMonitor", "CmdEffacer"));
    QCOMPARE(table()->model()->rowCount(), 0);
    QCOMPARE(received->text(), QStringLiteral("Reçues\u00A0: 1"));
    QVERIFY(requestAnswered(device, bytes({0x02, 0x00, 0x69})));
    QTRY_COMPARE(table()->model()->rowCount(), 2);
}

void TestFrameMonitor::rowsCopyAndSaveAsShown()
{
    RunningPanel panel;
    PseudoTerminal &device = panel.device();
    QVERIFY(device.write(bytes({0x01, 0x81, 0x69})));
    QVERIFY(requestAnswered(device, bytes({0x02, 0x00, 0x69})));
    gui::click(gui::control<QCheckBox>("frmMain", "Check_None"));
    QCOMPARE(device.read(3), bytes({0x0A, 0x00, 0x69}));
    openByShortcut();
    QCOMPARE(table()->model()->rowCount(), 4);

    // Rows 0 and 3, chosen with the mouse, and copied as lines of cells.
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {},
                      table()->visualRect(table()->model()->index(0, 0)).center());
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      table()->visualRect(table()->model()->index(3, 0)).center());
    gui::click(gui::control<QPushButton>("frmMonitor", "CmdCopier"));
    QCOMPARE(QGuiApplication::clipboard()->text(),
             rowText(0).join(u'\t') + u'\n' + rowText(3).join(u'\t') + u'\n');
    QCOMPARE(rowText(0).mid(1), (QStringList{"reçue", "01 81 69", "état unité 0\u00A0: entrées 1, 8"}));
    QCOMPARE(rowText(3).mid(1), (QStringList{"envoyée", "0a 00 69", "sorties unité 0\u00A0: None"}));

    // Every row, whatever the selection, where the user said.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("trames.csv"));
    auto *window = qobject_cast<orvix9::FrameMonitor *>(monitor());
    QVERIFY(window->saveRows(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray csv = file.readAll();
    // A byte order mark first, for the spreadsheets that need it to read UTF-8.
    QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(csv.mid(3)).split(u'\n');
    QCOMPARE(lines.size(), 6); // the header, four rows, the final line break
    QCOMPARE(lines[0], QStringLiteral("Temps (ms),Sens,Octets,Signification"));
    QCOMPARE(lines[1], rowText(0).first() +
                           QStringLiteral(",reçue,01 81 69,\"état unité 0\u00A0: entrées 1, 8\""));
    QCOMPARE(lines[4],
             rowText(3).first() + QStringLiteral(",envoyée,0a 00 69,sorties unité 0\u00A0: None"));
    QVERIFY(!window->saveRows(dir.filePath(QStringLiteral("absent/trames.csv"))));
}

QTEST_MAIN(TestFrameMonitor)
#include "tst_framemonitor.moc"
