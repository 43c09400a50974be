#include "support/bytes.h"
#include "support/events.h"
#include "support/program.h"
#include "ui/indicator.h"
#include "ui/look.h"
#include "ui/mainwindow.h"

#include <QAccessible>
#include <QAction>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStyleOption>

using namespace orvix9;

namespace {

QCheckBox *box(const QString &name) { return Program::box(name); }
QWidget *mainWindow() { return Program::mainWindow(); }
QWidget *portWindow() { return Program::portWindow(); }
// A clock the line's quiet gap never passes on.
std::int64_t stillClock() { return 0; }

} // namespace

class TestControlPanel : public QObject
{
    Q_OBJECT

private slots:
    void panelLooksAsLaidOut();
    void everyTextShowsWhole();
    void everyClickSendsTheWholeOutputState_data();
    void everyClickSendsTheWholeOutputState();
    void statusFramesLightTheIndicators_data();
    void statusFramesLightTheIndicators();
    void indicatorsTellTheirStateInWords_data();
    void indicatorsTellTheirStateInWords();
    void indicatorsAreDrawnAsLabelsAre_data();
    void indicatorsAreDrawnAsLabelsAre();
    void aFloodOfChangesTouchesOnlyWhatEndsChanged();
    void theMarkOfActiveInputsLeavesTheLookAloneWhenOff();
    void requestsAreAnsweredForUnit0Only_data();
    void requestsAreAnsweredForUnit0Only();
    void framesSplitOnTheLineAreNotLost();
    void aLongBurstIsAnsweredInFull();
    void deviceGoingAwayLeadsBackToThePortWindow();
    void framingComesBackWhileTheDeviceTalks_data();
    void framingComesBackWhileTheDeviceTalks();
    void requestsAreAnsweredWhateverTheDeviceRepeats_data();
    void requestsAreAnsweredWhateverTheDeviceRepeats();
};

