#include "ui/framemonitor.h"

#include "protocol/trafficrecorder.h"
#include "ui/messages.h"
#include "line/files.h"
#include "line/pcapng.h"
#include "line/trafficcsv.h"
#include "line/trafficlog.h"
#include "line/trafficsearch.h"
#include "ui/trafficmodel.h"
#include "wording/filetexts.h"
#include "wording/trafficwording.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStandardPaths>
#include <QHash>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <utility>

namespace orvix9 {

namespace {

// Rows are drawn at most ten times a second: each drawing of the table costs
// milliseconds of processor time.
constexpr int BatchIntervalMs = 100;
// A streaming line, whose rows come faster than anyone reads them, is drawn
// four times a second: a batch is then more rows than the window shows.
constexpr int StreamBatchIntervalMs = 250;
constexpr std::uint64_t StreamBatchRows = 20;
// Rows that fill the window more than once a quarter-second (a device
// streaming its status, every row shown) leave nothing on the screen long
// enough to read between two drawings: each is a new screenful, and two a
// second show the stream as well as four, for half the cost.
constexpr int FloodBatchIntervalMs = 500;
// Enough for "time since the last frame" to move smoothly on a quiet line.
constexpr int ClockIntervalMs = 250;

// Plain text on a plain background. The standard delegate lays every cell
// out as rich text with icons and check boxes, which at a batch of rows ten
// times a second was most of the monitor's processor time.
class PlainTextDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        if (selected)
            painter->fillRect(option.rect, option.palette.brush(QPalette::Highlight));
        const QRect text = textRect(option);
        const auto alignment = index.data(Qt::TextAlignmentRole);
        const QVariant foreground = index.data(Qt::ForegroundRole);
        painter->setPen(selected                   ? option.palette.color(QPalette::HighlightedText)
                        : foreground.isValid()     ? foreground.value<QColor>()
                                                   : option.palette.color(QPalette::Text));
        const QStaticText &shown = laidOut(option, index.data().toString(), text.width());
        const QSizeF size = shown.size();
        const Qt::Alignment align = alignment.isValid() ? alignment.value<Qt::Alignment>()
                                                        : Qt::AlignLeft | Qt::AlignVCenter;
        const qreal x = align & Qt::AlignRight ? text.right() + 1 - size.width() : text.left();
        painter->drawStaticText(QPointF(x, text.top() + (text.height() - size.height()) / 2),
                                shown);
        // The keyboard's place in the table, which Tab and the arrows move.
        if (option.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(option);
            focus.backgroundColor =
                option.palette.color(selected ? QPalette::Highlight : QPalette::Base);
            const QWidget *widget = option.widget;
            (widget ? widget->style() : QApplication::style())
                ->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
        }
    }

    // The whole text of a cell the column cuts.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        if (event->type() != QEvent::ToolTip || !index.isValid())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        const QString text = index.data().toString();
        if (option.fontMetrics.horizontalAdvance(text) > textRect(option).width())
            QToolTip::showText(event->globalPos(), text, view, option.rect);
        else
            QToolTip::hideText();
        return true;
    }

private:
    static QRect textRect(const QStyleOptionViewItem &option)
    {
        return option.rect.adjusted(Margin, 0, -Margin, 0);
    }

    // The text as it fits the column, laid out once: a row is drawn again at
    // each batch while it scrolls up through the view, and laying text out
    // (shaping, eliding) was most of what a batch cost on a streaming line.
    const QStaticText &laidOut(const QStyleOptionViewItem &option, const QString &text,
                               int width) const
    {
        if (m_font != option.font || m_laidOut.size() >= MostLaidOut) {
            m_laidOut.clear();
            m_font = option.font;
        }
        const auto key = std::make_pair(text, width);
        auto found = m_laidOut.find(key);
        if (found == m_laidOut.end()) {
            QStaticText laid(option.fontMetrics.elidedText(text, Qt::ElideRight, width));
            laid.setTextFormat(Qt::PlainText);
            laid.prepare(QTransform(), option.font);
            found = m_laidOut.insert(key, laid);
        }
        return *found;
    }

    static constexpr int Margin = 4;
    // A few screens' worth of cells.
    static constexpr qsizetype MostLaidOut = 4096;
    mutable QFont m_font;
    mutable QHash<std::pair<QString, int>, QStaticText> m_laidOut;
};

