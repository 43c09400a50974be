/*
 * Drives the frame monitor window and checks its rows, labels, selection, clipboard and files.
 * Some tests run the whole panel on a pseudo-terminal and write device bytes to it; the others
 * feed a recorder directly, on a clock they set, with one monitor over it. Either way traffic goes
 * into the recorder and the window catches up a little later, so a test waits for a row count, a
 * label or the caughtUp signal before it compares. Windows and controls are found by object name.
 */
#include "line/trafficcsv.h"
#include "protocol/trafficrecorder.h"
#include "support/bytes.h"
#include "support/program.h"
#include "ui/framemonitor.h"
#include "ui/look.h"

#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QMenu>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// The frame monitor as a person uses it: opened from the running panel, on a
// real terminal line whose device end the test speaks.

namespace {

QWidget *mainWindow() { return Program::mainWindow(); }
// Null until the monitor has first been opened, so a test that expects it closed checks for that
// before it asks whether it is visible.
QWidget *monitor() { return gui::window("frmMonitor"); }
QTableView *table() { return gui::control<QTableView>("frmMonitor", "TableTrames"); }

// The cells in column order: time of day, milliseconds, direction, bytes, meaning. Callers rely on
// that order when they cut the two times off with mid(2).
QStringList rowText(int row)
{
    QStringList cells;
    const QAbstractItemModel *model = table()->model();
    for (int column = 0; column < model->columnCount(); ++column)
        cells << model->index(row, column).data().toString();
    return cells;
}

// Everything but the times, which depend on the machine's pace.
QStringList rowsWithoutTime()
{
    // An event of the port has neither direction nor bytes, so its text begins with the two empty
    // cells: " |  | port COM 1 …".
    QStringList rows;
    for (int row = 0; row < table()->model()->rowCount(); ++row)
        rows << rowText(row).mid(2).join(QStringLiteral(" | "));
    return rows;
}

// A file that can't be opened gives a text of its own, so that a missing file is never taken for
// an empty one.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(absent)");
}

// A short write counts as a failure too, so a test never starts from a file that holds only part
// of its old contents.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A recorder of its own, on a clock the test moves, with a monitor over it.
struct LoneMonitor
{
    // The recorder reads both clocks through this object each time it needs them, so a test moves
    // time by changing "now" or "wall". The lambdas hold "this": a LoneMonitor must stay where it
    // was built.
    explicit LoneMonitor(std::size_t capacity = orvix9::TrafficRecorder::DefaultCapacity)
        : recorder([this] { return now; }, capacity, [this] { return wall; })
    {
    }

    // Statuses of unit 0 whose masks count up from firstMask, so that a row can be told by its
    // bytes: (7, 0x40) gives 01 40 69 to 01 46 69. The mask wraps after 0xFF, so more than 256
    // frames repeat themselves.
    void receiveStatuses(int count, int firstMask = 0)
    {
        for (int i = 0; i < count; ++i) {
            const auto mask = static_cast<std::uint8_t>((firstMask + i) & 0xFF);
            recorder.frameReceived({0x01, mask, 0x69});
        }
    }
    QTableView *view() const { return window->findChild<QTableView *>("TableTrames"); }
    // Column 3 holds the bytes, in lower-case hexadecimal with spaces between them.
    QString bytesAt(int row) const
    {
        return view()->model()->index(row, 3).data().toString();
    }
    // True only if the row's first cell lies wholly inside the viewport; a row cut by its edge is
    // not in view. A row that doesn't exist has an invalid rectangle and gives false.
    bool rowInView(int row) const
    {
        const QRect rect = view()->visualRect(view()->model()->index(row, 0));
        return rect.isValid() && view()->viewport()->rect().contains(rect);
    }

    // Milliseconds, moved by the tests alone: two frames received without a change here carry the
    // same time. Both clocks are declared before the recorder, so they have their values when it
    // is built.
    std::int64_t now = 0;
    // 2026-12-16 13:03:07.250 UTC, when the recorder starts: no minute
    // begins within the few seconds a test records.
    std::int64_t wall = 1'797'426'187'250;
    // Declared before the window so that it is destroyed after it: the monitor is built over this
    // recorder.
    orvix9::TrafficRecorder recorder;
    std::unique_ptr<orvix9::FrameMonitor> window;
    void open()
    {
        // Kept apart from the constructor so that a test can record traffic first and see what a
        // monitor opened late makes of it.
        window = std::make_unique<orvix9::FrameMonitor>(recorder);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
};

// A right click on the widget, as the window system reports it.
QMenu *rightClick(QWidget *widget)
{
    // sendEvent returns once the event is handled, so the menu must be up by then; a null result
    // means that the click opened none.
    const QPoint at = widget->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    return menu && menu->isVisible() ? menu : nullptr;
}

void openByShortcut()
{
    // The main window has to be active before the key is sent, since a shortcut is matched only in
    // the active window.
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
    // Sends unit 0's request and compares the next three bytes on the line with the answer. Frames
    // the panel sent earlier must have been read already, or they would be taken for it.
    return device.write(bytes({0x00, 0x00, 0x69})) && device.read(3) == answer;
}

} // namespace

// The tests that need a window each build a fresh panel or LoneMonitor, so rows and counters start
// from nothing in each. The clipboard, the environment and the resource limits belong to the
// process: a test that changes the last two puts them back.
class TestFrameMonitor : public QObject
{
    Q_OBJECT

private slots:
    void opensFromTheContextMenuOnTheTrafficSoFar();
    void shortcutOpensItAndOnlyThePanelClosesBoth();
    void pausedItCountsButHoldsRowsBack();
    void rowsCopyAndSaveAsShown();
    void keyboardReachesEveryControlAndEscapeCloses();
    void fitsAScreenAtTwiceTheScale();
    void followsTheNewestAndSelectionStaysOnItsFrames();
    void titleAndCountersTellTheLineState();
    void failedSaveSaysWhyAndLeavesTheFile_data();
    void failedSaveSaysWhyAndLeavesTheFile();
    void saveOntoTheRecordingIsRefusedAndLosesNoRow();
    void recordingFileDeletedIsSaidAndStopsIt();
    void qtOwnTextsAreFrench();
    void keysLeadToAnomaliesAndMatches();
    void showsChangesAndAnomaliesAlone();
    void stopsAtTheFirstAnomalyAndOneKeyResumes();
    void clearIsUndoneWithCtrlZ();
    void pcapngReadsBackInTshark_data();
    void pcapngReadsBackInTshark();
    void recordingStartsWithTheRowsOnScreen();
    void saveFolderIsTheUsersDocuments();
};