void TestControlPanel::panelLooksAsLaidOut()
{
    RunningPanel panel;
    QWidget *window = mainWindow();
    QCOMPARE(window->pos(), QPoint(0, 0));
    QCOMPARE(window->size(), QSize(323, 351));
    QCOMPARE(window->minimumSize(), window->maximumSize());
    QVERIFY(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(window->palette().color(QPalette::Window), QColor(150, 147, 253));

    auto *frame = window->findChild<QGroupBox *>("Frame1");
    QCOMPARE(frame->title(), QStringLiteral("Panneau de Contrôle de l'ORVIX9"));
    QCOMPARE(frame->geometry(), QRect(16, 14, 291, 317));
    QCOMPARE(frame->palette().color(QPalette::Window), QColor(197, 207, 237));
    QVERIFY(frame->font().bold());
    QCOMPARE(frame->font().pointSizeF(), 11.25);

    QStringList headings;
    for (QLabel *label : frame->findChildren<QLabel *>("Label1"))
        headings << label->text();
    headings.sort();
    QCOMPARE(headings, (QStringList{"Emission", "Réception"}));
    auto *line = frame->findChild<QWidget *>("Line1");
    QCOMPARE(line->palette().color(QPalette::Window), QColor(64, 64, 64));
    QCOMPARE(line->width(), 2);

    const char *captions[] = {"Player 1", "Player 2", "Player 3", "Player 4",
                              "Top 1",    "Top 2",    "Top 3",    "Top 4"};
    for (int k = 1; k <= 8; ++k) {
        QCOMPARE(box(QStringLiteral("Check_Player%1").arg(k))->text(),
                 QString::fromLatin1(captions[k - 1]));
        auto *input = gui::control<QLabel>("frmMain", QStringLiteral("Label_Start_In%1").arg(k));
        QCOMPARE(input->text(), QStringLiteral("Start In %1").arg(k));
        // Input k on the row of output k.
        QCOMPARE(input->y(), box(QStringLiteral("Check_Player%1").arg(k))->y());
    }
    QCOMPARE(gui::indicators(), QByteArray("........"));

    // The focus shows from the start, without a Tab first.
    QTRY_COMPARE(QApplication::focusWidget(), box("Check_Player1"));
    QStyleOption focused;
    focused.initFrom(box("Check_Player1"));
    QVERIFY(focused.state & QStyle::State_HasFocus);
    QVERIFY(focused.state & QStyle::State_KeyboardFocusChange);

    // Tab order: the eight outputs, then "None".
    for (int k = 1; k <= 8; ++k) {
        QWidget *next =
            k < 8 ? box(QStringLiteral("Check_Player%1").arg(k + 1)) : box("Check_None");
        QCOMPARE(gui::nextInTabOrder(box(QStringLiteral("Check_Player%1").arg(k))), next);
    }
}

void TestControlPanel::everyTextShowsWhole()
{
    RunningPanel panel;
    for (QWidget *window : {mainWindow(), portWindow()}) {
        const auto widgets = window->findChildren<QWidget *>();
        for (QWidget *w : widgets) {
            if (!qobject_cast<QLabel *>(w) && !qobject_cast<QAbstractButton *>(w))
                continue;
            const QSize hint = w->sizeHint();
            QVERIFY2(w->width() >= hint.width() && w->height() >= hint.height(),
                     qPrintable(QStringLiteral("%1 is %2x%3, its text needs %4x%5")
                                    .arg(w->objectName())
                                    .arg(w->width())
                                    .arg(w->height())
                                    .arg(hint.width())
                                    .arg(hint.height())));
            // And it stays inside its frame.
            QVERIFY2(w->parentWidget()->rect().contains(w->geometry()),
                     qPrintable(w->objectName()));
        }
    }
}

void TestControlPanel::everyClickSendsTheWholeOutputState_data()
{
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QByteArray>("sent"); // three bytes a click

    QTest::newRow("Player 2, then None on and off, then Player 2 off")
        << QStringList{"Check_Player2", "Check_None", "Check_None", "Check_Player2"}
        << bytes({0x02, 0x02, 0x69, 0x0A, 0x02, 0x69, 0x02, 0x02, 0x69, 0x02, 0x00, 0x69});
    QTest::newRow("Player 1 and Top 4") << QStringList{"Check_Player1", "Check_Player8"}
                                        << bytes({0x02, 0x01, 0x69, 0x02, 0x81, 0x69});
    QTest::newRow("Top 2 on and off") << QStringList{"Check_Player6", "Check_Player6"}
                                      << bytes({0x02, 0x20, 0x69, 0x02, 0x00, 0x69});
}

void TestControlPanel::everyClickSendsTheWholeOutputState()
{
    QFETCH(QStringList, clicks);
    QFETCH(QByteArray, sent);

    RunningPanel panel;
    for (qsizetype i = 0; i < clicks.size(); ++i) {
        gui::click(box(clicks[i]));
        // On the line without the event loop turning again: the line's own
        // thread writes it.
        QCOMPARE(panel.device().read(3), sent.mid(3 * i, 3));
    }
}

void TestControlPanel::statusFramesLightTheIndicators_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QByteArray>("indicators");

    QTest::newRow("inputs 1 and 3") << bytes({0x01, 0x05, 0x69}) << QByteArray("RbRbbbbb");
    QTest::newRow("the later frame wins")
        << bytes({0x01, 0xFF, 0x00, 0x01, 0x80, 0x00}) << QByteArray("bbbbbbbR");
    QTest::newRow("other units and noise change nothing")
        << bytes({0x05, 0x00, 0x69, 0x11, 0xFF, 0x69, 0x81, 0xFF, 0x69, 0x31, 0xFF, 0x69, 0x00,
                  0x07, 0x69, 0x01, 0x02, 0x69})
        << QByteArray("bRbbbbbb");
}

void TestControlPanel::statusFramesLightTheIndicators()
{
    QFETCH(QByteArray, received);
    QFETCH(QByteArray, indicators);

    RunningPanel panel;
    panel.device().write(received);
    QTRY_COMPARE(gui::indicators(), indicators);
}

