#pragma once

#include <QLabel>
#include <QStaticText>

namespace orvix9 {

// An input's indicator: a label drawn exactly as QLabel draws it, whose
// caption is laid out once. Changing inputs repaint the indicators at the
// screen's pace, and a QLabel lays its text out again at every paint.
class Indicator : public QLabel
{
    Q_OBJECT

public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The caption as laid out, with what it was laid out for.
    QStaticText m_caption;
    QString m_laidOutText;
    QFont m_laidOutFont;
};

} // namespace orvix9