// All the traffic but the last click is sent with the monitor closed, which shows that recording
// doesn't depend on the window. The expected rows then follow the order of the writes, one row for
// each frame, event or dropped run.
void TestFrameMonitor::opensFromTheContextMenuOnTheTrafficSoFar()
{
    RunningPanel panel;
    QVERIFY(panel.ready);
    PseudoTerminal &device = panel.device();
    QVERIFY(mainWindow()->isVisible());

    // Data 0x05 is binary 101: bits 0 and 2, hence inputs 1 and 3 in the row expected below.
    QVERIFY(device.write(bytes({0x01, 0x05, 0x69})));
    QVERIFY(requestAnswered(device, bytes({0x02, 0x00, 0x69})));
    // A frame the panel can't interpret gets no answer, so the next three bytes read are the
    // answer to the request that follows it.
    QVERIFY(device.write(bytes({0x05, 0x00, 0x69})));
    QVERIFY(requestAnswered(device, bytes({0x02, 0x00, 0x69})));
    // A byte left alone until the line has gone quiet is dropped, whether
    // the monitor is open or not.
    QVERIFY(device.write(bytes({0x31})));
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
    // Clicked at the entry's own place in the menu, as a mouse would, rather than triggered
    // through the action.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(open).center());

    QTRY_VERIFY(monitor() && monitor()->isVisible());
    const QString path = device.path();
    QCOMPARE(monitor()->windowTitle(), QStringLiteral("Moniteur de trames — COM 1 (%1)").arg(path));
    // Waited for, because the last row appears only when the line has been quiet long enough for
    // the lone 0x31 to be given up.
    QTRY_COMPARE(rowsWithoutTime(),
                 (QStringList{
                     " |  | port COM 1 ouvert\u00A0: " + path + ", 9600 bauds 8N1",
                     "reçue | 01 05 69 | état unité 0\u00A0: entrées 1, 3",
                     "reçue | 00 00 69 | demande unité 0",
                     "envoyée | 02 00 69 | sorties unité 0\u00A0: aucune",
                     "reçue | 05 00 69 | trame sans signification\u00A0: fonction 5",
                     "reçue | 00 00 69 | demande unité 0",
                     "envoyée | 02 00 69 | sorties unité 0\u00A0: aucune",
                     " | 31 | 1 octet perdu\u00A0: trame inachevée, la ligne s'est tue",
                 }));
    // Two requests, one status and the meaningless frame: a complete frame counts as received
    // whatever it means, while the dropped byte goes to its own counter.
    QCOMPARE(gui::control<QLabel>("frmMonitor", "LabelRecues")->text(),
             QStringLiteral("Reçues\u00A0: 4"));
    QCOMPARE(gui::control<QLabel>("frmMonitor", "LabelEnvoyees")->text(),
             QStringLiteral("Envoyées\u00A0: 2"));
    QTRY_COMPARE(gui::control<QLabel>("frmMonitor", "LabelPerdus")->text(),
                 QStringLiteral("Octets perdus\u00A0: 1"));
    QVERIFY(gui::control<QLabel>("frmMonitor", "LabelDerniere")->text().contains("il y a"));
    // The panel's own windows are as they were.
    QVERIFY(mainWindow()->isVisible());

    // Open, it follows the line.
    gui::click(gui::control<QCheckBox>("frmMain", "Check_Player2"));
    QCOMPARE(device.read(3), bytes({0x02, 0x02, 0x69}));
    // The eight rows above and the frame just sent. Player 2 is bit 1, so the data byte is 0x02.
    QTRY_COMPARE(table()->model()->rowCount(), 9);
    QCOMPARE(rowText(8).mid(2), (QStringList{"envoyée", "02 02 69", "sorties unité 0\u00A0: 2"}));

    // The device goes: the line's end is a row, and the counters stop.
    device.closeMaster();
    // The row count is read afresh at each try, since the row that tells of the loss may not be
    // the first to arrive. The system's reason after the colon is left unchecked.
    QTRY_VERIFY(rowText(table()->model()->rowCount() - 1)
                    .last()
                    .startsWith(QStringLiteral("port COM 1 perdu\u00A0: ")));
    QTRY_COMPARE(gui::control<QLabel>("frmMonitor", "LabelDerniere")->text(),
                 QStringLiteral("Port fermé"));
}

// The two windows don't close alike: the monitor goes alone, while the panel takes the monitor
// with it. A click that still reaches the line proves that the panel runs on after the first
// closing.
void TestFrameMonitor::shortcutOpensItAndOnlyThePanelClosesBoth()
{
    RunningPanel panel;
    QVERIFY(panel.ready);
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
    // The port's opening and the frame sent while the monitor was closed.
    QTRY_COMPARE(table()->model()->rowCount(), 2);
    main->close();
    QVERIFY(!main->isVisible());
    QVERIFY(!monitor()->isVisible());
}

// Pausing freezes the table only: recording and counters go on, and the held rows appear on
// resuming. Clearing is the reverse: the table is emptied but the counters keep their totals.
void TestFrameMonitor::pausedItCountsButHoldsRowsBack()
{
    RunningPanel panel;
    QVERIFY(panel.ready);
    PseudoTerminal &device = panel.device();
    openByShortcut();
    auto *pause = gui::control<QPushButton>("frmMonitor", "CmdPause");
    auto *received = gui::control<QLabel>("frmMonitor", "LabelRecues");

    // The port's opening is there from the start.
    QCOMPARE(table()->model()->rowCount(), 1);
    gui::click(pause);
    QCOMPARE(pause->text(), QStringLiteral("&Reprendre"));
    QVERIFY(requestAnswered(device, bytes({0x02, 0x00, 0x69})));
    QTRY_COMPARE(received->text(), QStringLiteral("Reçues\u00A0: 1"));
    // Checked after the counter has moved: by then the window has heard of the request and has
    // chosen not to show it.
    QCOMPARE(table()->model()->rowCount(), 1);

    gui::click(pause);
    QCOMPARE(pause->text(), QStringLiteral("&Pause"));
    // The answer's row reaches the record from the line's thread a moment
    // after the request's.
    QTRY_COMPARE(table()->model()->rowCount(), 3);

    gui::click(gui::control<QPushButton>("frmMonitor", "CmdEffacer"));
    QCOMPARE(table()->model()->rowCount(), 0);
    QCOMPARE(received->text(), QStringLiteral("Reçues\u00A0: 1"));
    QVERIFY(requestAnswered(device, bytes({0x02, 0x00, 0x69})));
    // Only the new request and its answer: the rows cleared don't come back with the next traffic.
    QTRY_COMPARE(table()->model()->rowCount(), 2);
}

