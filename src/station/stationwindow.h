#pragma once

#include "station/lane.h"

#include <QList>
#include <QMainWindow>

#include <memory>

class QLabel;

namespace orvix9::station {

class HistoryPanel;
class ResultsSender;

// At most as many lanes as the port window has ports.
inline constexpr int MaxLanes = test::ComPorts;

// Why these targets cannot be a station's lanes (too many, or one device
// twice), in French; empty when they can.
QString lanesProblem(const QList<test::Target> &targets);

// "Poste de test ORVIX 9": one lane per fixture, side by side, and the
// station's last runs. Closing it while units are under test asks first,
// then stops them and closes once their outputs are off.
//
// A main window, so that screen readers know it as the application's frame.
class StationWindow : public QMainWindow
{
    Q_OBJECT

public:
    StationWindow(StationRun run, const QList<test::Target> &targets, test::RunKeeper &keeper,
                  QWidget *parent = nullptr);
    ~StationWindow() override;

    const QList<Lane *> &lanes() const { return m_lanes; }
    HistoryPanel *history() const { return m_history; }

    // Stops every lane and closes once their outputs are off, without
    // asking: the operator said so, or the system is stopping the program.
    void stopAndClose();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void onRunEnded(const records::RunRecord &record, bool kept);
    int running() const;

    StationRun m_run;
    test::RunKeeper &m_keeper;
    QList<Lane *> m_lanes;
    HistoryPanel *m_history = nullptr;
    QLabel *m_notice = nullptr;
    std::unique_ptr<ResultsSender> m_sender;
    bool m_closing = false;
};

} // namespace orvix9::station
