#pragma once

#include <QObject>

#include <array>

#ifdef Q_OS_UNIX
#include <csignal>
#endif

class QSocketNotifier;

namespace orvix9 {

// Ctrl-C, SIGTERM (a logout, kill), SIGHUP (the terminal closed) and
// SIGQUIT (Ctrl-\, which would otherwise dump core) turned into an ordinary
// Qt signal, so that they end the program through its own
// shutdown, run from the event loop: the port closed and its lock released,
// which a process killed outright leaves behind. One at a time per process;
// on systems without these signals it never fires.
class StopSignals : public QObject
{
    Q_OBJECT

public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

    // Whether one of the signals came since this was made, even while no
    // event loop ran to deliver caught() (a long read before the loop starts).
    bool isCaught() const;

signals:
    void caught();

private:
    void readCaught();

#ifdef Q_OS_UNIX
    static void handle(int number);

    int m_readEnd = -1;
    QSocketNotifier *m_notifier = nullptr;
    // Put back on destruction: whoever had the signals before keeps them.
    std::array<struct sigaction, 4> m_previous{};
#endif
};

} // namespace orvix9
