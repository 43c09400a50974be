#include "ui/framemonitor.h"

#include "protocol/trafficrecorder.h"
#include "ui/trafficmodel.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace orvix9 {

namespace {

// Rows are drawn at most ten times a second: at line rate a batch is already
// more rows than the window shows, and each drawing of the table costs
// milliseconds of processor time.
constexpr int BatchIntervalMs = 100;
// Enough for "time since the last frame" to move smoothly on a quiet line.
constexpr int ClockIntervalMs = 250;

// RFC 4180: a field with a separator, a quote or a line break is quoted.
QString csvField(const QString &text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n'))
        return text;
    QString quoted = text;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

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
        const QRect text = option.rect.adjusted(Margin, 0, -Margin, 0);
        const auto alignment = index.data(Qt::TextAlignmentRole);
        painter->setPen(
            option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(
            text,
            alignment.isValid() ? alignment.value<Qt::Alignment>()
                                : Qt::AlignLeft | Qt::AlignVCenter,
            option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, text.width()));
    }

private:
    static constexpr int Margin = 4;
};

} // namespace

const QString FrameMonitor::Title = QStringLiteral("Moniteur de trames");

FrameMonitor::FrameMonitor(TrafficRecorder &recorder, QWidget *parent)
    : QWidget(parent, Qt::Window), m_recorder(recorder)
{
    setObjectName(QStringLiteral("frmMonitor"));
    setWindowTitle(Title);
    resize(720, 480);

    m_model = new TrafficModel(recorder, this);
    m_view = new QTableView(this);
    m_view->setObjectName(QStringLiteral("TableTrames"));
    m_view->setModel(m_model);
    m_view->setItemDelegate(new PlainTextDelegate(m_view));
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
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
    const int digit = m_view->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    m_view->setColumnWidth(TrafficModel::Time, digit * 12);
    m_view->setColumnWidth(TrafficModel::Direction, digit * 10);
    m_view->setColumnWidth(TrafficModel::Bytes, digit * 11);

    auto *copy = new QAction(tr("Copier"), m_view);
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copy, &QAction::triggered, this, &FrameMonitor::copySelection);
    m_view->addAction(copy);

    m_pause = new QPushButton(tr("Pause"), this);
    m_pause->setObjectName(QStringLiteral("CmdPause"));
    auto *clear = new QPushButton(tr("Effacer"), this);
    clear->setObjectName(QStringLiteral("CmdEffacer"));
    auto *copyButton = new QPushButton(tr("Copier"), this);
    copyButton->setObjectName(QStringLiteral("CmdCopier"));
    auto *save = new QPushButton(tr("Enregistrer en CSV…"), this);
    save->setObjectName(QStringLiteral("CmdEnregistrer"));
    connect(m_pause, &QPushButton::clicked, this, &FrameMonitor::togglePause);
    connect(clear, &QPushButton::clicked, m_model, &TrafficModel::clear);
    connect(copyButton, &QPushButton::clicked, this, &FrameMonitor::copySelection);
    connect(save, &QPushButton::clicked, this, &FrameMonitor::chooseFileAndSave);

    m_received = new QLabel(this);
    m_received->setObjectName(QStringLiteral("LabelRecues"));
    m_sent = new QLabel(this);
    m_sent->setObjectName(QStringLiteral("LabelEnvoyees"));
    m_dropped = new QLabel(this);
    m_dropped->setObjectName(QStringLiteral("LabelPerdus"));
    m_lastReceived = new QLabel(this);
    m_lastReceived->setObjectName(QStringLiteral("LabelDerniere"));

    auto *buttons = new QHBoxLayout;
    for (QPushButton *button : {m_pause, clear, copyButton, save})
        buttons->addWidget(button);
    buttons->addStretch();
    auto *counters = new QHBoxLayout;
    // Wide enough for any count, so that a new figure redraws its own label
    // and moves nothing else.
    const QFontMetrics metrics = fontMetrics();
    m_received->setMinimumWidth(metrics.horizontalAdvance(tr("Reçues\u00A0: 000 000 000")));
    m_sent->setMinimumWidth(metrics.horizontalAdvance(tr("Envoyées\u00A0: 000 000 000")));
    m_dropped->setMinimumWidth(metrics.horizontalAdvance(tr("Octets perdus\u00A0: 000 000 000")));
    m_lastReceived->setMinimumWidth(
        metrics.horizontalAdvance(tr("Dernière trame reçue\u00A0: il y a 000 000,0\u00A0s")));
    for (QLabel *label : {m_received, m_sent, m_dropped, m_lastReceived})
        counters->addWidget(label);
    counters->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addLayout(counters);
    layout->addWidget(m_view);

    QScrollBar *scroll = m_view->verticalScrollBar();
    // Only the user moves the bar away from the bottom: rows added below
    // leave the value where it was, and rangeChanged brings it back down.
    connect(scroll, &QScrollBar::valueChanged, this,
            [this, scroll](int value) { m_followNewest = value == scroll->maximum(); });
    connect(scroll, &QScrollBar::rangeChanged, this, [this] {
        if (m_followNewest)
            m_view->scrollToBottom();
    });

    m_batch.setSingleShot(true);
    m_batch.setInterval(BatchIntervalMs);
    connect(&m_batch, &QTimer::timeout, this, &FrameMonitor::catchUp);
    m_clock.setInterval(ClockIntervalMs);
    connect(&m_clock, &QTimer::timeout, this, &FrameMonitor::showCounters);
    showCounters();
}