// A file to write the rows to, in the user's documents to begin with: CSV,
// or pcapng for Wireshark, as the name ends or the type chosen says.
QString chooseFile(QWidget *parent, const QString &title, const QString &name)
{
    const QString csvType = QObject::tr("Fichiers CSV (*.csv)");
    const QString pcapngType = QObject::tr("Captures pour Wireshark (*.pcapng)");
    QString chosenType = csvType;
    QString path = QFileDialog::getSaveFileName(
        parent, title, QDir(FrameMonitor::saveFolder()).filePath(name + QStringLiteral(".csv")),
        csvType + QStringLiteral(";;") + pcapngType, &chosenType);
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += chosenType == pcapngType ? QStringLiteral(".pcapng") : QStringLiteral(".csv");
    return path;
}

} // namespace

const QString FrameMonitor::Title = QStringLiteral("Moniteur de trames");

FrameMonitor::FrameMonitor(TrafficRecorder &recorder, QWidget *parent)
    : QWidget(parent, Qt::Window), m_recorder(recorder)
{
    setObjectName(QStringLiteral("frmMonitor"));
    setWindowTitle(Title);

    m_model = new TrafficModel(recorder, this);
    m_log = new TrafficLog(recorder, this);
    m_view = new QTableView(this);
    m_view->setObjectName(QStringLiteral("TableTrames"));
    m_view->setModel(m_model);
    m_view->setItemDelegate(new PlainTextDelegate(m_view));
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Tab leaves the table for the buttons; the arrows move within it.
    m_view->setTabKeyNavigation(false);
    m_view->setWordWrap(false);
    m_view->setAlternatingRowColors(true);
    m_view->setShowGrid(false);
    // Fixed row heights and column widths: nothing is measured per row, so a
    // hundred thousand rows cost no more to lay out than ten.
    QHeaderView *rows = m_view->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(m_view->fontMetrics().height() + 6);
    rows->hide();
    QHeaderView *columns = m_view->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setStretchLastSection(true);
    // Whole rows are selected, so every title would turn bold with the
    // first row chosen, and "Temps (ms)" no longer fit its column.
    columns->setHighlightSections(false);
    const int digit = m_view->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    const std::pair<int, int> digitsWide[] = {
        {TrafficModel::Clock, 12}, {TrafficModel::Time, 9}, {TrafficModel::Direction, 9},
        {TrafficModel::Bytes, 10}};
    for (const auto &[column, digits] : digitsWide)
        m_view->setColumnWidth(column, std::max(digit * digits, columns->sectionSizeHint(column)));

    m_pause = new QPushButton(tr("&Pause"), this);
    m_pause->setObjectName(QStringLiteral("CmdPause"));
    auto *clear = new QPushButton(tr("&Effacer"), this);
    clear->setObjectName(QStringLiteral("CmdEffacer"));
    auto *copy = new QPushButton(tr("&Copier"), this);
    copy->setObjectName(QStringLiteral("CmdCopier"));
    auto *save = new QPushButton(tr("Enre&gistrer…"), this);
    save->setObjectName(QStringLiteral("CmdEnregistrer"));
    m_record = new QPushButton(this);
    m_record->setObjectName(QStringLiteral("CmdContinu"));
    clear->setToolTip(tr("Ctrl+Z rétablit les lignes effacées, tant que le tampon les garde."));
    connect(m_pause, &QPushButton::clicked, this, &FrameMonitor::togglePause);
    connect(clear, &QPushButton::clicked, this, [this] {
        m_model->clear();
        say({});
    });
    connect(copy, &QPushButton::clicked, this, &FrameMonitor::copySelection);
    connect(save, &QPushButton::clicked, this, &FrameMonitor::chooseFileAndSave);
    connect(m_record, &QPushButton::clicked, this, &FrameMonitor::toggleRecording);
    connect(m_log, &TrafficLog::failed, this, &FrameMonitor::recordingFailed);

    // What to show, how to get to what matters, and the trigger.
    m_filter = new QComboBox(this);
    m_filter->setObjectName(QStringLiteral("ComboAfficher"));
    m_filter->addItems({tr("toutes les trames"), tr("changements et anomalies"),
                        tr("anomalies seules")});
    auto *filterLabel = new QLabel(tr("&Afficher\u00A0:"), this);
    filterLabel->setObjectName(QStringLiteral("LabelAfficher"));
    filterLabel->setBuddy(m_filter);
    connect(m_filter, &QComboBox::currentIndexChanged, this, &FrameMonitor::filterChosen);
    m_stopAtAnomaly = new QCheckBox(tr("Arrê&ter l'affichage à la première anomalie"), this);
    m_stopAtAnomaly->setObjectName(QStringLiteral("CheckArretAnomalie"));
    m_stopAtAnomaly->setToolTip(
        tr("L'affichage s'arrête sur la première anomalie qui arrive\u00A0; la capture continue "
           "dessous et F5 reprend l'affichage."));
    connect(m_stopAtAnomaly, &QCheckBox::toggled, m_model, &TrafficModel::setStopAtAnomaly);
    connect(m_model, &TrafficModel::stoppedAtAnomaly, this, &FrameMonitor::stoppedAtAnomaly);

    auto *previous = new QPushButton(tr("Anomalie précé&dente"), this);
    previous->setObjectName(QStringLiteral("CmdAnomaliePrecedente"));
    previous->setToolTip(tr("Maj+F3"));
    auto *next = new QPushButton(tr("Anomalie &suivante"), this);
    next->setObjectName(QStringLiteral("CmdAnomalieSuivante"));
    next->setToolTip(tr("F3"));
    connect(previous, &QPushButton::clicked, this, [this] { goToAnomaly(false); });
    connect(next, &QPushButton::clicked, this, [this] { goToAnomaly(true); });
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("EditRecherche"));
    m_search->setPlaceholderText(tr("octets (01 05) ou mots"));
    m_search->setToolTip(tr("Ctrl+F\u00A0; Entrée\u00A0: ligne suivante, Maj+Entrée\u00A0: précédente"));
    m_search->setClearButtonEnabled(true);
    auto *searchLabel = new QLabel(tr("Rec&hercher\u00A0:"), this);
    searchLabel->setObjectName(QStringLiteral("LabelRecherche"));
    searchLabel->setBuddy(m_search);
    // Enter finds the next row, Shift+Enter the one before.
    m_search->installEventFilter(this);
    auto *goTo = new QPushButton(tr("A&ller à l'heure…"), this);
    goTo->setObjectName(QStringLiteral("CmdAllerHeure"));
    connect(goTo, &QPushButton::clicked, this, &FrameMonitor::askTimeAndGo);
    m_found = new QLabel(this);
    m_found->setObjectName(QStringLiteral("LabelTrouvee"));
    m_found->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    // The keys: F3 and Shift+F3, and whatever the platform finds next with.
    const auto keys = [](QKeySequence first, QKeySequence::StandardKey standard) {
        QList<QKeySequence> all{first};
        for (const QKeySequence &key : QKeySequence::keyBindings(standard)) {
            if (!all.contains(key))
                all << key;
        }
        return all;
    };
    auto *nextKey = new QShortcut(this);
    nextKey->setKeys(keys(QKeySequence(Qt::Key_F3), QKeySequence::FindNext));
    connect(nextKey, &QShortcut::activated, this, [this] { goToAnomaly(true); });
    auto *previousKey = new QShortcut(this);
    previousKey->setKeys(
        keys(QKeySequence(Qt::SHIFT | Qt::Key_F3), QKeySequence::FindPrevious));
    connect(previousKey, &QShortcut::activated, this, [this] { goToAnomaly(false); });
    connect(new QShortcut(QKeySequence::Find, this), &QShortcut::activated, this, [this] {
        m_search->setFocus(Qt::ShortcutFocusReason);
        m_search->selectAll();
    });
    connect(new QShortcut(QKeySequence::Undo, this), &QShortcut::activated, this,
            &FrameMonitor::undoClear);
    connect(new QShortcut(Qt::Key_F5, this), &QShortcut::activated, this, &FrameMonitor::resume);

    // Wherever the focus is in the window.
    connect(new QShortcut(QKeySequence::Copy, this), &QShortcut::activated, this,
            &FrameMonitor::copySelection);
    connect(new QShortcut(QKeySequence::Save, this), &QShortcut::activated, this,
            &FrameMonitor::chooseFileAndSave);
    // Escape leaves the search field for the rows, then closes the window.
    connect(new QShortcut(Qt::Key_Escape, this), &QShortcut::activated, this, [this] {
        if (m_search->hasFocus())
            m_view->setFocus(Qt::ShortcutFocusReason);
        else
            close();
    });
    // The table's own Ctrl+End goes to the first row when no row is current.
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_End), this), &QShortcut::activated, this,
            [this] {
                if (const int last = m_model->rowCount() - 1; last >= 0)
                    m_view->setCurrentIndex(m_model->index(last, 0));
                m_followNewest = true;
                m_view->scrollToBottom();
            });

    m_received = new QLabel(this);
    m_received->setObjectName(QStringLiteral("LabelRecues"));
    m_sent = new QLabel(this);
    m_sent->setObjectName(QStringLiteral("LabelEnvoyees"));
    m_dropped = new QLabel(this);
    m_dropped->setObjectName(QStringLiteral("LabelPerdus"));
    m_lastReceived = new QLabel(this);
    m_lastReceived->setObjectName(QStringLiteral("LabelDerniere"));
    m_recording = new QLabel(this);
    m_recording->setObjectName(QStringLiteral("LabelContinu"));
    // A long path must not widen the window: the label shows what fits, the
    // tooltip the whole path.
    m_recording->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto *buttons = new QHBoxLayout;
    for (QPushButton *button : {m_pause, clear, copy, save, m_record})
        buttons->addWidget(button);
    buttons->addStretch();
    // Two counters a line, each wide enough for any figure, so that a new
    // figure redraws its own label and moves nothing else, in a window that
    // fits a small screen.
    auto *counters = new QGridLayout;
    const QFontMetrics metrics = fontMetrics();
    m_received->setMinimumWidth(metrics.horizontalAdvance(tr("Reçues\u00A0: 000 000 000")));
    m_sent->setMinimumWidth(metrics.horizontalAdvance(tr("Envoyées\u00A0: 000 000 000")));
    m_dropped->setMinimumWidth(metrics.horizontalAdvance(tr("Octets perdus\u00A0: 000 000 000")));
    m_lastReceived->setMinimumWidth(
        metrics.horizontalAdvance(tr("Dernière trame reçue\u00A0: il y a 000 000,0 s")));
    counters->addWidget(m_received, 0, 0);
    counters->addWidget(m_sent, 1, 0);
    counters->addWidget(m_dropped, 0, 1);
    counters->addWidget(m_lastReceived, 1, 1);
    counters->setColumnStretch(2, 1);
    auto *show = new QHBoxLayout;
    show->addWidget(filterLabel);
    show->addWidget(m_filter);
    show->addWidget(m_stopAtAnomaly, 1);
    auto *find = new QHBoxLayout;
    find->addWidget(previous);
    find->addWidget(next);
    find->addWidget(searchLabel);
    find->addWidget(m_search, 1);
    find->addWidget(goTo);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addLayout(show);
    layout->addLayout(find);
    layout->addLayout(counters);
    layout->addWidget(m_recording);
    layout->addWidget(m_found);
    layout->addWidget(m_view);
    setTabOrder(m_view, m_pause);
    setTabOrder(m_pause, clear);
    setTabOrder(clear, copy);
    setTabOrder(copy, save);
    setTabOrder(save, m_record);
    setTabOrder(m_record, m_filter);
    setTabOrder(m_filter, m_stopAtAnomaly);
    setTabOrder(m_stopAtAnomaly, previous);
    setTabOrder(previous, next);
    setTabOrder(next, m_search);
    setTabOrder(m_search, goTo);

    // Never wider than the screen, at any scale.
    const QRect screen = this->screen()->availableGeometry();
    resize(std::min(800, screen.width()), std::min(520, screen.height()));

    connect(m_model, &TrafficModel::rowsShifted, this, &FrameMonitor::keepSelectionOnItsFrames);

    // Rows come in below, the window is laid out or resized: the newest row
    // stays in view when it was in view at the last batch.
    connect(m_view->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        if (m_followNewest)
            m_view->scrollToBottom();
    });

    m_batch.setSingleShot(true);
    m_batch.setInterval(BatchIntervalMs);
    connect(&m_batch, &QTimer::timeout, this, &FrameMonitor::catchUp);
    m_clock.setInterval(ClockIntervalMs);
    connect(&m_clock, &QTimer::timeout, this, [this] {
        // A batch on its way writes them with its rows: while rows stream
        // in, writing them here too would lay the window out twice a batch.
        if (m_batch.isActive())
            return;
        showCounters();
        // On a quiet line, a request's time runs out with no entry to say so.
        if (m_model->holdsRowsBack())
            catchUp();
    });
    showCounters();
    showRecording();
}

