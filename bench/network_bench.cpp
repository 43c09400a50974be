// Request-to-answer time through a local ser2net, raw TCP and RFC 2217,
// against the same device on a direct pseudo-terminal, in one run: the
// panel's own port (SerialPort) on one side, a thread answering each request
// at once on the other. Reports figures; never fails on them.

#include "support/ser2netserver.h"

#include "serial/serialport.h"

#include <QCoreApplication>
#include <QElapsedTimer>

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

// The device: every 3 bytes that come are answered with 3 bytes, written as
// soon as the third is in.
class Answerer
{
public:
    Answerer()
    {
        int slave = -1;
        char name[256] = {};
        if (::openpty(&m_master, &slave, name, nullptr, nullptr) != 0)
            return;
        termios raw{};
        ::tcgetattr(slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave, TCSANOW, &raw);
        m_path = QString::fromLocal8Bit(name);
        // Kept open, so that the pair lives while the port closes and opens.
        m_slave = slave;
        m_thread = std::thread([this] { run(); });
    }
    ~Answerer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_master);
        ::close(m_slave);
    }
    QString path() const { return m_path; }

private:
    void run()
    {
        int pending = 0;
        while (!m_stop) {
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0 || !(p.revents & POLLIN))
                continue;
            char buffer[256];
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            pending += int(n);
            while (pending >= 3) {
                pending -= 3;
                const char answer[3] = {0x02, 0x00, 0x69};
                if (::write(m_master, answer, 3) != 3)
                    return;
            }
        }
    }

    int m_master = -1;
    int m_slave = -1;
    QString m_path;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

// Microseconds for each of `count` requests, one at a time.
std::vector<double> measure(SerialPort &port, int count)
{
    std::vector<double> times;
    times.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const auto start = std::chrono::steady_clock::now();
        for (const int b : {0x00, 0x00, 0x69})
            port.writeByte(std::uint8_t(b));
        port.flush();
        qsizetype got = 0;
        while (got < 3 && port.isOpen()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            got += port.readAll().size();
        }
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    return times;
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

    Answerer device;
    Ser2netServer raw(device.path(), Ser2netServer::Mode::Raw);
    Ser2netServer telnet(device.path(), Ser2netServer::Mode::Rfc2217);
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
    };
    std::vector<Way> ways{{"direct pseudo-terminal", device.path(), {}},
                          {"ser2net, tcp://", raw.address(), {}},
                          {"ser2net, rfc2217://", telnet.address(), {}}};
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
            measure(port, 50);
            const std::vector<double> times = measure(port, requests / rounds);
            way.times.insert(way.times.end(), times.begin(), times.end());
            port.close();
        }
    }

    std::printf("Request (3 bytes) to answer (3 bytes), %d requests each, one at a time, "
                "in %d rounds\n\n",
                int(ways.front().times.size()), rounds);
    std::printf("| way | median | 90 %% | 99 %% | max |\n|---|---|---|---|---|\n");
    for (const Way &way : ways)
        std::printf("| %s | %.0f µs | %.0f µs | %.0f µs | %.0f µs |\n", way.name,
                    percentile(way.times, 0.5), percentile(way.times, 0.9),
                    percentile(way.times, 0.99), percentile(way.times, 1.0));
    return 0;
}
