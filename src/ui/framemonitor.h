#pragma once

#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;
class QTableView;

namespace orvix9 {

class TrafficModel;
class TrafficRecorder;

// "Moniteur de trames": what went over the line, one row per frame, decoded,
// with counters. It shows what the recorder already holds as soon as it opens,
// and follows the line while it is on the screen; hidden, it costs nothing.
class FrameMonitor : public QWidget
{
    Q_OBJECT

public:
    static const QString Title;

    explicit FrameMonitor(TrafficRecorder &recorder, QWidget *parent = nullptr);
    ~FrameMonitor() override;

    // Writes every row shown to a CSV file; false with the reason when the
    // file cannot be written.
    bool saveRows(const QString &path, QString *error = nullptr) const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void watchRecorder();
    // One batch: the rows and the counters catch up with the recorder.
    void catchUp();
    void showCounters();
    void togglePause();
    void copySelection();
    void chooseFileAndSave();

    TrafficRecorder &m_recorder;
    TrafficModel *m_model = nullptr;
    QTableView *m_view = nullptr;
    QPushButton *m_pause = nullptr;
    QLabel *m_received = nullptr;
    QLabel *m_sent = nullptr;
    QLabel *m_dropped = nullptr;
    QLabel *m_lastReceived = nullptr;
    // Rows arrive in batches, ten a second at most, however fast the frames.
    QTimer m_batch;
    // "Time since the last frame received" moves on even on a quiet line.
    QTimer m_clock;
    // The newest row is kept in view until the user scrolls up.
    bool m_followNewest = true;
};

} // namespace orvix9