FrameMonitor::~FrameMonitor()
{
    watchLine(false);
    m_recorder.notifyOnNext({});
    // The rows still waiting go to the file now, while the recorder is there;
    // a failure then has nobody left to tell.
    m_log->disconnect(this);
    m_log->stop();
    // QWidget's own destructor hides the children, and the view lays itself
    // out again as it goes: its scroll bar must not call into a monitor that
    // is no longer one.
    m_view->verticalScrollBar()->disconnect(this);
}

bool FrameMonitor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            findNext(!(key->modifiers() & Qt::ShiftModifier));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FrameMonitor::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    watchLine(true);
    catchUp();
    m_clock.start();
}

void FrameMonitor::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_batch.stop();
    m_clock.stop();
    m_recorder.notifyOnNext({});
    watchLine(false);
}

void FrameMonitor::watchLine(bool on)
{
    if (std::exchange(m_watching, on) == on)
        return;
    if (on)
        m_recorder.watch();
    else
        m_recorder.unwatch();
}

void FrameMonitor::watchRecorder()
{
    m_recorder.notifyOnNext([this] {
        if (!m_batch.isActive())
            m_batch.start();
    });
}

void FrameMonitor::catchUp()
{
    // The newest row stays in view unless the user has moved away from it;
    // otherwise the rows on the screen stay there while old ones leave.
    QScrollBar *scroll = m_view->verticalScrollBar();
    m_followNewest = scroll->value() == scroll->maximum();
    const int top = m_view->rowAt(0);
    const std::uint64_t topNumber = m_model->numberAt(std::max(top, 0));
    const std::uint64_t arrived = m_recorder.end() - std::exchange(m_batchEnd, m_recorder.end());
    const int rowsBefore = m_model->rowCount();
    const std::uint64_t newestBefore = rowsBefore > 0 ? m_model->numberAt(rowsBefore - 1) : 0;
    m_model->refresh();
    // The rows shown since the last batch that it did not show, against a
    // screenful a quarter-second.
    const qint64 rowsNew =
        m_model->rowCount() - 1 - (rowsBefore > 0 ? m_model->rowOf(newestBefore) : -1);
    const qint64 rowsInView =
        m_view->viewport()->height() / std::max(1, m_view->verticalHeader()->defaultSectionSize());
    const bool flooding = m_sinceBatch.isValid() &&
                          rowsNew * StreamBatchIntervalMs > rowsInView * m_sinceBatch.elapsed();
    m_sinceBatch.start();
    m_batch.setInterval(flooding                     ? FloodBatchIntervalMs
                        : arrived >= StreamBatchRows ? StreamBatchIntervalMs
                                                     : BatchIntervalMs);
    if (m_followNewest) {
        m_view->scrollToBottom();
    } else if (const int row = m_model->rowOf(topNumber); top >= 0 && row >= 0) {
        m_view->scrollTo(m_model->index(row, 0), QAbstractItemView::PositionAtTop);
    }
    // The counters go with the rows they count, and their clock counts from
    // there: while rows stream in, it would only write them again (each
    // change of a counter's text lays the window out again).
    if (isVisible()) {
        showCounters();
        m_clock.start();
        watchRecorder();
    }
    emit caughtUp();
}