// What is copied and saved is compared with the cells on the screen, so table, clipboard and file
// can't drift apart. The copy takes the selected rows, the save takes them all.
void TestFrameMonitor::rowsCopyAndSaveAsShown()
{
    RunningPanel panel;
    QVERIFY(panel.ready);
    PseudoTerminal &device = panel.device();
    QVERIFY(device.write(bytes({0x01, 0x81, 0x69})));
    QVERIFY(requestAnswered(device, bytes({0x02, 0x00, 0x69})));
    gui::click(gui::control<QCheckBox>("frmMain", "Check_None"));
    QCOMPARE(device.read(3), bytes({0x0A, 0x00, 0x69}));
    openByShortcut();
    // Row 0 is the port's opening, 1 the status, 2 the request, 3 its answer and 4 the frame from
    // Check_None.
    QTRY_COMPARE(table()->model()->rowCount(), 5);

    // Rows 1 and 4, chosen with the mouse, and copied as lines of cells.
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {},
                      table()->visualRect(table()->model()->index(1, 0)).center());
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      table()->visualRect(table()->model()->index(4, 0)).center());
    gui::click(gui::control<QPushButton>("frmMonitor", "CmdCopier"));
    // One line per row in table order, cells parted by tabs, with a line break after the last row
    // as well.
    const QString copied = rowText(1).join(u'\t') + u'\n' + rowText(4).join(u'\t') + u'\n';
    QCOMPARE(QGuiApplication::clipboard()->text(), copied);
    QCOMPARE(rowText(1).mid(2), (QStringList{"reçue", "01 81 69", "état unité 0\u00A0: entrées 1, 8"}));
    QCOMPARE(rowText(4).mid(2), (QStringList{"envoyée", "0a 00 69", "sorties unité 0\u00A0: None"}));
    // Ctrl+C, wherever the focus is in the window.
    QGuiApplication::clipboard()->clear();
    QVERIFY(QTest::qWaitForWindowActive(monitor()));
    gui::control<QPushButton>("frmMonitor", "CmdPause")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), copied);

    // Every row, whatever the selection, where the user said.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("trames.csv"));
    auto *window = qobject_cast<orvix9::FrameMonitor *>(monitor());
    QVERIFY(window->saveRows(path));
    const QByteArray csv = contents(path);
    // A byte order mark first, for the spreadsheets that need it to read UTF-8.
    QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(csv.mid(3)).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 7); // the header, five rows, the final line break
    QCOMPARE(lines[0], QStringLiteral("Date et heure;Temps (ms);Sens;Octets;Signification;"
                                      "Date et heure (tableur)"));
    QVERIFY2(lines[2].contains(u';' + rowText(1).mid(1).join(u';') + u';'), qPrintable(lines[2]));
    QVERIFY2(lines[5].contains(";envoyée;0a 00 69;sorties unité 0\u00A0: None;"), qPrintable(lines[5]));
    // Last, the date and time again, as a French spreadsheet reads them.
    QVERIFY2(QRegularExpression(QStringLiteral(R"(;\d\d/\d\d/\d{4} \d\d:\d\d:\d\d$)"))
                 .match(lines[2])
                 .hasMatch(),
             qPrintable(lines[2]));
    // The date in full, then the time since the port opened.
    QVERIFY2(QRegularExpression(QStringLiteral(
                                    R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d;\d+;)"))
                 .match(lines[2])
                 .hasMatch(),
             qPrintable(lines[2]));
    QString error;
    // The folder isn't created for the user: the save fails and says why.
    QVERIFY(!window->saveRows(dir.filePath(QStringLiteral("absent/trames.csv")), &error));
    QVERIFY(!error.isEmpty());
}