namespace {

// "inconnu,actif,…": the state of the eight indicators as assistive
// technology reads it.
QString describedStates()
{
    QStringList states;
    for (int k = 1; k <= frame::ChannelCount; ++k) {
        QAccessibleInterface *indicator = QAccessible::queryAccessibleInterface(Program::input(k));
        if (!indicator || indicator->text(QAccessible::Name) != QStringLiteral("Start In %1").arg(k))
            return QStringLiteral("Start In %1 has lost its name").arg(k);
        states << indicator->text(QAccessible::Description);
    }
    return states.join(u',');
}

int indicatorOf(QObject *object)
{
    for (int k = 1; k <= frame::ChannelCount; ++k) {
        if (object == Program::input(k))
            return k;
    }
    return 0;
}

using Counts = std::array<int, frame::ChannelCount>;

// Counts the colour changes that reach each indicator.
class PaletteChanges : public QObject
{
public:
    Counts counts{};

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange && indicatorOf(watched) > 0)
            ++counts[indicatorOf(watched) - 1];
        return false;
    }
};

} // namespace

void TestControlPanel::indicatorsTellTheirStateInWords_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QString>("states");

    QTest::newRow("before any status") << QByteArray()
                                       << "inconnu,inconnu,inconnu,inconnu,"
                                          "inconnu,inconnu,inconnu,inconnu";
    QTest::newRow("inputs 1 and 3") << bytes({0x01, 0x05, 0x69})
                                    << "actif,inactif,actif,inactif,"
                                       "inactif,inactif,inactif,inactif";
    QTest::newRow("all, then 8 alone")
        << bytes({0x01, 0xFF, 0x69, 0x01, 0x80, 0x69})
        << "inactif,inactif,inactif,inactif,inactif,inactif,inactif,actif";
    QTest::newRow("another unit's status says nothing of unit 0")
        << bytes({0x11, 0xFF, 0x69})
        << "inconnu,inconnu,inconnu,inconnu,inconnu,inconnu,inconnu,inconnu";
}

void TestControlPanel::indicatorsTellTheirStateInWords()
{
    QFETCH(QByteArray, received);
    QFETCH(QString, states);

    RunningPanel panel;
    QVERIFY(panel.ready);
    panel.device().write(received);
    // A request after the status: once it is answered, the status has been
    // handled too.
    panel.device().write(bytes({0x00, 0x00, 0x69}));
    QCOMPARE(panel.device().read(3), bytes({0x02, 0x00, 0x69}));
    QTRY_COMPARE(describedStates(), states);
}

// The indicators lay their caption out once; what they draw is still what a
// label draws, pixel for pixel, in every state and at every scale.
void TestControlPanel::indicatorsAreDrawnAsLabelsAre_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<bool>("underlined");
    QTest::addColumn<qreal>("ratio");
    const QColor none;
    for (const qreal ratio : {1.0, 1.5, 2.0}) {
        const QByteArray scale = QByteArray::number(ratio);
        QTest::newRow("unknown, " + scale) << QStringLiteral("Start In 1") << none << false << ratio;
        QTest::newRow("active, " + scale)
            << QStringLiteral("Start In 2") << QColor(255, 0, 0) << false << ratio;
        QTest::newRow("inactive, " + scale)
            << QStringLiteral("Start In 8") << QColor(0, 0, 0) << false << ratio;
        QTest::newRow("active and marked, " + scale)
            << QStringLiteral("Start In 5") << QColor(255, 0, 0) << true << ratio;
    }
    // A caption the indicator does not lay out itself goes QLabel's way.
    QTest::newRow("mnemonic") << QStringLiteral("Start &In 3") << none << false << 1.0;
}