void FrameMonitor::keepSelectionOnItsFrames(int rows)
{
    QItemSelectionModel *selection = m_view->selectionModel();
    const QModelIndex current = selection->currentIndex();
    if (!selection->hasSelection() && !current.isValid())
        return;
    QItemSelection moved;
    for (const QItemSelectionRange &range : selection->selection()) {
        const int bottom = range.bottom() - rows;
        if (bottom >= 0)
            moved.select(m_model->index(std::max(range.top() - rows, 0), range.left()),
                         m_model->index(bottom, range.right()));
    }
    selection->select(moved, QItemSelectionModel::ClearAndSelect);
    const int row = current.row() - rows;
    selection->setCurrentIndex(row >= 0 ? m_model->index(row, current.column()) : QModelIndex(),
                               QItemSelectionModel::NoUpdate);
}

void FrameMonitor::showCounters()
{
    const QLocale french(QLocale::French, QLocale::France);
    const TrafficRecorder::Counters &counters = m_recorder.counters();
    const TrafficRecorder::Line &line = m_recorder.line();
    m_received->setText(tr("Reçues\u00A0: %1").arg(french.toString(counters.received)));
    m_sent->setText(tr("Envoyées\u00A0: %1").arg(french.toString(counters.sent)));
    m_dropped->setText(tr("Octets perdus\u00A0: %1").arg(french.toString(counters.droppedBytes)));
    if (!line.open) {
        m_lastReceived->setText(tr("Port fermé"));
    } else if (counters.lastReceived) {
        const double seconds =
            static_cast<double>(m_recorder.elapsed() - *counters.lastReceived) / 1000.0;
        m_lastReceived->setText(
            tr("Dernière trame reçue\u00A0: il y a %1\u00A0s").arg(french.toString(seconds, 'f', 1)));
    } else {
        m_lastReceived->setText(tr("Dernière trame reçue\u00A0: aucune"));
    }
    QString title = Title;
    if (line.portNumber != 0) {
        title += tr(" — COM %1 (%2)")
                     .arg(line.portNumber)
                     .arg(QString::fromStdString(line.devicePath));
        if (!line.open)
            title += tr(", fermé");
    }
    if (windowTitle() != title)
        setWindowTitle(title);
}

