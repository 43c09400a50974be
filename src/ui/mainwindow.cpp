#include "ui/mainwindow.h"

#include "protocol/trafficrecorder.h"
#include "ui/about.h"
#include "ui/guide.h"
#include "ui/indicator.h"
#include "ui/look.h"
#include "wording/paneltexts.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>
#include <utility>

namespace orvix9 {

namespace {

// "Moniteur de trames"; T for trames.
constexpr QKeyCombination MonitorShortcut(Qt::ControlModifier, Qt::Key_T);

constexpr int RowTops[frame::ChannelCount] = {1290, 1710, 2130, 2550, 2970, 3390, 3810, 4230};
constexpr const char *PlayerCaptions[frame::ChannelCount] = {
    "Player 1", "Player 2", "Player 3", "Player 4", "Top 1", "Top 2", "Top 3", "Top 4"};

} // namespace

// A triangle before the caption of each marked indicator, drawn in the gap
// between the line and the column so that nothing else moves. Hidden, it
// paints nothing: the panel looks as it always did.
class ActiveMarks : public QWidget
{
public:
    explicit ActiveMarks(const std::array<QLabel *, frame::ChannelCount> &inputs, QWidget *parent)
        : QWidget(parent), m_inputs(inputs)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void setMarked(int k, bool marked)
    {
        if (std::exchange(m_marked[k - 1], marked) != marked)
            update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal half = 4.5;
        for (int k = 1; k <= frame::ChannelCount; ++k) {
            if (!m_marked[k - 1])
                continue;
            const qreal y = m_inputs[k - 1]->geometry().center().y() - this->y() + 0.5;
            const qreal right = width() - 4;
            QPainterPath triangle;
            triangle.moveTo(right - 2 * half, y - half);
            triangle.lineTo(right, y);
            triangle.lineTo(right - 2 * half, y + half);
            triangle.closeSubpath();
            painter.fillPath(triangle, palette().color(QPalette::WindowText));
        }
    }

private:
    std::array<QLabel *, frame::ChannelCount> m_inputs;
    std::array<bool, frame::ChannelCount> m_marked{};
};

const QString MainWindow::Title = QStringLiteral("Programme de test de l'ORVIX 9");

MainWindow::MainWindow(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(Title);
    setFixedSize(look::px(4845), look::px(5265));
    setFont(look::arial(8.25));
    look::setBackground(this, look::WindowBackground);
    look::setAccessibleRole(this, QAccessible::Window);

    auto *frame = new QGroupBox(QStringLiteral("Panneau de Contrôle de l'ORVIX9"), this);
    frame->setObjectName(QStringLiteral("Frame1"));
    frame->setFont(look::arial(11.25, true));
    frame->setGeometry(look::twips(240, 210, 4365, 4755));
    look::setBackground(frame, look::FrameBackground);
    frame->setToolTip(QStringLiteral("Clic droit\u00A0: moniteur de trames (%1)")
                          .arg(QKeySequence(MonitorShortcut).toString(QKeySequence::NativeText)));

    auto *emission = new QLabel(QStringLiteral("Emission"), frame);
    auto *reception = new QLabel(QStringLiteral("Réception"), frame);
    // The two column headings share the name Label1 and are told apart by
    // their "index" property: 1 heads the left column, 0 the right one.
    emission->setProperty("index", 1);
    reception->setProperty("index", 0);
    for (QLabel *heading : {emission, reception}) {
        heading->setObjectName(QStringLiteral("Label1"));
        heading->setFont(look::arial(18));
    }
    look::placeWhole(emission, look::twips(270, 330, 1485, 375));
    look::placeWhole(reception, look::twips(2430, 330, 1665, 375));

    auto *line = new QFrame(frame);
    line->setObjectName(QStringLiteral("Line1"));
    line->setFrameShape(QFrame::NoFrame);
    line->setGeometry(look::px(2100) - 1, look::px(360), 2, look::px(4590) - look::px(360));
    look::setBackground(line, QColor(64, 64, 64));
    // A rule between the columns, not a window of its own: a bare frame is
    // told to screen readers as one.
    look::setAccessibleRole(line, QAccessible::Separator);

    const QFont boxFont = look::arial(11.25, true);

    m_none = new QCheckBox(QStringLiteral("None"), frame);
    m_none->setObjectName(QStringLiteral("Check_None"));
    m_none->setFont(boxFont);
    look::placeWhole(m_none, look::twips(300, 780, 1400, 375));
    m_none->setToolTip(wording::noneDescription());
    m_none->setAccessibleDescription(wording::noneDescription());

    for (int k = 1; k <= frame::ChannelCount; ++k) {
        auto *box = new QCheckBox(QString::fromLatin1(PlayerCaptions[k - 1]), frame);
        box->setObjectName(QStringLiteral("Check_Player%1").arg(k));
        box->setFont(boxFont);
        look::placeWhole(box, look::twips(300, RowTops[k - 1], 1400, 315));
        // The caption is the device's signal name; which output it is, and
        // which input follows it on a loopback fixture, is told here.
        box->setToolTip(wording::outputDescription(k));
        box->setAccessibleDescription(wording::outputDescription(k));
        m_players[k - 1] = box;

        auto *input = new Indicator(QStringLiteral("Start In %1").arg(k), frame);
        input->setObjectName(QStringLiteral("Label_Start_In%1").arg(k));
        input->setFont(boxFont);
        look::placeWhole(input, look::twips(2670, RowTops[k - 1], 1200, 315));
        // Opaque, in the frame's own colour: a change of colour repaints the
        // indicator alone, not the frame under it.
        input->setAutoFillBackground(true);
        // The tooltip is written when asked for, with the age of the last
        // status at that moment.
        input->setToolTip(wording::inputToolTip(k, std::nullopt));
        input->installEventFilter(this);
        m_inputs[k - 1] = input;
    }
    m_marks = new ActiveMarks(m_inputs, frame);
    m_marks->setGeometry(QRect(QPoint(line->geometry().right() + 1, m_inputs[0]->y()),
                               QPoint(m_inputs[0]->x() - 1, m_inputs[7]->geometry().bottom())));
    m_marks->hide();

    // clicked, not toggled: only the user's clicks send, each exactly once.
    connect(m_none, &QCheckBox::clicked, this, [this] { emit outputsChanged(0); });
    for (QCheckBox *box : m_players)
        connect(box, &QCheckBox::clicked, this, [this] { emit outputsChanged(0); });
    connect(m_none, &QCheckBox::toggled, this, [this] { emit boxesChanged(0); });
    for (QCheckBox *box : m_players)
        connect(box, &QCheckBox::toggled, this, [this] { emit boxesChanged(0); });

    // Only the text colour is the indicator's own; the rest follows the frame.
    m_activeText.setColor(QPalette::WindowText, QColor(255, 0, 0));
    m_inactiveText.setColor(QPalette::WindowText, QColor(0, 0, 0));
    m_showLater.setSingleShot(true);
    connect(&m_showLater, &QTimer::timeout, this, &MainWindow::showInputs);

    look::showFocusAtOnce(this);
    for (int i = 1; i < frame::ChannelCount; ++i)
        setTabOrder(m_players[i - 1], m_players[i]);
    setTabOrder(m_players[7], m_none);
    // The first in the tab order, not the first made.
    m_players[0]->setFocus();

    // Added to the window as well as to the menu, so that the shortcut works
    // with the menu closed.
    m_openMonitor = new QAction(QStringLiteral("Moniteur de trames"), this);
    m_openMonitor->setObjectName(QStringLiteral("ActionMoniteur"));
    m_openMonitor->setShortcut(QKeySequence(MonitorShortcut));
    m_openMonitor->setShortcutContext(Qt::WindowShortcut);
    connect(m_openMonitor, &QAction::triggered, this, &MainWindow::monitorRequested);
    addAction(m_openMonitor);
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("MenuPanneau"));
    m_menu->addAction(m_openMonitor);
    // For whoever cannot tell the red from the black; for this run only.
    m_markActive = m_menu->addAction(QStringLiteral("Marquer les entrées actives"));
    m_markActive->setObjectName(QStringLiteral("ActionMarquer"));
    m_markActive->setCheckable(true);
    connect(m_markActive, &QAction::toggled, this, &MainWindow::markInputs);
    // Whether the device is heard at all: a silent device and one whose
    // inputs are all off look the same on the indicators. For this run only.
    m_showLine = m_menu->addAction(QStringLiteral("Afficher l'état de la liaison"));
    m_showLine->setObjectName(QStringLiteral("ActionLiaison"));
    m_showLine->setCheckable(true);
    connect(m_showLine, &QAction::toggled, this, &MainWindow::showLineView);

