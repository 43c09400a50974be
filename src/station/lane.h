#pragma once

#include "records/runrecord.h"
#include "testrun/sequence.h"
#include "testrun/target.h"
#include "wording/stationtexts.h"

#include <QGroupBox>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace orvix9::test {
class Runner;
class RunKeeper;
} // namespace orvix9::test

namespace orvix9::station {

// What every lane of a station runs, and under which names its runs are kept.
struct StationRun
{
    test::Sequence sequence;
    // The sequence file's bytes, whose hash each record carries.
    QByteArray sequenceFile;
    QString sequenceName;
    QString operatorName;
    QString station;
};

// One fixture of the station: its port, the serial number of the unit in it,
// the step under way and the verdict. Each lane runs its own runner on its
// own port, so that nothing one lane's device does reaches another lane.
class Lane : public QGroupBox
{
    Q_OBJECT

public:
    Lane(const StationRun &run, test::RunKeeper &keeper, int number, const test::Target &target,
         QWidget *parent = nullptr);
    ~Lane() override;

    const test::Target &target() const { return m_target; }
    bool isRunning() const { return m_runner != nullptr; }
    // The verdict of the last run; none before the first or while one runs.
    std::optional<stationtexts::Verdict> verdict() const { return m_verdict; }
    QLineEdit *serialField() const { return m_serial; }

    // The unit whose serial number is in the field, unless the number is
    // missing or one that the records refuse: then the lane says why.
    void start();
    // The step under way is not judged, the outputs go to the sequence's
    // final state, and the verdict is INTERROMPU.
    void stop();

signals:
    // A run is over and kept (or not, with `kept` false): its record, with
    // its attempt.
    void runEnded(const orvix9::records::RunRecord &record, bool kept);

private:
    void refuse(const QString &why);
    void onStepFinished(int index);
    void onFinished();
    void showStep(int index);
    void showVerdict(stationtexts::Verdict verdict, const QStringList &details);
    QStringList failuresInWords() const;

    const StationRun &m_run;
    test::RunKeeper &m_keeper;
    const test::Target m_target;
    QLineEdit *m_serial = nullptr;
    QPushButton *m_startButton = nullptr;
    QPushButton *m_stopButton = nullptr;
    QLabel *m_state = nullptr;
    QLabel *m_step = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_verdictLabel = nullptr;
    QLabel *m_details = nullptr;

    std::unique_ptr<test::Runner> m_runner;
    // The runner of the run just ended, let go once its signal has returned.
    std::unique_ptr<test::Runner> m_ended;
    records::RunRecord m_record;
    bool m_stopAsked = false;
    std::optional<stationtexts::Verdict> m_verdict;
};

} // namespace orvix9::station