void FrameMonitor::showRecording()
{
    if (m_log->isRecording()) {
        m_record->setText(tr("Arrêter l'e&nregistrement"));
        m_recording->setText(tr("Enregistrement continu dans «\u00A0%1\u00A0»")
                                 .arg(QFileInfo(m_log->fileName()).fileName()));
        m_recording->setToolTip(m_log->fileName());
    } else {
        m_record->setText(tr("Enregistrer en co&ntinu…"));
        m_recording->setText(tr("Enregistrement continu\u00A0: arrêté"));
        m_recording->setToolTip({});
    }
}

void FrameMonitor::togglePause()
{
    m_model->setPaused(!m_model->isPaused());
    showPaused();
    if (!m_model->isPaused())
        say({});
}

void FrameMonitor::showPaused()
{
    m_pause->setText(m_model->isPaused() ? tr("&Reprendre") : tr("&Pause"));
}

void FrameMonitor::resume()
{
    if (m_model->isPaused())
        togglePause();
}

void FrameMonitor::stoppedAtAnomaly(int row)
{
    // The option is spent: ticked again, it waits for the next one.
    const QSignalBlocker quiet(m_stopAtAnomaly);
    m_stopAtAnomaly->setChecked(false);
    showPaused();
    selectRow(row);
    say(tr("Affichage arrêté sur une anomalie (%1)\u00A0; la capture continue. F5 reprend.")
            .arg(wording::anomalyName(m_model->classAt(row).anomaly)));
}