// Covers work without a mouse: Tab must reach each named control, each must have an access key
// that no other uses, and Escape must close the monitor while the panel keeps sending.
void TestFrameMonitor::keyboardReachesEveryControlAndEscapeCloses()
{
    RunningPanel panel;
    QVERIFY(panel.ready);
    openByShortcut();
    QVERIFY(QTest::qWaitForWindowActive(monitor()));
    QCOMPARE(QApplication::focusWidget(), table());

    // Tab goes round every control, the table among them.
    QSet<QString> reached;
    // More presses than the twelve names looked for, which leaves room for other stops. The focus
    // is noted before each press, so the control that had it at the start counts too.
    for (int press = 0; press < 16; ++press) {
        reached << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    const QStringList buttons{"CmdPause",           "CmdEffacer",
                              "CmdCopier",          "CmdEnregistrer",
                              "CmdContinu",         "CheckArretAnomalie",
                              "CmdAnomaliePrecedente", "CmdAnomalieSuivante",
                              "CmdAllerHeure"};
    for (const QString &name : buttons + QStringList{"ComboAfficher", "EditRecherche", "TableTrames"})
        QVERIFY2(reached.contains(name), qPrintable(name));

    // Each control has a key of its own, the fields through their labels.
    QSet<QKeySequence> mnemonics;
    // The set drops duplicates, so nine buttons and two labels must leave eleven keys. A text
    // without an access key gives an empty sequence, which is looked for separately because a
    // single one wouldn't change the count.
    for (const QString &name : buttons)
        mnemonics << QKeySequence::mnemonic(gui::control<QAbstractButton>("frmMonitor", name)->text());
    for (const char *name : {"LabelAfficher", "LabelRecherche"})
        mnemonics << QKeySequence::mnemonic(gui::control<QLabel>("frmMonitor", name)->text());
    QVERIFY(!mnemonics.contains(QKeySequence()));
    QCOMPARE(mnemonics.size(), buttons.size() + 2);

    // Escape closes the monitor, and only the monitor.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!monitor()->isVisible());
    QVERIFY(mainWindow()->isVisible());
    gui::click(gui::control<QCheckBox>("frmMain", "Check_Player1"));
    QCOMPARE(panel.device().read(3), bytes({0x02, 0x01, 0x69}));
}

void TestFrameMonitor::fitsAScreenAtTwiceTheScale()
{
    // A 1280-pixel screen at twice the scale is 640 pixels wide to the window.
    LoneMonitor lone;
    // A long device path makes a long title and a long first row; neither may set the window's
    // least width.
    lone.recorder.portOpened(8, "/dev/serial/by-id/usb-un-adaptateur-au-nom-tres-long-if00-port0");
    lone.open();
    // minimumSizeHint is the width below which the layout can't go, in the same units as the 640
    // pixels, so the test needs no screen of that size.
    QVERIFY(lone.window->minimumSizeHint().width() <= 640);
    QVERIFY(lone.window->width() <= lone.window->screen()->availableGeometry().width());

    // Nor does the longest state of each control widen it.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A file name of 124 characters, far wider than the window if it were shown whole.
    const QString path = dir.filePath(QString(120, u'x') + QStringLiteral(".csv"));
    QVERIFY(lone.window->startRecording(path));
    auto *pause = lone.window->findChild<QPushButton *>("CmdPause");
    pause->click();
    QCOMPARE(pause->text(), QStringLiteral("&Reprendre"));
    lone.recorder.bytesDropped(std::vector<std::uint8_t>(3, 0), orvix9::DropReason::Realigned);
    // The label still shows at least part of the name, so the width wasn't kept by leaving the
    // name out.
    QVERIFY(lone.window->findChild<QLabel *>("LabelContinu")->text().contains(u'x'));
    QVERIFY(lone.window->minimumSizeHint().width() <= 640);
    lone.window->stopRecording();
}

// With room for 200 rows and 400 frames received, each new frame pushes the oldest out and every
// row number shifts. The test follows frames by their bytes through that shift: the view at the
// end, the selection, then a view scrolled up.
void TestFrameMonitor::followsTheNewestAndSelectionStaysOnItsFrames()
{
    LoneMonitor lone(200);
    lone.receiveStatuses(400);
    lone.open();
    QTableView *view = lone.view();
    // The window sends caughtUp when it has taken in new traffic. The spy is emptied after each
    // wait, so that the next wait can't be satisfied by an earlier signal.
    QSignalSpy caughtUp(lone.window.get(), &orvix9::FrameMonitor::caughtUp);
    QVERIFY(caughtUp.isValid());
    QCOMPARE(view->model()->rowCount(), 200);
    // Opened on a full buffer, at its end.
    QTRY_VERIFY(lone.rowInView(199));

    // Full, the buffer moves on and the newest row stays in view.
    lone.receiveStatuses(7, 0x40);
    QTRY_VERIFY(!caughtUp.isEmpty());
    caughtUp.clear();
    // The seven frames are 0x40 to 0x46, so the newest, in the last row, is 0x46. Row 195 is then
    // 0x42 and row 196 is 0x43, the two selected below.
    QCOMPARE(lone.bytesAt(199), QStringLiteral("01 46 69"));
    QVERIFY(lone.rowInView(199));

    // A selection stays on its frames while the rows move under it.
    view->selectionModel()->select(
        QItemSelection(view->model()->index(195, 0), view->model()->index(196, 0)),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    lone.receiveStatuses(10, 0x80);
    QTRY_VERIFY(!caughtUp.isEmpty());
    caughtUp.clear();
    QModelIndexList selected = view->selectionModel()->selectedRows();
    QCOMPARE(selected.size(), 2);
    // The selection model promises no order for its rows.
    std::sort(selected.begin(), selected.end());
    QCOMPARE(lone.bytesAt(selected[0].row()), QStringLiteral("01 42 69"));
    QCOMPARE(lone.bytesAt(selected[1].row()), QStringLiteral("01 43 69"));
    // Frames that leave the buffer leave the selection.
    lone.receiveStatuses(186);
    QTRY_VERIFY(!caughtUp.isEmpty());
    caughtUp.clear();
    QCOMPARE(view->selectionModel()->selectedRows().size(), 1);
    lone.receiveStatuses(10);
    QTRY_VERIFY(!caughtUp.isEmpty());
    caughtUp.clear();
    QVERIFY(view->selectionModel()->selectedRows().isEmpty());

    // Scrolled up, the rows on the screen stay there.
    view->scrollTo(view->model()->index(100, 0), QAbstractItemView::PositionAtTop);
    // rowAt(0) is the row at the top edge of the viewport. Its number changes as old rows leave,
    // so its bytes are kept for the comparison.
    const QString top = lone.bytesAt(view->rowAt(0));
    lone.receiveStatuses(5, 0xA0);
    QTRY_VERIFY(!caughtUp.isEmpty());
    caughtUp.clear();
    QCOMPARE(lone.bytesAt(view->rowAt(0)), top);
    // New rows must not pull a reader who has scrolled up back to the end.
    QVERIFY(!lone.rowInView(199));

    // Ctrl+End follows again.
    lone.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(lone.window.get()));
    view->setFocus();
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    QVERIFY(lone.rowInView(199));
    lone.receiveStatuses(5, 0xB0);
    QTRY_VERIFY(!caughtUp.isEmpty());
    caughtUp.clear();
    // Five frames from 0xB0 end at 0xB4: going to the end by key has made the view follow new rows
    // again.
    QCOMPARE(lone.bytesAt(199), QStringLiteral("01 b4 69"));
    QVERIFY(lone.rowInView(199));
}

// The label for the last frame passes through its three states: none yet, an age, and the port
// closed. The title adds the closing to the port's name rather than dropping the name.
void TestFrameMonitor::titleAndCountersTellTheLineState()
{
    LoneMonitor lone;
    lone.recorder.portOpened(3, "/dev/ttyUSB0");
    lone.open();
    QCOMPARE(lone.window->windowTitle(), QStringLiteral("Moniteur de trames — COM 3 (/dev/ttyUSB0)"));
    auto *last = lone.window->findChild<QLabel *>("LabelDerniere");
    QCOMPARE(last->text(), QStringLiteral("Dernière trame reçue\u00A0: aucune"));
    QSignalSpy caughtUp(lone.window.get(), &orvix9::FrameMonitor::caughtUp);
    QVERIFY(caughtUp.isValid());
    lone.receiveStatuses(1);
    // Moved after the frame was received: the age is the clock at the time of the refresh less the
    // frame's own time, 1500 ms, shown with a French decimal comma.
    lone.now += 1500;
    QTRY_VERIFY(!caughtUp.isEmpty());
    caughtUp.clear();
    QCOMPARE(last->text(), QStringLiteral("Dernière trame reçue\u00A0: il y a 1,5\u00A0s"));

    lone.recorder.portLost("débranché");
    QTRY_VERIFY(!caughtUp.isEmpty());
    caughtUp.clear();
    QCOMPARE(last->text(), QStringLiteral("Port fermé"));
    QCOMPARE(lone.window->windowTitle(),
             QStringLiteral("Moniteur de trames — COM 3 (/dev/ttyUSB0), fermé"));
}

// Each row names an obstacle, how many rows to save and a piece of the French message expected.
// The counts matter: 2000 rows of text go well past both the 4096-byte limit and the 16 KiB tmpfs,
// so the failure comes while writing and not on opening.
void TestFrameMonitor::failedSaveSaysWhyAndLeavesTheFile_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("reason");

    QTest::newRow("empty monitor") << "file" << 0 << "vide";
    QTest::newRow("a named pipe") << "fifo" << 100 << "pas un fichier ordinaire";
    QTest::newRow("a directory") << "directory" << 100 << "dossier";
    // A file that may grow no further fails as a full disk does, without root.
    QTest::newRow("no more room, mid-file") << "size limit" << 2000 << "fichier trop grand";
    QTest::newRow("a full tmpfs") << "tmpfs" << 2000 << "disque plein";
}

