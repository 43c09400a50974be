#pragma once

#include "protocol/frame.h"
#include "protocol/panel.h"

#include <QElapsedTimer>
#include <QPalette>
#include <QTimer>
#include <QWidget>

#include <array>
#include <chrono>
#include <optional>

class QAction;
class QCheckBox;
class QLabel;
class QMenu;

namespace orvix9 {

class ActiveMarks;
class TrafficRecorder;

// "Programme de test de l'ORVIX 9", the control panel: the outputs to send on
// the left, the device's inputs on the right. It holds the controls of unit 0.
class MainWindow : public QWidget, public Panel
{
    Q_OBJECT

public:
    static const QString Title;

    explicit MainWindow(QWidget *parent = nullptr);

    bool HoldsUnit(int unit) const override;
    void SetInput(int unit, int k, bool active) override;
    bool IsChecked(CheckBox box, int unit) const override;

    // Indicators back to the default text colour: what they showed belongs
    // to a connection that is gone.
    void resetInputs();

    // The record of the line, whose times say how long ago the device was
    // last heard: for the indicators' tooltips and the view of the line. It
    // outlives the window.
    void watchLine(const TrafficRecorder &recorder);

    // No frame for this long, and the view of the line says the device does
    // not answer.
    static constexpr std::chrono::milliseconds SilentAfter{2000};

signals:
    // A check box of the unit was clicked and has taken its new state.
    void outputsChanged(int unit);
    // A box of the unit was ticked or cleared, by a click or by the program:
    // the answers to the device's requests carry it from now on.
    void boxesChanged(int unit);
    // The window's close box: the program ends.
    void closeRequested();
    // "Moniteur de trames", from the context menu or its shortcut.
    void monitorRequested();

protected:
    void closeEvent(QCloseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAction *m_openMonitor = nullptr;
    QAction *m_markActive = nullptr;
    QAction *m_showLine = nullptr;
    // The view of the line, under the frame; the window grows to hold it and
    // is back to its own size without it.
    QLabel *m_lineView = nullptr;
    QSize m_ownSize;
    QTimer m_lineTimer;
    const TrafficRecorder *m_recorder = nullptr;
    // On the recorder's clock: when the last status frame of unit 0 came.
    std::optional<std::int64_t> m_lastStatus;
    std::optional<std::int64_t> statusAge() const;
    void showLineView(bool on);
    void updateLineView();
    QMenu *m_menu = nullptr;
    ActiveMarks *m_marks = nullptr;
    QCheckBox *m_none = nullptr;
    std::array<QCheckBox *, frame::ChannelCount> m_players{};
    std::array<QLabel *, frame::ChannelCount> m_inputs{};
    // Colours go to the indicators at most once per screen refresh, and no
    // more often than every ShowPeriod, give or take ShowSlack.
    void showInputs();
    // Indicator k as m_shown says: its colour, its state in words for
    // assistive technology and, when asked for, its mark.
    void showInput(int k);
    void markInputs();

    // A device can repeat its status 320 times a second, and a person sees
    // at most one change per screen refresh: the state of the inputs is kept
    // at once, and the indicators take it at most once a period, only those
    // that change. Each look costs a round trip to the display; some thirty
    // looks a second are smooth to the eye and cost half of what following
    // every refresh of a 60 Hz screen costs.
    static constexpr std::chrono::milliseconds ShowPeriod{33};
    static constexpr std::chrono::milliseconds ShowSlack{4};
    enum class Shown { Default, Active, Inactive };
    std::array<Shown, frame::ChannelCount> m_state{};
    std::array<Shown, frame::ChannelCount> m_shown{};
    QPalette m_activeText;
    QPalette m_inactiveText;
    QElapsedTimer m_sinceShown;
    QTimer m_showLater;
};

} // namespace orvix9
