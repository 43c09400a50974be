#pragma once

#include <QObject>

#include <csignal>
#include <initializer_list>

class QSocketNotifier;

namespace orvix9::sim {

// Turns the signals that end the simulator into an ordinary Qt signal, so that
// the ending runs in the event loop and not in a signal handler.
class SignalWatch : public QObject
{
    Q_OBJECT

public:
    explicit SignalWatch(std::initializer_list<int> numbers, QObject *parent = nullptr);
    ~SignalWatch() override;

signals:
    void caught(int number);

private:
    static void handle(int number);
    void readCaught();

    // The handler's only link to the loop: it writes the signal number here.
    static inline volatile std::sig_atomic_t s_writeEnd = -1;
    int m_readEnd = -1;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace orvix9::sim