    m_ownSize = size();
    m_lineView = new QLabel(this);
    m_lineView->setObjectName(QStringLiteral("LabelLiaison"));
    m_lineView->setFont(look::arial(8.25, true));
    m_lineView->setFrameShape(QFrame::Box);
    m_lineView->setMargin(2);
    m_lineView->setWordWrap(true);
    look::setBackground(m_lineView, look::FrameBackground);
    m_lineView->hide();
    m_lineTimer.setInterval(250);
    connect(&m_lineTimer, &QTimer::timeout, this, &MainWindow::updateLineView);

    m_menu->addSeparator();
    // F1 works with the menu closed, as the monitor's shortcut does.
    QAction *guide = m_menu->addAction(QStringLiteral("Guide d'utilisation"));
    guide->setObjectName(QStringLiteral("ActionGuide"));
    guide->setShortcut(QKeySequence(Qt::Key_F1));
    guide->setShortcutContext(Qt::WindowShortcut);
    connect(guide, &QAction::triggered, this, [this] { openGuide(this); });
    addAction(guide);
    QAction *about = m_menu->addAction(QStringLiteral("À propos"));
    about->setObjectName(QStringLiteral("ActionAPropos"));
    connect(about, &QAction::triggered, this, [this] { showAbout(this); });

    for (int k = 1; k <= frame::ChannelCount; ++k)
        showInput(k);
}