void FrameMonitor::filterChosen(int index)
{
    const QModelIndex current = m_view->currentIndex();
    const std::optional<std::uint64_t> number =
        current.isValid() ? std::optional(m_model->numberAt(current.row())) : std::nullopt;
    m_model->setFilter(static_cast<TrafficModel::Filter>(index));
    // The row that was current, or the nearest after it, stays in view.
    if (number && m_model->rowAtOrAfter(*number) < m_model->rowCount())
        selectRow(m_model->rowAtOrAfter(*number));
    else
        m_view->scrollToBottom();
}

void FrameMonitor::undoClear()
{
    if (!m_model->canUndoClear()) {
        say(tr("Aucun effacement à annuler."));
        return;
    }
    m_model->undoClear();
    say(tr("Effacement annulé."));
    m_view->scrollToBottom();
}

void FrameMonitor::selectRow(int row)
{
    const QModelIndex index = m_model->index(row, 0);
    m_view->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_view->scrollTo(index, QAbstractItemView::PositionAtCenter);
    QScrollBar *scroll = m_view->verticalScrollBar();
    m_followNewest = scroll->value() == scroll->maximum();
}

void FrameMonitor::say(const QString &text)
{
    m_found->setText(text);
}

bool FrameMonitor::goToAnomaly(bool forward)
{
    const QModelIndex current = m_view->currentIndex();
    const int from = current.isValid() ? current.row() : (forward ? -1 : m_model->rowCount());
    const int row = m_model->nextAnomaly(from, forward);
    if (row < 0) {
        say(forward ? tr("Aucune anomalie après cette ligne.") : tr("Aucune anomalie avant cette ligne."));
        return false;
    }
    selectRow(row);
    say(tr("Anomalie %1 sur %2\u00A0: %3")
            .arg(m_model->anomaliesBefore(row) + 1)
            .arg(m_model->anomalyCount())
            .arg(wording::anomalyName(m_model->classAt(row).anomaly)));
    return true;
}