// Whatever the obstacle, a failed save must return false, give a reason, keep what stood at the
// path and leave nothing beside it. The obstacle is built in a subfolder of its own so that its
// entries can be counted at the end.
void TestFrameMonitor::failedSaveSaysWhyAndLeavesTheFile()
{
    QFETCH(QString, place);
    QFETCH(int, rows);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString where = dir.filePath(QStringLiteral("d"));
    QVERIFY(QDir().mkdir(where));
    if (place == "tmpfs") {
        // Skipped rather than failed, since a mount depends on the rights of whoever runs the
        // tests.
        if (geteuid() != 0)
            QSKIP("mounting a small tmpfs takes root; the size-limit row stands for a full disk");
        if (mount("tmpfs", QFile::encodeName(where).constData(), "tmpfs", 0, "size=16k") != 0)
            QSKIP(qPrintable(QStringLiteral("no tmpfs could be mounted here: %1")
                                 .arg(QString::fromLocal8Bit(std::strerror(errno)))));
    }
    // Runs on every way out, failed checks included. Declared after the temporary folder, it also
    // runs before that folder is removed, which a mounted file system inside it would prevent.
    const auto unmount = qScopeGuard([&] {
        if (place == "tmpfs")
            umount2(QFile::encodeName(where).constData(), MNT_DETACH);
    });
    const QString path = where + QStringLiteral("/trames.csv");
    const QByteArray before("ancien contenu\n");
    if (place == "fifo")
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (place == "directory")
        QVERIFY(QDir().mkdir(path));
    else
        QVERIFY(writeFile(path, before));

    LoneMonitor lone;
    lone.receiveStatuses(rows);
    // Built but not shown: saving doesn't need the window on the screen.
    lone.window = std::make_unique<orvix9::FrameMonitor>(lone.recorder);
    QString error;
    bool saved = true;
    if (place == "size limit") {
        rlimit limit{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &limit), 0);
        // The soft limit alone is lowered, so that an ordinary process may raise it again
        // afterwards.
        const rlimit saveLimit = limit;
        limit.rlim_cur = 4096;
        // By default a write past the limit ends the process with SIGXFSZ. With the signal
        // ignored, the write fails with an error that saveRows can report.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
        saved = lone.window->saveRows(path, &error);
        // Limit and handler are put back before anything is checked: a failed check returns at
        // once and would leave them in force for the tests that follow.
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &saveLimit), 0);
        std::signal(SIGXFSZ, oldHandler);
    } else {
        saved = lone.window->saveRows(path, &error);
    }

    QVERIFY(!saved);
    QVERIFY(!error.isEmpty());
    QVERIFY2(error.contains(reason), qPrintable(error));
    // A pipe must still be a pipe, not replaced by an ordinary file. It isn't read here, because
    // opening one without a writer would block.
    if (place == "fifo")
        QVERIFY(QFileInfo(path).exists() && !QFileInfo(path).isFile());
    else if (place != "directory")
        QCOMPARE(contents(path), before);
    // No half-written file is left behind either.
    QCOMPARE(QDir(where).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size(),
             place == "directory" ? 0 : 1);
}

// Ctrl+S onto the file that the continuous recording writes (the
// replacement confirmed) would put a new file in its place, and the
// recording's later rows into the old one, which nobody can open any more.
void TestFrameMonitor::saveOntoTheRecordingIsRefusedAndLosesNoRow()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("continu.csv"));
    const QString link = dir.filePath(QStringLiteral("lien.csv"));
    // Made before the recording exists, so it points at nothing at first. It stands for the same
    // file under another name, which a comparison of the two paths as text would miss.
    QVERIFY(QFile::link(path, link));
    LoneMonitor lone;
    lone.receiveStatuses(5);
    lone.window = std::make_unique<orvix9::FrameMonitor>(lone.recorder);
    QVERIFY(lone.window->startRecording(path));
    // The rows on the screen first.
    const std::uint64_t from = lone.recorder.first();
    lone.receiveStatuses(50);

    for (const QString &target : {path, link}) {
        QString error;
        QVERIFY(!lone.window->saveRows(target, &error));
        QVERIFY2(error.contains(QStringLiteral("enregistrement continu")), qPrintable(error));
    }
    // Sent after the refusals, to show that the recording still writes to the file at this path.
    lone.receiveStatuses(50, 50);
    QVERIFY(lone.window->findChild<QLabel *>("LabelContinu")->text().contains(u"continu.csv"));
    lone.window->stopRecording();
    // The expected file is built from the recorder with the same CSV functions, end() being one
    // past the last row. With 5 + 50 + 50 frames, a lost or repeated row would show.
    QByteArray expected = orvix9::csv::header();
    for (std::uint64_t n = from; n < lone.recorder.end(); ++n)
        expected += orvix9::csv::row(lone.recorder, n);
    QCOMPARE(contents(path), expected);
    // Stopped, the file may be saved over.
    QVERIFY(lone.window->saveRows(path));
}

// A recording whose file was deleted writes into nothing: the label stops
// saying "Enregistrement continu dans …" and says why.
void TestFrameMonitor::recordingFileDeletedIsSaidAndStopsIt()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("continu.csv"));
    LoneMonitor lone;
    lone.open();
    QVERIFY(lone.window->startRecording(path));
    auto *label = lone.window->findChild<QLabel *>("LabelContinu");
    auto *button = lone.window->findChild<QPushButton *>("CmdContinu");
    QVERIFY(label->text().startsWith(QStringLiteral("Enregistrement continu dans")));
    // Here an open file can be removed and writing to it still succeeds, so no write error tells
    // of the loss: the window has to notice that the file is gone.
    QVERIFY(QFile::remove(path));
    lone.receiveStatuses(10);
    QTRY_VERIFY_WITH_TIMEOUT(label->text().contains(QStringLiteral("supprimé")), 30000);
    QVERIFY2(label->text().startsWith(QStringLiteral("Enregistrement continu arrêté")),
             qPrintable(label->text()));
    // The button offers to start again, and the check after it shows that the deleted file wasn't
    // made anew.
    QCOMPARE(button->text(), QStringLiteral("Enregistrer en co&ntinu…"));
    QVERIFY(!QFile::exists(path));
}

void TestFrameMonitor::qtOwnTextsAreFrench()
{
    // The French catalogue is a separate package, so its absence skips the test instead of failing
    // it.
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) +
                       QStringLiteral("/qtbase_fr.qm")))
        QSKIP("Qt's translations are not installed (Debian: qt6-translations-l10n)");
    QVERIFY(orvix9::look::useFrenchQtTexts());
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Oui"));
    // Only checked to differ from the English, because the exact wording belongs to Qt's
    // translators.
    QVERIFY(QCoreApplication::translate("QFileDialog", "Look in:") != QStringLiteral("Look in:"));
}

