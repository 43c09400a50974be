#pragma once

#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;
class QTableView;

namespace orvix9 {

class TrafficLog;
class TrafficModel;
class TrafficRecorder;

// "Moniteur de trames": what went over the line, one row per frame, decoded,
// with counters. It shows what the recorder already holds as soon as it opens,
// and follows the line while it is on the screen; hidden, it costs nothing
// unless it records to a file.
class FrameMonitor : public QWidget
{
    Q_OBJECT

public:
    static const QString Title;

    explicit FrameMonitor(TrafficRecorder &recorder, QWidget *parent = nullptr);
    ~FrameMonitor() override;

    // Writes every row shown to a CSV file; false with the reason when
    // there is nothing to write or the file cannot be written, in which case
    // any file that was there is left as it was.
    bool saveRows(const QString &path, QString *error = nullptr) const;
    // "Enregistrer en continu": every entry from now on goes to the file;
    // false with the reason when it cannot be written.
    bool startRecording(const QString &path, QString *error = nullptr);
    void stopRecording();

signals:
    // The rows and the counters have caught up with the recorder.
    void caughtUp();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void watchRecorder();
    // One batch: the rows and the counters catch up with the recorder.
    void catchUp();
    // The buffer moved on by `rows` entries under a full table.
    void keepSelectionOnItsFrames(int rows);
    void showCounters();
    void showRecording();
    void togglePause();
    void copySelection();
    void chooseFileAndSave();
    void toggleRecording();
    void recordingFailed(const QString &reason, bool fileKept);

    TrafficRecorder &m_recorder;
    TrafficModel *m_model = nullptr;
    TrafficLog *m_log = nullptr;
    QTableView *m_view = nullptr;
    QPushButton *m_pause = nullptr;
    QPushButton *m_record = nullptr;
    QLabel *m_received = nullptr;
    QLabel *m_sent = nullptr;
    QLabel *m_dropped = nullptr;
    QLabel *m_lastReceived = nullptr;
    QLabel *m_recording = nullptr;
    // Rows arrive in batches, ten a second at most, however fast the frames.
    QTimer m_batch;
    // "Time since the last frame received" moves on even on a quiet line.
    QTimer m_clock;
    // The newest row was in view at the last batch (the user has not
    // scrolled up), so it is kept in view.
    bool m_followNewest = true;
};

} // namespace orvix9