bool FrameMonitor::findNext(bool forward)
{
    const TrafficSearch search(m_search->text());
    if (search.isEmpty()) {
        say(tr("Tapez des octets (01 05) ou des mots à chercher."));
        return false;
    }
    const QModelIndex current = m_view->currentIndex();
    const int from = current.isValid() ? current.row() : (forward ? -1 : m_model->rowCount());
    const int row = m_model->find(search, from, forward);
    if (row < 0) {
        say(tr("Aucune ligne ne correspond à «\u00A0%1\u00A0».").arg(m_search->text().trimmed()));
        return false;
    }
    selectRow(row);
    const bool wrapped = current.isValid() && (forward ? row <= current.row() : row >= current.row());
    say(tr("Ligne %1 sur %2%3")
            .arg(row + 1)
            .arg(m_model->rowCount())
            .arg(wrapped ? (forward ? tr(" (reprise au début)") : tr(" (reprise à la fin)"))
                         : QString()));
    return true;
}

bool FrameMonitor::goToTime(const QString &text, QString *error)
{
    const auto fail = [this, error](const QString &reason) {
        if (error)
            *error = reason;
        say(reason);
        return false;
    };
    const std::optional<int> time = parseTimeOfDay(text);
    if (!time)
        return fail(tr("«\u00A0%1\u00A0» n'est pas une heure\u00A0: tapez par exemple 14:03:07 ou "
                       "14:03:07,250.")
                        .arg(text.trimmed()));
    const int rows = m_model->rowCount();
    if (rows == 0)
        return fail(tr("Le moniteur est vide."));
    const std::int64_t moment =
        momentOf(*time, m_model->wallTimeAt(0), m_model->wallTimeAt(rows - 1));
    const int row = m_model->rowAtOrAfterTime(moment);
    if (row >= rows) {
        selectRow(rows - 1);
        say(tr("Aucune ligne à cette heure ou après\u00A0: voici la dernière."));
        return true;
    }
    selectRow(row);
    say(row == 0 && m_model->wallTimeAt(0) > moment
            ? tr("Aucune ligne avant cette heure\u00A0: voici la première.")
            : tr("Première ligne à %1 ou après.").arg(wording::clockTime(moment)));
    return true;
}