FrameMonitor::~FrameMonitor() { m_recorder.notifyOnNext({}); }

void FrameMonitor::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    catchUp();
    showCounters();
    m_clock.start();
}

void FrameMonitor::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_batch.stop();
    m_clock.stop();
    m_recorder.notifyOnNext({});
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
    // The counters have their own clock: redrawn with every batch, they
    // would cost as much again as the rows.
    m_model->refresh();
    if (isVisible())
        watchRecorder();
}

void FrameMonitor::showCounters()
{
    const QLocale french(QLocale::French, QLocale::France);
    const TrafficRecorder::Counters &counters = m_recorder.counters();
    m_received->setText(tr("Reçues\u00A0: %1").arg(french.toString(counters.received)));
    m_sent->setText(tr("Envoyées\u00A0: %1").arg(french.toString(counters.sent)));
    m_dropped->setText(tr("Octets perdus\u00A0: %1").arg(french.toString(counters.droppedBytes)));
    if (counters.lastReceived) {
        const double seconds =
            static_cast<double>(m_recorder.elapsed() - *counters.lastReceived) / 1000.0;
        m_lastReceived->setText(
            tr("Dernière trame reçue\u00A0: il y a %1\u00A0s").arg(french.toString(seconds, 'f', 1)));
    } else {
        m_lastReceived->setText(tr("Dernière trame reçue\u00A0: aucune"));
    }
}

void FrameMonitor::togglePause()
{
    m_model->setPaused(!m_model->isPaused());
    m_pause->setText(m_model->isPaused() ? tr("Reprendre") : tr("Pause"));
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
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    QStringList header;
    for (int column = 0; column < TrafficModel::ColumnCount; ++column)
        header << csvField(m_model->headerData(column, Qt::Horizontal).toString());
    // A byte order mark, so that a spreadsheet reads the accents as UTF-8.
    file.write("\xEF\xBB\xBF");
    file.write(header.join(u',').toUtf8() + '\n');
    for (int row = 0; row < m_model->rowCount(); ++row) {
        QStringList cells = m_model->rowCells(row);
        for (QString &cell : cells)
            cell = csvField(cell);
        file.write(cells.join(u',').toUtf8() + '\n');
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

void FrameMonitor::chooseFileAndSave()
{
    const QString path =
        QFileDialog::getSaveFileName(this, tr("Enregistrer les trames"),
                                     QStringLiteral("trames.csv"), tr("Fichiers CSV (*.csv)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!saveRows(path, &error))
        QMessageBox::warning(this, Title,
                             tr("Impossible d'enregistrer «\u00A0%1\u00A0»\u00A0:\n%2").arg(path, error));
}

} // namespace orvix9
