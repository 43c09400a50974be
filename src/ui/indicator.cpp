#include "ui/indicator.h"

#include <QPainter>
#include <QStyleOption>

namespace orvix9 {

void Indicator::paintEvent(QPaintEvent *event)
{
    // Only a one-line caption in the label's default layout takes the short
    // way; anything else is QLabel's own business, lines under or through
    // the text too (laid-out text places them a pixel off).
    const QFont &shown = font();
    const bool plain = !shown.underline() && !shown.strikeOut() && !shown.overline() &&
                       frameShape() == QFrame::NoFrame && margin() == 0 && indent() == -1 &&
                       alignment() == (Qt::AlignLeft | Qt::AlignVCenter) && !wordWrap() &&
                       textFormat() != Qt::RichText && !text().contains(u'&') &&
                       !text().contains(u'\n') && isEnabled() && pixmap().isNull() &&
                       layoutDirection() == Qt::LeftToRight;
    if (!plain) {
        QLabel::paintEvent(event);
        return;
    }
    if (m_laidOutText != text() || m_laidOutFont != shown) {
        m_laidOutText = text();
        m_laidOutFont = shown;
        m_caption.setText(m_laidOutText);
        m_caption.setTextFormat(Qt::PlainText);
        m_caption.prepare(QTransform(), m_laidOutFont);
    }
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    painter.setFont(m_laidOutFont);
    painter.setPen(QPen(option.palette.brush(foregroundRole()), painter.pen().widthF()));
    // Where QLabel puts a line in the middle of its height.
    const QRect area = contentsRect();
    const QFontMetricsF metrics(m_laidOutFont);
    const qreal height = metrics.ascent() + metrics.descent();
    painter.drawStaticText(QPointF(area.x(), area.y() + (area.height() - height) / 2), m_caption);
}

} // namespace orvix9