namespace {

// A stream with a bit of everything: rows 0 and 1 statuses of unit 0, 2 a
// status of unit 1, 3 a request answered, 4 its answer, 5 dropped bytes,
// 6 a request left unanswered, 7 a status.
void playFaults(LoneMonitor &lone)
{
    lone.recorder.frameReceived({0x01, 0x05, 0x69});
    // The same status again: a row that is neither a change nor an anomaly.
    lone.recorder.frameReceived({0x01, 0x05, 0x69});
    lone.recorder.frameReceived({0x11, 0x01, 0x69});
    lone.recorder.frameReceived({0x00, 0x00, 0x69});
    lone.recorder.frameSent({0x02, 0x81, 0x69});
    lone.recorder.bytesDropped(std::vector<std::uint8_t>{0x31, 0x05}, orvix9::DropReason::QuietLine);
    lone.recorder.frameReceived({0x00, 0x00, 0x69});
    // The last request is left without an answer for 200 ms, long enough for its row to count as
    // an anomaly. Row 7 therefore has a time that no earlier row has.
    lone.now += 200;
    lone.recorder.frameReceived({0x01, 0x07, 0x69});
}

// The row number only if exactly one row is selected and it is also the current one. The failure
// value is -2 because an invalid index has row -1.
int currentRow(QTableView *view)
{
    const QModelIndexList selected = view->selectionModel()->selectedRows();
    return selected.size() == 1 && view->currentIndex().row() == selected.first().row()
               ? selected.first().row()
               : -2;
}

void press(QWidget *window, QKeySequence key)
{
    // Sent to whatever has the focus, as real keys are; the window serves only when nothing has
    // it.
    QTest::keySequence(QApplication::focusWidget() ? QApplication::focusWidget() : window, key);
}

} // namespace

// Two ways through the same eight rows: F3 steps over the anomalies at rows 2, 5 and 6 and stops
// at the last, while a search goes round the end. Each step depends on the row the previous one
// left current.
void TestFrameMonitor::keysLeadToAnomaliesAndMatches()
{
    LoneMonitor lone;
    playFaults(lone);
    lone.open();
    lone.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(lone.window.get()));
    QTableView *view = lone.view();
    view->setFocus();
    auto *found = lone.window->findChild<QLabel *>("LabelTrouvee");

    // F3 from nowhere: the first anomaly; then on, and back with Shift+F3.
    press(lone.window.get(), QKeySequence(Qt::Key_F3));
    QCOMPARE(currentRow(view), 2);
    QCOMPARE(found->text(), QStringLiteral("Anomalie 1 sur 3\u00A0: unité autre que 0"));
    press(lone.window.get(), QKeySequence(Qt::Key_F3));
    QCOMPARE(currentRow(view), 5);
    press(lone.window.get(), QKeySequence(Qt::Key_F3));
    QCOMPARE(currentRow(view), 6);
    QVERIFY(lone.rowInView(6));
    press(lone.window.get(), QKeySequence(Qt::Key_F3));
    // At the last anomaly the row stays put and the label says so, instead of starting over at row
    // 2.
    QCOMPARE(currentRow(view), 6);
    QCOMPARE(found->text(), QStringLiteral("Aucune anomalie après cette ligne."));
    press(lone.window.get(), QKeySequence(Qt::SHIFT | Qt::Key_F3));
    QCOMPARE(currentRow(view), 5);
    // The platform's own keys for it too.
    for (const QKeySequence &key : QKeySequence::keyBindings(QKeySequence::FindPrevious)) {
        view->setFocus();
        // Put on row 7 before each key, so that a single step back lands on row 6 whichever key
        // the platform defines.
        view->selectionModel()->setCurrentIndex(view->model()->index(7, 0),
                                                QItemSelectionModel::ClearAndSelect |
                                                    QItemSelectionModel::Rows);
        press(lone.window.get(), key);
        QCOMPARE(currentRow(view), 6);
    }

    // Ctrl+F, bytes, Enter: the next row that holds them, round the end.
    press(lone.window.get(), QKeySequence::Find);
    auto *search = lone.window->findChild<QLineEdit *>("EditRecherche");
    QCOMPARE(QApplication::focusWidget(), search);
    QTest::keyClicks(search, QStringLiteral("01 05"));
    QTest::keyClick(search, Qt::Key_Return);
    // The search starts below the current row: row 7 holds 01 07 69, so it goes round to row 0.
    // The dropped bytes 31 05 don't match.
    QCOMPARE(currentRow(view), 0);
    QTest::keyClick(search, Qt::Key_Return);
    QCOMPARE(currentRow(view), 1);
    QTest::keyClick(search, Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(currentRow(view), 0);
    // Words of the meaning, whatever their accents.
    press(lone.window.get(), QKeySequence::Find);
    // Typed without clearing the field, which works because Ctrl+F leaves the old text selected
    // and the first key replaces it.
    QTest::keyClicks(search, QStringLiteral("sorties unite 0"));
    QTest::keyClick(search, Qt::Key_Return);
    QCOMPARE(currentRow(view), 4);
    QCOMPARE(found->text(), QStringLiteral("Ligne 5 sur 8"));
    press(lone.window.get(), QKeySequence::Find);
    QTest::keyClicks(search, QStringLiteral("perdus 7"));
    QTest::keyClick(search, Qt::Key_Return);
    // A search without a match leaves the current row alone.
    QCOMPARE(currentRow(view), 4);
    QVERIFY2(found->text().startsWith(QStringLiteral("Aucune ligne ne correspond")),
             qPrintable(found->text()));
    // Escape leaves the field for the rows, and only then closes.
    QTest::keyClick(search, Qt::Key_Escape);
    QCOMPARE(QApplication::focusWidget(), view);
    QVERIFY(lone.window->isVisible());

    // A time of day as the "Heure" column shows it.
    const QString time = view->model()->index(7, 0).data().toString();
    // Row 7 is the only row at its time, 200 ms after the others, so the full text finds it alone.
    // The first five characters, hours and minutes, lead to the first row of that minute, row 0.
    QVERIFY(lone.window->goToTime(time));
    QCOMPARE(currentRow(view), 7);
    QVERIFY(lone.window->goToTime(time.left(5)));
    QCOMPARE(currentRow(view), 0);
    QString error;
    QVERIFY(!lone.window->goToTime(QStringLiteral("midi"), &error));
    QVERIFY2(error.contains(QStringLiteral("n'est pas une heure")), qPrintable(error));
    // A text that isn't a time is refused with a reason and moves nothing.
    QCOMPARE(currentRow(view), 0);
}