void TestControlPanel::indicatorsAreDrawnAsLabelsAre()
{
    QFETCH(QString, caption);
    QFETCH(QColor, colour);
    QFETCH(bool, underlined);
    QFETCH(qreal, ratio);
    QFont font = look::arial(11.25, true);
    font.setUnderline(underlined);
    QLabel label(caption);
    Indicator indicator(caption);
    const auto drawn = [&](QLabel *widget) {
        widget->setFont(font);
        widget->setAutoFillBackground(true);
        if (colour.isValid()) {
            QPalette palette;
            palette.setColor(QPalette::WindowText, colour);
            widget->setPalette(palette);
        }
        widget->resize(look::twips(2670, 0, 1200, 315).size());
        QImage image(widget->size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        widget->render(&image);
        return image;
    };
    // Drawn twice: the second paint is the one from the laid-out caption.
    drawn(&indicator);
    QCOMPARE(drawn(&indicator), drawn(&label));
}

void TestControlPanel::aFloodOfChangesTouchesOnlyWhatEndsChanged()
{
    RunningPanel panel;
    auto *window = qobject_cast<MainWindow *>(mainWindow());
    QVERIFY(window);
    const auto show = [&](unsigned mask) {
        for (int k = 1; k <= frame::ChannelCount; ++k)
            window->SetInput(0, k, (mask >> (k - 1)) & 1);
    };
    show(0x0F);
    QTRY_COMPARE(gui::indicators(), QByteArray("RRRRbbbb"));

    PaletteChanges changes;
    for (int k = 1; k <= frame::ChannelCount; ++k)
        Program::input(k)->installEventFilter(&changes);
    // Every input flips again and again within one turn of the event loop,
    // as in a long read at line rate; only inputs 5 and 6 end changed.
    for (unsigned mask = 0; mask < 256; ++mask)
        show(mask);
    show(0x3F);
    QTRY_COMPARE(gui::indicators(), QByteArray("RRRRRRbb"));
    QCOMPARE(changes.counts, (Counts{0, 0, 0, 0, 1, 1, 0, 0}));
    // Told in words at the same moments as in colour.
    QCOMPARE(describedStates(), QStringLiteral("actif,actif,actif,actif,actif,actif,inactif,inactif"));
}

void TestControlPanel::theMarkOfActiveInputsLeavesTheLookAloneWhenOff()
{
    RunningPanel panel;
    QVERIFY(panel.ready);
    panel.device().write(bytes({0x01, 0x05, 0x69}));
    QTRY_COMPARE(gui::indicators(), QByteArray("RbRbbbbb"));
    QWidget *window = mainWindow();
    auto *mark = window->findChild<QAction *>("ActionMarquer");
    QVERIFY(mark && mark->isCheckable() && !mark->isChecked());
    QVERIFY(QTest::qWaitForWindowActive(window));
    const QImage untouched = window->grab().toImage();
    QList<QWidget *> widgets;
    QList<QRect> places;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isWindow())
            widgets << w, places << w->geometry();
    }
    const auto part = [](const QImage &image, int k) {
        const QLabel *input = Program::input(k);
        return image.copy(QRect(input->mapTo(mainWindow(), QPoint(0, 0)), input->size()));
    };

    // From the keyboard: the menu key (the system makes a context menu
    // event of it), down to the entry, Return.
    QWidget *focus = QApplication::focusWidget();
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(4, 4), focus->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(focus, &menuKey);
    auto *menu = window->findChild<QMenu *>("MenuPanneau");
    QTRY_VERIFY(menu->isVisible());
    for (int downs = 0; downs < 5 && menu->activeAction() != mark; ++downs)
        QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    QTRY_VERIFY(mark->isChecked());
    QTRY_VERIFY(!menu->isVisible());
    // Back to the panel, as the window system gives it back.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    const QImage marked = window->grab().toImage();
    // Inputs 1 and 3 stand out by more than their colour; nothing has moved
    // and the inactive ones look as before.
    QVERIFY(part(marked, 1) != part(untouched, 1));
    QVERIFY(part(marked, 3) != part(untouched, 3));
    QCOMPARE(part(marked, 2), part(untouched, 2));
    QVERIFY(marked != untouched);
    for (qsizetype i = 0; i < widgets.size(); ++i)
        QCOMPARE(widgets[i]->geometry(), places[i]);
    QCOMPARE(describedStates().section(u',', 0, 0), QStringLiteral("actif"));

    // The mark follows the inputs.
    panel.device().write(bytes({0x01, 0x02, 0x69}));
    QTRY_COMPARE(gui::indicators(), QByteArray("bRbbbbbb"));
    QVERIFY(part(window->grab().toImage(), 2) != part(untouched, 2));
    panel.device().write(bytes({0x01, 0x05, 0x69}));
    QTRY_COMPARE(gui::indicators(), QByteArray("RbRbbbbb"));

    mark->trigger();
    QCOMPARE(window->grab().toImage(), untouched);
}