void FrameMonitor::askTimeAndGo()
{
    const QModelIndex current = m_view->currentIndex();
    const QString shown = m_model->rowCount() == 0
                              ? QString()
                              : wording::clockTime(m_model->wallTimeAt(
                                    current.isValid() ? current.row() : m_model->rowCount() - 1));
    bool ok = false;
    const QString text = QInputDialog::getText(
        this, tr("Aller à l'heure"), tr("Heure (HH:MM:SS, ou HH:MM:SS,mmm)\u00A0:"),
        QLineEdit::Normal, shown, &ok);
    if (ok && !text.trimmed().isEmpty())
        goToTime(text);
    m_view->setFocus(Qt::OtherFocusReason);
}

QString FrameMonitor::saveFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void FrameMonitor::copySelection()
{
    QModelIndexList selected = m_view->selectionModel()->selectedRows();
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QStringList lines;
    for (const QModelIndex &index : selected)
        lines << m_model->rowCells(index.row()).join(u'\t');
    if (!lines.isEmpty())
        QGuiApplication::clipboard()->setText(lines.join(u'\n') + u'\n');
}

bool FrameMonitor::saveRows(const QString &path, QString *error) const
{
    const auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (m_model->rowCount() == 0)
        return fail(tr("Le moniteur est vide\u00A0: il n'y a rien à enregistrer."));
    QByteArray contents;
    const int rows = m_model->rowCount();
    if (path.endsWith(QStringLiteral(".pcapng"), Qt::CaseInsensitive)) {
        contents = pcapng::header(m_recorder);
        // A run of dropped bytes, kept by the recorder in several rows, is
        // one packet.
        for (int row = 0; row < rows;) {
            const std::uint64_t first = m_model->numberAt(row);
            int next = row + 1;
            while (next < rows && m_model->numberAt(next) == m_model->numberAt(next - 1) + 1 &&
                   pcapng::continuesRun(m_recorder, m_model->numberAt(next)))
                ++next;
            contents += pcapng::packet(m_recorder, first, m_model->numberAt(next - 1) + 1);
            row = next;
        }
    } else {
        contents = csv::header();
        for (int row = 0; row < rows; ++row)
            contents += csv::row(m_recorder, m_model->numberAt(row));
    }
    return files::save(path, contents, error);
}

void FrameMonitor::chooseFileAndSave()
{
    if (m_model->rowCount() == 0) {
        QMessageBox::information(this, Title,
                                 tr("Le moniteur est vide\u00A0: il n'y a rien à enregistrer."));
        return;
    }
    const QString path = chooseFile(this, tr("Enregistrer les trames"), QStringLiteral("trames"));
    if (path.isEmpty())
        return;
    QString error;
    if (!saveRows(path, &error))
        QMessageBox::warning(this, Title, wording::cannotSave(path, error));
}

bool FrameMonitor::startRecording(const QString &path, QString *error)
{
    // The rows on the screen first, and whatever came since.
    const std::optional<std::uint64_t> from =
        m_model->rowCount() > 0 ? std::optional(m_model->numberAt(0)) : std::nullopt;
    const bool started = m_log->start(path, error, from);
    showRecording();
    return started;
}

void FrameMonitor::stopRecording()
{
    m_log->stop();
    showRecording();
}

void FrameMonitor::toggleRecording()
{
    if (m_log->isRecording()) {
        stopRecording();
        return;
    }
    const QString path =
        chooseFile(this, tr("Enregistrer en continu"), QStringLiteral("trames-continu"));
    if (path.isEmpty())
        return;
    QString error;
    if (!startRecording(path, &error))
        QMessageBox::warning(this, Title, wording::cannotRecord(path, error));
}

void FrameMonitor::recordingFailed(const QString &reason, bool fileKept)
{
    const QString name = m_log->fileName();
    showRecording();
    m_recording->setText(tr("Enregistrement continu arrêté\u00A0: %1").arg(reason));
    m_recording->setToolTip(name);
    // Told without waiting for an answer: the panel goes on with the line.
    showWarning(this, wording::recordingStopped(name, reason, fileKept), {});
}

} // namespace orvix9