// The filter decides which rows the table shows and touches neither the record nor the counters.
// Choice 0 shows everything, 1 changes and anomalies, 2 anomalies alone.
void TestFrameMonitor::showsChangesAndAnomaliesAlone()
{
    LoneMonitor lone;
    playFaults(lone);
    lone.open();
    auto *show = lone.window->findChild<QComboBox *>("ComboAfficher");
    QCOMPARE(show->count(), 3);
    QCOMPARE(show->itemText(1), QStringLiteral("changements et anomalies"));
    QTableView *view = lone.view();
    view->selectionModel()->setCurrentIndex(view->model()->index(3, 0),
                                            QItemSelectionModel::ClearAndSelect |
                                                QItemSelectionModel::Rows);
    show->setCurrentIndex(2);
    QCOMPARE(lone.bytesAt(0), QStringLiteral("11 01 69"));
    QCOMPARE(view->model()->rowCount(), 3);
    // The row that was current, or the nearest after it.
    QCOMPARE(currentRow(view), 1);
    show->setCurrentIndex(1);
    QCOMPARE(view->model()->rowCount(), 6);
    lone.receiveStatuses(3, 0x07);
    // Of the frames 07, 08 and 09, the first repeats unit 0's last status, so only two rows join
    // the six.
    QTRY_COMPARE(view->model()->rowCount(), 8);
    // Six frames received in playFaults and three here, hidden ones included.
    QCOMPARE(lone.window->findChild<QLabel *>("LabelRecues")->text(), QStringLiteral("Reçues\u00A0: 9"));
    show->setCurrentIndex(0);
    QCOMPARE(view->model()->rowCount(), 11);
}

// The trigger pauses the table on the anomaly itself, although the later rows of the burst are
// already recorded. Recording to the file and counting go on beneath, and resuming shows all that
// was held back.
void TestFrameMonitor::stopsAtTheFirstAnomalyAndOneKeyResumes()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    LoneMonitor lone;
    lone.receiveStatuses(3);
    lone.open();
    const QString path = dir.filePath(QStringLiteral("continu.csv"));
    QVERIFY(lone.window->startRecording(path));
    auto *trigger = lone.window->findChild<QCheckBox *>("CheckArretAnomalie");
    gui::click(trigger);
    QVERIFY(trigger->isChecked());
    QTableView *view = lone.view();

    playFaults(lone);
    // The three rows from before and the first three of playFaults, ending with the status of unit
    // 1, the first anomaly.
    QTRY_COMPARE(view->model()->rowCount(), 3 + 3);
    QCOMPARE(lone.bytesAt(5), QStringLiteral("11 01 69"));
    QCOMPARE(currentRow(view), 5);
    QVERIFY(lone.rowInView(5));
    // The trigger works once: it unticks itself, so resuming doesn't stop again at the anomalies
    // that were held back.
    QVERIFY(!trigger->isChecked());
    QCOMPARE(lone.window->findChild<QPushButton *>("CmdPause")->text(), QStringLiteral("&Reprendre"));
    QVERIFY2(lone.window->findChild<QLabel *>("LabelTrouvee")->text().contains(u"unité autre que 0"),
             qPrintable(lone.window->findChild<QLabel *>("LabelTrouvee")->text()));

    // Frozen, it takes everything underneath.
    QSignalSpy caughtUp(lone.window.get(), &orvix9::FrameMonitor::caughtUp);
    QVERIFY(caughtUp.isValid());
    lone.receiveStatuses(200, 0x20);
    QTRY_VERIFY(!caughtUp.isEmpty());
    QCOMPARE(view->model()->rowCount(), 6);
    QCOMPARE(lone.window->findChild<QLabel *>("LabelRecues")->text(),
             QStringLiteral("Reçues\u00A0: 209"));

    // F5, wherever the focus is.
    lone.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(lone.window.get()));
    lone.window->findChild<QLineEdit *>("EditRecherche")->setFocus();
    press(lone.window.get(), QKeySequence(Qt::Key_F5));
    // Three rows at first, eight from playFaults and two hundred while frozen: 211.
    QCOMPARE(view->model()->rowCount(), 3 + 8 + 200);
    QCOMPARE(lone.window->findChild<QPushButton *>("CmdPause")->text(), QStringLiteral("&Pause"));
    lone.window->stopRecording();
    // The rows on the screen when it started, then everything.
    QCOMPARE(contents(path).count("\r\n"), 1 + 3 + 8 + 200);
}

// Clearing hides rows without losing them, so undoing brings back the same five. A second undo has
// nothing left to restore: it changes no row and says so.
void TestFrameMonitor::clearIsUndoneWithCtrlZ()
{
    LoneMonitor lone;
    lone.receiveStatuses(5);
    lone.open();
    lone.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(lone.window.get()));
    gui::click(lone.window->findChild<QPushButton *>("CmdEffacer"));
    QCOMPARE(lone.view()->model()->rowCount(), 0);
    lone.view()->setFocus();
    press(lone.window.get(), QKeySequence::Undo);
    QCOMPARE(lone.view()->model()->rowCount(), 5);
    // Once.
    press(lone.window.get(), QKeySequence::Undo);
    QCOMPARE(lone.view()->model()->rowCount(), 5);
    QCOMPARE(lone.window->findChild<QLabel *>("LabelTrouvee")->text(),
             QStringLiteral("Aucun effacement à annuler."));
}

// The same traffic is written along both ways to a file, a save at the end and a continuous
// recording, and must read back alike.
void TestFrameMonitor::pcapngReadsBackInTshark_data()
{
    QTest::addColumn<bool>("recorded");
    QTest::newRow("saved") << false;
    QTest::newRow("recorded continuously") << true;
}