bool MainWindow::HoldsUnit(int unit) const { return unit == 0; }

void MainWindow::watchLine(const TrafficRecorder &recorder) { m_recorder = &recorder; }

std::optional<std::int64_t> MainWindow::statusAge() const
{
    if (!m_recorder || !m_lastStatus)
        return std::nullopt;
    return m_recorder->elapsed() - *m_lastStatus;
}

void MainWindow::showLineView(bool on)
{
    // Its ages are told in tenths of a second: the record must come as often.
    if (m_recorder && on != m_lineTimer.isActive()) {
        if (on)
            m_recorder->watch();
        else
            m_recorder->unwatch();
    }
    if (!on) {
        m_lineTimer.stop();
        m_lineView->hide();
        setFixedSize(m_ownSize);
        return;
    }
    updateLineView();
    m_lineView->show();
    m_lineTimer.start();
}

void MainWindow::updateLineView()
{
    std::optional<std::int64_t> frameAge;
    std::int64_t sinceOpen = 0;
    if (m_recorder) {
        sinceOpen = m_recorder->elapsed();
        if (const auto last = m_recorder->counters().lastReceived)
            frameAge = sinceOpen - *last;
    }
    const std::int64_t silent = frameAge.value_or(sinceOpen);
    QString link;
    if (silent >= SilentAfter.count())
        link = wording::linkSilent(silent);
    else
        link = frameAge ? wording::linkAnswering() : wording::linkWaiting();
    const QString text = QStringList{link, wording::lastFrame(frameAge),
                                     wording::inputsState(statusAge())}
                             .join(u'\n');
    if (m_lineView->text() == text)
        return;
    m_lineView->setText(text);
    // As wide as the frame above it, as high as its text needs, with the
    // frame's margin below; the window grows to hold it.
    const QRect frame = findChild<QGroupBox *>(QStringLiteral("Frame1"))->geometry();
    const QRect place(frame.x(), frame.bottom() + 1 + look::px(90), frame.width(),
                      m_lineView->heightForWidth(frame.width()));
    if (m_lineView->geometry() != place) {
        m_lineView->setGeometry(place);
        setFixedSize(m_ownSize.width(), place.bottom() + 1 + frame.y());
    }
}

