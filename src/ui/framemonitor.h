#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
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

    // Writes every row shown to a CSV file, or a pcapng file for a name
    // ending in .pcapng; false with the reason when there is nothing to
    // write or the file cannot be written, in which case any file that was
    // there is left as it was.
    bool saveRows(const QString &path, QString *error = nullptr) const;
    // "Enregistrer en continu": the rows on the screen, then every entry
    // from now on, go to the file (CSV, or pcapng for a name ending in
    // .pcapng); false with the reason when it cannot be written.
    bool startRecording(const QString &path, QString *error = nullptr);
    void stopRecording();

    // Selects and shows the next (previous) anomaly from the current row;
    // false when there is none that way.
    bool goToAnomaly(bool forward);
    // Selects and shows the next (previous) row that matches the search
    // field's text; false when none does.
    bool findNext(bool forward);
    // Selects and shows the first row at or after a time of day as the
    // "Heure" column shows it ("14:03:07.250", "14:03"); false with the
    // reason when the text is no time or there is no row.
    bool goToTime(const QString &text, QString *error = nullptr);
    // The folder the save dialogs open in: the user's documents.
    static QString saveFolder();

signals:
    // The rows and the counters have caught up with the recorder.
    void caughtUp();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void watchLine(bool on);
    void watchRecorder();
    // One batch: the rows and the counters catch up with the recorder.
    void catchUp();
    // The buffer moved on by `rows` entries under a full table.
    void keepSelectionOnItsFrames(int rows);
    void showCounters();
    void showRecording();
    void togglePause();
    void showPaused();
    void resume();
    void stoppedAtAnomaly(int row);
    void filterChosen(int index);
    void undoClear();
    void askTimeAndGo();
    // Makes a row the current and only selected one, in view.
    void selectRow(int row);
    void say(const QString &text);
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
    QComboBox *m_filter = nullptr;
    QCheckBox *m_stopAtAnomaly = nullptr;
    QLineEdit *m_search = nullptr;
    // What the last search, jump or stop found, or why it found nothing.
    QLabel *m_found = nullptr;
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
    // The recorder's end at the last batch: how fast rows come.
    std::uint64_t m_batchEnd = 0;
    QElapsedTimer m_sinceBatch;
    // Between show and hide: the record comes at each screen refresh.
    bool m_watching = false;
};

} // namespace orvix9