// The file is judged by another program, tshark, rather than by the code that wrote it. Direction,
// bytes, time and comment of each packet are compared with what the recorder was given.
void TestFrameMonitor::pcapngReadsBackInTshark()
{
    QFETCH(bool, recorded);

    const QString tshark = QStandardPaths::findExecutable(QStringLiteral("tshark"));
    if (tshark.isEmpty())
        QSKIP("tshark is not installed (Debian: tshark)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("trames.pcapng"));
    LoneMonitor lone;
    lone.recorder.portOpened(3, "/dev/ttyUSB0");
    lone.window = std::make_unique<orvix9::FrameMonitor>(lone.recorder);
    if (recorded)
        QVERIFY(lone.window->startRecording(path));
    // Time moves between the calls, so that the 1500 ms step below separates the second packet
    // from the third.
    lone.now += 12;
    lone.recorder.frameReceived({0x00, 0x00, 0x69});
    lone.recorder.frameSent({0x0A, 0x81, 0x69});
    lone.now += 1500;
    // Eight bytes dropped at once: one packet, though the recorder keeps
    // them in three rows.
    lone.recorder.bytesDropped(std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8},
                               orvix9::DropReason::Realigned);
    lone.recorder.frameReceived({0x01, 0x05, 0x69});
    lone.recorder.portClosed();
    if (recorded) {
        lone.window->stopRecording();
    } else {
        lone.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(lone.window.get()));
        QVERIFY(lone.window->saveRows(path));
    }

    // tshark keeps its settings in the home folder: a throwaway one.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcess reader;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    reader.setProcessEnvironment(environment);
    // With "-T fields", tshark prints one line per packet, its fields parted by tabs in the order
    // of the "-e" options.
    reader.start(tshark, {QStringLiteral("-r"), path, QStringLiteral("-T"), QStringLiteral("fields"),
                          QStringLiteral("-e"), QStringLiteral("frame.packet_flags_direction"),
                          QStringLiteral("-e"), QStringLiteral("data.data"),
                          QStringLiteral("-e"), QStringLiteral("frame.time_epoch"),
                          QStringLiteral("-e"), QStringLiteral("frame.comment")});
    QVERIFY(reader.waitForFinished(120'000));
    QVERIFY2(reader.exitCode() == 0, reader.readAllStandardError().constData());
    const QStringList lines =
        QString::fromUtf8(reader.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // Three frames and one run of dropped bytes. The port's opening and closing carried no bytes
    // and make no packet.
    QCOMPARE(lines.size(), 4);
    QList<QStringList> packets;
    for (const QString &line : lines)
        packets << line.split(u'\t');
    // In pcapng's packet flags 1 means inbound and 2 outbound; the frame sent is the second
    // packet. Dropped bytes had come in, so they count as inbound.
    const QStringList directions{"0x00000001", "0x00000002", "0x00000001", "0x00000001"};
    const QStringList data{"000069", "0a8169", "0102030405060708", "010569"};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(packets[i].value(0), directions[i]);
        QCOMPARE(packets[i].value(1), data[i]);
    }
    // Times to the millisecond, 1.5 s apart.
    const double gap = packets[2].value(2).toDouble() - packets[1].value(2).toDouble();
    // Half a millisecond of tolerance takes up the rounding of a large epoch time held in a
    // double.
    QVERIFY2(qAbs(gap - 1.5) < 0.0005, qPrintable(packets[2].value(2)));
    QCOMPARE(packets[1].value(3), QStringLiteral("sorties unité 0\u00A0: 1, 8, None"));
    QCOMPARE(packets[2].value(3), QStringLiteral("8 octets perdus\u00A0: réalignement sur les trames"));
}

// A recording begins with what the table shows, not with all that the recorder still holds: rows
// cleared earlier stay out of the file.
void TestFrameMonitor::recordingStartsWithTheRowsOnScreen()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    LoneMonitor lone;
    lone.receiveStatuses(4);
    lone.open();
    gui::click(lone.window->findChild<QPushButton *>("CmdEffacer"));
    lone.receiveStatuses(3, 0x10);
    QTRY_COMPARE(lone.view()->model()->rowCount(), 3);
    // The three rows received since the clearing. Counted back from the end, because first() would
    // take in the four cleared ones.
    const std::uint64_t from = lone.recorder.end() - 3;
    const QString path = dir.filePath(QStringLiteral("continu.csv"));
    QVERIFY(lone.window->startRecording(path));
    lone.receiveStatuses(2, 0x20);
    lone.window->stopRecording();
    QByteArray expected = orvix9::csv::header();
    for (std::uint64_t n = from; n < lone.recorder.end(); ++n)
        expected += orvix9::csv::row(lone.recorder, n);
    QCOMPARE(contents(path), expected);
}

// Points the home folder at an empty temporary one, so the result doesn't depend on the machine.
// Then both buttons are really clicked, and a timer reads the dialogs they open.
void TestFrameMonitor::saveFolderIsTheUsersDocuments()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    // Kept because a variable that is unset and one that is empty both read as empty, and must be
    // restored differently.
    const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", savedHome);
        if (hadConfig)
            qputenv("XDG_CONFIG_HOME", savedConfig);
        else
            qunsetenv("XDG_CONFIG_HOME");
    });
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
    // Without a "Documents" folder the home folder itself is used. The folder is looked for at
    // each call, so the one made next is found at once.
    QCOMPARE(orvix9::FrameMonitor::saveFolder(), QDir(home.path()).absolutePath());
    const QString documents = home.filePath(QStringLiteral("Documents"));
    QVERIFY(QDir().mkdir(documents));
    QCOMPARE(orvix9::FrameMonitor::saveFolder(), documents);

    // Both dialogs really start there (whatever the working directory), with
    // a name and both types offered. Qt's own dialog, so that the test can
    // read it and close it: a desktop's dialog is out of its reach.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    const auto nativeAgain = qScopeGuard(
        [] { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, false); });
    const QString workingDirectory = QDir::currentPath();
    const auto backHome = qScopeGuard([&] { QDir::setCurrent(workingDirectory); });
    // Somewhere other than the expected folder: a dialog that merely opened in the working
    // directory would be caught.
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
    LoneMonitor lone;
    lone.receiveStatuses(2);
    lone.open();
    for (const char *button : {"CmdEnregistrer", "CmdContinu"}) {
        QString folder;
        QString file;
        QStringList types;
        // The dialog runs its own event loop; the test looks at it from there
        // and closes it (any other dialog too), so that nothing waits for a
        // person.
        QTimer watch;
        connect(&watch, &QTimer::timeout, &watch, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            if (auto *files = qobject_cast<QFileDialog *>(dialog)) {
                folder = files->directory().absolutePath();
                file = files->selectedFiles().value(0);
                types = files->nameFilters();
            }
            // The answers are read before this. Rejecting ends the dialog's loop and lets the
            // click below return.
            dialog->reject();
        });
        watch.start(20);
        // From the application's own loop: a panel that ended earlier in this
        // process left it quitting, and then a dialog's loop would return at
        // once.
        QTimer::singleShot(0, lone.window.get(), [&] {
            // The click returns only when the dialog has closed; exit then ends the loop started
            // by exec below.
            lone.window->findChild<QPushButton *>(button)->click();
            QCoreApplication::exit(0);
        });
        QCoreApplication::exec();
        watch.stop();
        // Still empty if no file dialog ever appeared, so the comparisons after it can't pass on
        // nothing.
        QVERIFY2(!folder.isEmpty(), button);
        QCOMPARE(folder, documents);
        QCOMPARE(QFileInfo(file).absolutePath(), documents);
        QVERIFY2(file.endsWith(QStringLiteral(".csv")), qPrintable(file));
        QCOMPARE(types, (QStringList{QStringLiteral("Fichiers CSV (*.csv)"),
                                     QStringLiteral("Captures pour Wireshark (*.pcapng)")}));
    }
    // Closed without a name: nothing written, no recording.
    QVERIFY(QDir(documents).isEmpty());
    QCOMPARE(lone.window->findChild<QPushButton *>("CmdContinu")->text(),
             QStringLiteral("Enregistrer en co&ntinu…"));
}

// A full QApplication with its event loop, which the windows, the clipboard and the timers here
// depend on.
QTEST_MAIN(TestFrameMonitor)
#include "tst_framemonitor.moc"