void MainWindow::SetInput(int unit, int k, bool active)
{
    if (!HoldsUnit(unit) || k < 1 || k > frame::ChannelCount)
        return;
    if (m_recorder)
        m_lastStatus = m_recorder->elapsed();
    m_state[k - 1] = active ? Shown::Active : Shown::Inactive;
    if (m_state == m_shown || m_showLater.isActive())
        return;
    const qreal hertz = screen() ? screen()->refreshRate() : 60.0;
    const auto refresh =
        std::chrono::milliseconds(static_cast<qint64>(1000.0 / qBound(10.0, hertz, 1000.0)));
    const auto period = std::max(refresh, ShowPeriod);
    const auto since =
        m_sinceShown.isValid() ? std::chrono::milliseconds(m_sinceShown.elapsed()) : period;
    // At the next turn of the event loop, once the whole read is handled;
    // only a flood of changes waits for its turn. A look due within a few
    // milliseconds is taken at once rather than woken up for: changes handed
    // over once a period come a hair before the period is up.
    const auto wait = period - since;
    m_showLater.start(wait < ShowSlack ? std::chrono::milliseconds(0) : wait);
}

void MainWindow::showInputs()
{
    m_sinceShown.start();
    for (int k = 1; k <= frame::ChannelCount; ++k) {
        if (m_state[k - 1] == m_shown[k - 1])
            continue;
        m_shown[k - 1] = m_state[k - 1];
        showInput(k);
    }
}

void MainWindow::showInput(int k)
{
    QLabel *input = m_inputs[k - 1];
    switch (m_shown[k - 1]) {
    case Shown::Default:
        input->setPalette(QPalette());
        input->setAccessibleDescription(QStringLiteral("inconnu"));
        break;
    case Shown::Active:
        input->setPalette(m_activeText);
        input->setAccessibleDescription(QStringLiteral("actif"));
        break;
    case Shown::Inactive:
        input->setPalette(m_inactiveText);
        input->setAccessibleDescription(QStringLiteral("inactif"));
        break;
    }
    if (m_markActive->isChecked())
        markInputs();
}

void MainWindow::markInputs()
{
    const bool on = m_markActive->isChecked();
    for (int k = 1; k <= frame::ChannelCount; ++k) {
        const bool marked = on && m_shown[k - 1] == Shown::Active;
        // Underlined as well: the line under the caption takes no room.
        QFont font = m_inputs[k - 1]->font();
        if (font.underline() != marked) {
            font.setUnderline(marked);
            m_inputs[k - 1]->setFont(font);
        }
        m_marks->setMarked(k, marked);
    }
    m_marks->setVisible(on);
}

bool MainWindow::IsChecked(CheckBox box, int unit) const
{
    if (!HoldsUnit(unit))
        return false;
    const QCheckBox *check = box == CheckBox::None ? m_none : m_players[static_cast<int>(box) - 1];
    return check->isChecked();
}

void MainWindow::resetInputs()
{
    m_showLater.stop();
    m_state.fill(Shown::Default);
    m_shown.fill(Shown::Default);
    m_lastStatus.reset();
    for (int k = 1; k <= frame::ChannelCount; ++k)
        showInput(k);
}

void MainWindow::contextMenuEvent(QContextMenuEvent *event)
{
    // popup(), not exec(): frames go on being handled while the menu is open.
    m_menu->popup(event->globalPos());
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto at = std::find(m_inputs.begin(), m_inputs.end(), watched);
        if (at != m_inputs.end()) {
            const int k = static_cast<int>(at - m_inputs.begin()) + 1;
            // The label then shows it as any tooltip.
            (*at)->setToolTip(wording::inputToolTip(k, statusAge()));
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The application hides the windows and ends the program itself.
    event->ignore();
    emit closeRequested();
}

} // namespace orvix9
