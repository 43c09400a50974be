// Request-to-answer time through a local ser2net, raw TCP and RFC 2217,
// against the same device on a direct pseudo-terminal, in one run: the
// panel's own port (SerialPort) on one side, a thread answering each request
// at once on the other. Reports figures, and the answers that never came;
// never fails on them, and never waits for ever.

#include "support/ser2netserver.h"

#include "serial/serialport.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

using namespace orvix9;

namespace {

// The device: every 3 bytes that come on one of its terminals are answered
// there with 3 bytes, written as soon as the third is in. Each way to it has
// a terminal of its own: two device servers on one terminal would both read
// it while one of them is still letting go of it, and an answer read by the
// one nobody listens to is lost.
class Answerer
{
public:
    explicit Answerer(int terminals)
    {
        for (int i = 0; i < terminals; ++i) {
            int master = -1;
            int slave = -1;
            char name[256] = {};
            if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
                return;
            termios raw{};
            ::tcgetattr(slave, &raw);
            ::cfmakeraw(&raw);
            ::tcsetattr(slave, TCSANOW, &raw);
            // Kept open, so that the pair lives while the port closes and
            // opens.
            m_terminals.push_back({master, slave, QString::fromLocal8Bit(name), 0});
        }
        m_thread = std::thread([this] { run(); });
    }
    ~Answerer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (const Terminal &t : m_terminals) {
            ::close(t.master);
            ::close(t.slave);
        }
    }
    bool isValid() const { return m_thread.joinable(); }
    QString path(int terminal) const { return m_terminals[size_t(terminal)].path; }

private:
    struct Terminal
    {
        int master = -1;
        int slave = -1;
        QString path;
        int pending = 0;
    };

    void run()
    {
        std::vector<pollfd> fds;
        for (const Terminal &t : m_terminals)
            fds.push_back({t.master, POLLIN, 0});
        while (!m_stop) {
            if (::poll(fds.data(), nfds_t(fds.size()), 50) <= 0)
                continue;
            for (size_t i = 0; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                char buffer[256];
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n <= 0)
                    continue;
                Terminal &t = m_terminals[i];
                t.pending += int(n);
                while (t.pending >= 3) {
                    t.pending -= 3;
                    const char answer[3] = {0x02, 0x00, 0x69};
                    if (::write(t.master, answer, 3) != 3)
                        return;
                }
            }
        }
    }

    std::vector<Terminal> m_terminals;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

// An answer that has not come by then is lost: the benchmark counts it and
// goes on rather than wait for ever.
constexpr int AnswerTimeoutMs = 2000;

struct Measures
{
    // Microseconds for each request answered.
    std::vector<double> times;
    int lost = 0;
};

// `count` requests, one at a time.
Measures measure(SerialPort &port, int count)
{
    Measures measures;
    measures.times.reserve(size_t(count));
    QTimer giveUp;
    giveUp.setSingleShot(true);
    bool late = false;
    QObject::connect(&giveUp, &QTimer::timeout, [&late] { late = true; });
    for (int i = 0; i < count && port.isOpen(); ++i) {
        const auto start = std::chrono::steady_clock::now();
        for (const int b : {0x00, 0x00, 0x69})
            port.writeByte(std::uint8_t(b));
        port.flush();
        late = false;
        giveUp.start(AnswerTimeoutMs);
        qsizetype got = 0;
        while (got < 3 && port.isOpen() && !late) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            got += port.readAll().size();
        }
        giveUp.stop();
        const auto end = std::chrono::steady_clock::now();
        if (got < 3) {
            ++measures.lost;
            continue;
        }
        measures.times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        // An answer that came in pieces across a late one is not this one's.
        if (got > 3)
            ++measures.lost;
    }
    return measures;
}

double percentile(std::vector<double> sorted, double p)
{
    std::sort(sorted.begin(), sorted.end());
    const size_t index = std::min(sorted.size() - 1, size_t(p * double(sorted.size() - 1) + 0.5));
    return sorted[index];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int requests = 2000;
    int rounds = 4;
    for (const QString &argument : QCoreApplication::arguments().mid(1)) {
        if (argument.startsWith(QLatin1String("--requests=")))
            requests = argument.mid(11).toInt();
        else if (argument.startsWith(QLatin1String("--rounds=")))
            rounds = argument.mid(9).toInt();
    }
    if (Ser2netServer::executable().isEmpty()) {
        std::fprintf(stderr, "ser2net is not installed\n");
        return 2;
    }

    Answerer device(3);
    if (!device.isValid()) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 2;
    }
    Ser2netServer raw(device.path(1), Ser2netServer::Mode::Raw);
    Ser2netServer telnet(device.path(2), Ser2netServer::Mode::Rfc2217);
    if (!raw.start() || !telnet.start()) {
        std::fprintf(stderr, "ser2net did not start: %s%s\n", qPrintable(raw.error()),
                     qPrintable(telnet.error()));
        return 2;
    }
    struct Way
    {
        const char *name;
        QString path;
        std::vector<double> times;
        int lost = 0;
    };
    std::vector<Way> ways{{"direct pseudo-terminal", device.path(0), {}, 0},
                          {"ser2net, tcp://", raw.address(), {}, 0},
                          {"ser2net, rfc2217://", telnet.address(), {}, 0}};
    // In turn, round after round: a noisy moment of a shared machine spoils
    // a round of each rather than one way whole.
    for (int round = 0; round < rounds; ++round) {
        for (Way &way : ways) {
            SerialPort port;
            port.setDevicePath(way.path);
            if (port.open() != SerialPort::OpenResult::Opened) {
                std::fprintf(stderr, "%s: %s\n", way.name, qPrintable(port.errorString()));
                return 2;
            }
            way.lost += measure(port, 50).lost;
            const Measures measures = measure(port, requests / rounds);
            way.times.insert(way.times.end(), measures.times.begin(), measures.times.end());
            way.lost += measures.lost;
            port.close();
        }
    }

    std::printf("Request (3 bytes) to answer (3 bytes), %d requests each, one at a time, "
                "in %d rounds\n\n",
                requests / rounds * rounds, rounds);
    std::printf("| way | median | 90 %% | 99 %% | max | lost |\n|---|---|---|---|---|---|\n");
    for (const Way &way : ways) {
        if (way.times.empty()) {
            std::printf("| %s | - | - | - | - | %d |\n", way.name, way.lost);
            continue;
        }
        std::printf("| %s | %.0f µs | %.0f µs | %.0f µs | %.0f µs | %d |\n", way.name,
                    percentile(way.times, 0.5), percentile(way.times, 0.9),
                    percentile(way.times, 0.99), percentile(way.times, 1.0), way.lost);
    }
    return 0;
}