void TestControlPanel::requestsAreAnsweredForUnit0Only_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QByteArray>("answer");

    QTest::newRow("unit 0") << bytes({0x00, 0x00, 0x69}) << bytes({0x0A, 0x80, 0x69});
    QTest::newRow("units 1 to 4 and no unit, then unit 0")
        << bytes({0x10, 0, 0x69, 0x20, 0, 0x69, 0x40, 0, 0x69, 0x80, 0, 0x69, 0x30, 0, 0x69, 0, 0,
                  0x69})
        << bytes({0x0A, 0x80, 0x69});
}

void TestControlPanel::requestsAreAnsweredForUnit0Only()
{
    QFETCH(QByteArray, received);
    QFETCH(QByteArray, answer);

    RunningPanel panel;
    gui::click(box("Check_Player8"));
    gui::click(box("Check_None"));
    panel.device().read(6);

    panel.device().write(received);
    // The answer carries what a click would send now.
    QCOMPARE(panel.device().read(int(answer.size())), answer);
    panel.device().write(bytes({0x01, 0x01, 0x69}));
    QTRY_COMPARE(gui::indicators(), QByteArray("Rbbbbbbb"));
    QCOMPARE(panel.device().readAvailable(), QByteArray());
}

void TestControlPanel::framesSplitOnTheLineAreNotLost()
{
    // The line's clock stands still: however long the test takes to write
    // the rest, it comes within the quiet gap, after which the panel would
    // rightly drop the fragment.
    RunningPanel panel(stillClock);
    // Three status frames, the first read ending two bytes into the third.
    const QByteArray frames = bytes({0x01, 0x01, 0x69, 0x01, 0x02, 0x69, 0x01, 0x04, 0x69});
    panel.device().write(frames.left(7));
    QTRY_COMPARE(gui::indicators(), QByteArray("bRbbbbbb"));
    panel.device().write(frames.mid(7));
    QTRY_COMPARE(gui::indicators(), QByteArray("bbRbbbbb"));
}

void TestControlPanel::aLongBurstIsAnsweredInFull()
{
    // More than the port's read buffer holds, in writes that never line up
    // with frames: what waits in the system is read later, never dropped.
    RunningPanel panel;
    const int requests = 5000;
    const QByteArray burst = bytes({0x00, 0x00, 0x69}).repeated(requests);
    QByteArray answers;
    for (qsizetype at = 0, size = 1; at < burst.size(); at += size, size = size % 31 + 2) {
        panel.device().write(burst.mid(at, size));
        answers += panel.device().readAvailable();
    }
    answers += panel.device().read(3 * requests - int(answers.size()));
    QCOMPARE(answers.size(), 3 * requests);
    QCOMPARE(answers, bytes({0x02, 0x00, 0x69}).repeated(requests));
}

void TestControlPanel::deviceGoingAwayLeadsBackToThePortWindow()
{
    // COM 1 is a link that stands for an adapter's device node, gone with
    // the device: a terminal number that the system hands out again is never
    // taken for the device that went.
    TestPorts ports("l");
    PseudoTerminal *device = &ports.plug(1);
    Program program;
    QVERIFY(Program::choosePort(1));
    device->write(bytes({0x01, 0x01, 0x69}));
    QTRY_COMPARE(gui::indicators(), QByteArray("Rbbbbbbb"));
    gui::click(box("Check_Player3"));
    QCOMPARE(device->read(3), bytes({0x02, 0x04, 0x69}));

    ports.unplug(1);

    QTRY_VERIFY(portWindow()->isVisible());
    QVERIFY(!mainWindow()->isVisible());
    const auto messages = portWindow()->findChildren<QMessageBox *>();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0]->text().contains(QStringLiteral("COM 1")),
             qPrintable(messages[0]->text()));
    // A fresh probe: the device is gone, so is its port.
    QVERIFY(!Program::option(1)->isEnabled());
    QVERIFY(postedEventsHandled());
    QCOMPARE(portWindow()->findChildren<QMessageBox *>().size(), 1);

    // Plugged in again, the message closed: the user carries on without a
    // restart.
    PseudoTerminal &again = ports.plug(1);
    messages[0]->accept();
    QTRY_VERIFY(Program::option(1)->isEnabled());
    QVERIFY(Program::choosePort(1));
    // What the old connection showed is gone; the outputs are still wanted,
    // and the device is told so at once, before any click.
    QCOMPARE(gui::indicators(), QByteArray("........"));
    QCOMPARE(again.read(3), bytes({0x02, 0x04, 0x69}));
    gui::click(box("Check_Player3"));
    QCOMPARE(again.read(3), bytes({0x02, 0x00, 0x69}));
}

void TestControlPanel::framingComesBackWhileTheDeviceTalks_data()
{
    QTest::addColumn<int>("slip"); // +1: a stray byte; -1: a byte lost

    QTest::newRow("stray byte") << 1;
    QTest::newRow("lost byte") << -1;
}

void TestControlPanel::framingComesBackWhileTheDeviceTalks()
{
    QFETCH(int, slip);

    // Never a quiet gap, however slowly the test runs.
    RunningPanel panel(stillClock);
    QVERIFY(panel.ready);
    PseudoTerminal &terminal = panel.device();

    // The device never stops: statuses three bytes at a time, with a request
    // among them, and never a quiet moment for the framing to start afresh
    // on. One byte slips in or out near the start, so that from there on
    // every read ends inside a frame.
    QByteArray stream;
    for (int i = 0; i < 24; ++i)
        stream += i % 8 == 7 ? bytes({0x00, 0x00, 0x69}) : bytes({0x01, 0x02 << (i % 3), 0x69});
    if (slip > 0)
        stream.insert(4, char(0x05));
    else
        stream.remove(4, 1);
    for (qsizetype at = 0; at < stream.size(); at += 3) {
        QVERIFY(terminal.write(stream.mid(at, 3)));
        // Each piece in a read of its own: what the framing learnt from one
        // read must carry over to the next.
        QTRY_VERIFY(terminal.programHasReadAll());
    }

    // A few frames on, a status shows, and a request is answered with what
    // the boxes say.
    QVERIFY(terminal.write(bytes({0x01, 0x84, 0x69})));
    QTRY_COMPARE(Program::litInputs(), (QList<int>{3, 8}));
    gui::click(box(QStringLiteral("Check_Player1")));
    QVERIFY(terminal.write(bytes({0x00, 0x00, 0x69})));
    QByteArray line;
    QTRY_VERIFY((line += terminal.readAvailable()).endsWith(bytes({0x02, 0x01, 0x69}).repeated(2)));
}

void TestControlPanel::requestsAreAnsweredWhateverTheDeviceRepeats_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("answers");

    const QByteArray request = bytes({0x00, 0x00, 0x69});
    // One input on, a request every tenth frame, one byte lost in frame 32.
    // The frames after it read 01 69 01, statuses too, until the framing goes
    // back to the frames that end in the trailer, six frames on: the request
    // in frame 39 is answered, as are the three before the slip and the five
    // after it.
    QByteArray device;
    for (int f = 0; f < 90; ++f)
        device += f % 10 == 9 ? request : bytes({0x01, 0x01, 0x69});
    QByteArray lost = device;
    lost.remove(3 * 32 + 2, 1);
    QTest::newRow("a byte lost") << lost << 9;
    // Unit 0's outputs given back by the adapter, which read one byte on as
    // statuses of unit 1: nothing moves.
    QByteArray echoes = bytes({0x01, 0x05, 0x69}).repeated(5);
    for (int i = 0; i < 6; ++i)
        echoes += bytes({0x02, 0x11, 0x69}).repeated(5) + request;
    QTest::newRow("echoes") << echoes << 6;
}

void TestControlPanel::requestsAreAnsweredWhateverTheDeviceRepeats()
{
    QFETCH(QByteArray, stream);
    QFETCH(int, answers);

    RunningPanel panel;
    QVERIFY(panel.ready);
    PseudoTerminal &terminal = panel.device();
    // In one write, so that the line never falls quiet between frames, and a
    // status at the end: once it shows, every frame before it was handled.
    QVERIFY(terminal.write(stream + bytes({0x01, 0x84, 0x69})));
    QCOMPARE(terminal.read(3 * answers), bytes({0x02, 0x00, 0x69}).repeated(answers));
    QTRY_COMPARE(Program::litInputs(), (QList<int>{3, 8}));
    QCOMPARE(terminal.readAvailable(), QByteArray());
}

QTEST_MAIN(TestControlPanel)
#include "tst_controlpanel.moc"
