// Figures for the machine this runs on, not verdicts: the real program runs its
// own event loop in this process, on a pseudo-terminal, while a thread plays
// the device on the master side with poll() and plain reads and writes.
//
//   orvix9_bench [--requests=N] [--burst=N] [--idle=SECONDS] [--line-rate=SECONDS]
//
// Defaults: 10000 timed requests, a burst of 100000 requests, 5 s per idle
// measure, 10 s per line-rate measure. Under a real display where there is
// one: QT_QPA_PLATFORM=xcb xvfb-run -a orvix9_bench

#include "app/application.h"
#include "protocol/frame.h"
#include "ui/look.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr orvix9::frame::Bytes Request =
    orvix9::frame::requestFrame(orvix9::frame::unitAddressFor(0));
// The answer of unit 0 with every box clear, as the panel starts.
constexpr orvix9::frame::Bytes Answer =
    orvix9::frame::outputFrame(orvix9::frame::unitAddressFor(0), false, 0);
// Sizes that keep cutting frames in different places.
constexpr std::array<std::size_t, 12> ChunkSizes{1, 2, 4, 5, 7, 11, 13, 17, 19, 23, 29, 31};
// Long enough that no answer the panel still owes can be on its way.
constexpr auto AnswerTimeout = 2s;

struct Options
{
    int requests = 10'000;
    int warmUp = 500;
    int burst = 100'000;
    int idleSeconds = 5;
    int lineRateSeconds = 10;
};

bool parseOptions(int argc, char *argv[], Options &options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&](std::string_view name, int &out) {
            if (!arg.starts_with(name))
                return false;
            out = std::atoi(arg.substr(name.size()).data());
            return true;
        };
        if (!value("--requests=", options.requests) && !value("--burst=", options.burst) &&
            !value("--idle=", options.idleSeconds) &&
            !value("--line-rate=", options.lineRateSeconds))
            return false;
    }
    return options.requests > 0 && options.burst > 0 && options.idleSeconds > 0 &&
           options.lineRateSeconds > 0;
}

// The device's end of the line. The slave is not held open here: the panel
// alone has it, as it would a real port.
class Master
{
public:
    Master()
    {
        termios raw{};
        cfmakeraw(&raw);
        int slave = -1;
        char name[256] = {};
        if (::openpty(&m_fd, &slave, name, &raw, nullptr) != 0) {
            m_fd = -1;
            return;
        }
        ::close(slave);
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
        m_path = name;
    }
    ~Master()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Master(const Master &) = delete;
    Master &operator=(const Master &) = delete;

    int fd() const { return m_fd; }
    const std::string &path() const { return m_path; }

private:
    int m_fd = -1;
    std::string m_path;
};

bool waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left.count()));
        if (n > 0)
            return (p.revents & events) != 0;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

bool writeAll(int fd, const std::uint8_t *data, std::size_t size, Clock::time_point deadline)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        } else if (!waitFor(fd, POLLOUT, deadline)) {
            return false;
        }
    }
    return true;
}

std::size_t readUpTo(int fd, std::uint8_t *out, std::size_t size, Clock::time_point deadline)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, out + got, size - got);
        if (n > 0)
            got += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
        else if (!waitFor(fd, POLLIN, deadline))
            break;
    }
    return got;
}

double cpuSeconds(const rusage &usage)
{
    auto seconds = [](const timeval &t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// ---------------------------------------------------------------------------

struct Latency
{
    std::vector<double> micros;
    int failures = 0;
};

// One request at a time: the next goes out only once the answer is in.
Latency measureLatency(int fd, int warmUp, int count)
{
    Latency result;
    result.micros.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < warmUp + count && result.failures < 10; ++i) {
        std::array<std::uint8_t, 3> got{};
        const auto start = Clock::now();
        const bool sent = writeAll(fd, Request.data(), Request.size(), start + AnswerTimeout);
        const std::size_t n =
            sent ? readUpTo(fd, got.data(), got.size(), start + AnswerTimeout) : 0;
        const auto end = Clock::now();
        if (n != got.size() || got != Answer) {
            ++result.failures;
            continue;
        }
        if (i >= warmUp)
            result.micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    std::sort(result.micros.begin(), result.micros.end());
    return result;
}

double percentile(const std::vector<double> &sorted, double p)
{
    if (sorted.empty())
        return NAN;
    const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

struct Burst
{
    long long expected = 0;
    long long answered = 0;
    long long wrong = 0;
    double seconds = 0;
    // How it ended short, if it did: the panel let go of the line, or went
    // quiet with answers still owed.
    bool hungUp = false;
    bool stalled = false;
    long long bytesWritten = 0;
    // At the stall: bytes the panel had not taken from the line.
    int untaken = -1;
};

// Bytes waiting on the panel's end of the line, -1 when that cannot be told.
int untakenBytes(const std::string &slavePath)
{
    const int fd = ::open(slavePath.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    int waiting = -1;
    if (fd >= 0 && ::ioctl(fd, FIONREAD, &waiting) != 0)
        waiting = -1;
    if (fd >= 0)
        ::close(fd);
    return waiting;
}

// Requests back to back, cut into odd-sized writes, while the answers are read
// as they come: the panel never waits on the device.
Burst measureBurst(int fd, const std::string &slavePath, int frames)
{
    // Enough whole requests that any chunk can start at any byte of a frame.
    std::array<std::uint8_t, 3 * 16> pattern{};
    for (std::size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = Request[i % 3];

    Burst result;
    result.expected = frames;
    const std::size_t total = static_cast<std::size_t>(frames) * 3;
    std::size_t written = 0;
    std::size_t chunk = 0;
    std::array<std::uint8_t, 3> answer{};
    std::size_t answerBytes = 0;
    std::array<std::uint8_t, 65536> buffer{};

    const auto start = Clock::now();
    auto lastAnswer = start;
    auto lastProgress = start;
    while (result.answered + result.wrong < result.expected) {
        pollfd p{fd, static_cast<short>(POLLIN | (written < total ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, 100) < 0 && errno != EINTR)
            break;
        const auto now = Clock::now();
        if (p.revents & POLLIN) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            for (ssize_t i = 0; i < n; ++i) {
                answer[answerBytes++] = buffer[static_cast<std::size_t>(i)];
                if (answerBytes == answer.size()) {
                    ++(answer == Answer ? result.answered : result.wrong);
                    answerBytes = 0;
                }
            }
            if (n > 0)
                lastAnswer = lastProgress = now;
        }
        if ((p.revents & POLLOUT) && written < total) {
            // Several writes per wake-up, each its own chunk, until the line is full.
            for (int k = 0; k < 64 && written < total; ++k) {
                const std::size_t size =
                    std::min(ChunkSizes[chunk % ChunkSizes.size()], total - written);
                const ssize_t n = ::write(fd, pattern.data() + written % 3, size);
                if (n <= 0)
                    break;
                written += static_cast<std::size_t>(n);
                lastProgress = now;
                if (static_cast<std::size_t>(n) == size)
                    ++chunk;
            }
        }
        if ((p.revents & (POLLHUP | POLLERR)) && !(p.revents & POLLIN)) {
            result.hungUp = true;
            break;
        }
        if (now - lastProgress > AnswerTimeout) {
            result.stalled = true;
            result.untaken = untakenBytes(slavePath);
            break;
        }
    }
    result.seconds = std::chrono::duration<double>(lastAnswer - start).count();
    result.bytesWritten = static_cast<long long>(written);
    return result;
}

// The share of one core the whole process takes while nobody speaks.
double measureIdle(int seconds)
{
    rusage before{};
    rusage after{};
    ::getrusage(RUSAGE_SELF, &before);
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    ::getrusage(RUSAGE_SELF, &after);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    return 100.0 * (cpuSeconds(after) - cpuSeconds(before)) / wall;
}

double threadCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct LineRate
{
    // The panel's share of a core: the whole process but this thread.
    double percent = NAN;
    long long frames = 0;
    // A request after the stream was answered: the panel kept up.
    bool keptUp = false;
};

// Unit 0's status frames as fast as 9600 baud carries them (10 bits a byte,
// 320 frames a second), each written whole when its time comes, its inputs
// changing on every frame or the same every time.
LineRate measureLineRate(int fd, int seconds, bool changing)
{
    constexpr auto Period = std::chrono::nanoseconds(1'000'000'000LL * 3 * 10 / 9600);
    LineRate result;
    rusage before{};
    rusage after{};
    ::getrusage(RUSAGE_SELF, &before);
    const double deviceBefore = threadCpuSeconds();
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    std::uint8_t mask = 0x05;
    for (auto next = start; next < end; next += Period) {
        std::this_thread::sleep_until(next);
        if (changing)
            ++mask;
        const orvix9::frame::Bytes status =
            orvix9::frame::statusFrame(orvix9::frame::unitAddressFor(0), mask);
        if (!writeAll(fd, status.data(), status.size(), next + AnswerTimeout))
            break;
        ++result.frames;
    }
    ::getrusage(RUSAGE_SELF, &after);
    const double device = threadCpuSeconds() - deviceBefore;
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    result.percent = 100.0 * (cpuSeconds(after) - cpuSeconds(before) - device) / wall;

    std::array<std::uint8_t, 3> got{};
    const auto asked = Clock::now();
    result.keptUp = writeAll(fd, Request.data(), Request.size(), asked + AnswerTimeout) &&
                    readUpTo(fd, got.data(), got.size(), asked + AnswerTimeout) == got.size() &&
                    got == Answer;
    return result;
}

// The yardstick for line rate: a bare poll() and read() loop on a
// pseudo-terminal of its own, fed the same way; the least any program that
// reads each frame as it comes can take on this machine.
double measureBarePollLoop(int seconds)
{
    Master line;
    const int slave = line.fd() >= 0 ? ::open(line.path().c_str(), O_RDWR | O_NOCTTY) : -1;
    if (slave < 0)
        return NAN;
    double percent = NAN;
    std::thread reader([&] {
        const double before = threadCpuSeconds();
        const auto start = Clock::now();
        std::array<std::uint8_t, 4096> buffer{};
        for (bool done = false; !done;) {
            pollfd p{slave, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0)
                break;
            const ssize_t n = ::read(slave, buffer.data(), buffer.size());
            done = n <= 0 || buffer[static_cast<std::size_t>(n) - 1] == 0xFF;
        }
        percent = 100.0 * (threadCpuSeconds() - before) /
                  std::chrono::duration<double>(Clock::now() - start).count();
    });
    constexpr auto Period = std::chrono::nanoseconds(1'000'000'000LL * 3 * 10 / 9600);
    const auto start = Clock::now();
    std::uint8_t mask = 0;
    for (auto next = start; next < start + std::chrono::seconds(seconds); next += Period) {
        std::this_thread::sleep_until(next);
        const orvix9::frame::Bytes status =
            orvix9::frame::statusFrame(orvix9::frame::unitAddressFor(0), ++mask);
        writeAll(line.fd(), status.data(), status.size(), next + AnswerTimeout);
    }
    const std::uint8_t end = 0xFF;
    writeAll(line.fd(), &end, 1, Clock::now() + AnswerTimeout);
    reader.join();
    ::close(slave);
    return percent;
}

struct Results
{
    double idleOpened = NAN;
    Latency latency;
    Burst burst;
    double idleAfter = NAN;
    LineRate lineRateChanging;
    LineRate lineRateUnchanged;
    double lineRateBare = NAN;
    // Before the burst: start-up, both windows shown, one request at a time.
    long peakBeforeBurstKiB = -1;
    long peakKiB = -1;
    long minimalPeakKiB = -1;
    // What the panel told the user during the run; nothing, when all went well.
    std::vector<std::string> messages;
};

// ---------------------------------------------------------------------------

std::string readFirstMatch(const char *file, std::string_view key)
{
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(key)) {
            const auto colon = line.find(':');
            return colon == std::string::npos
                       ? line
                       : line.substr(line.find_first_not_of(" \t", colon + 1));
        }
    }
    return "unknown";
}

std::string directoryOfSelf()
{
    std::array<char, 4096> path{};
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0)
        return ".";
    const std::string self(path.data(), static_cast<std::size_t>(n));
    return self.substr(0, self.rfind('/'));
}

// Peak resident size of this process's own memory, KiB. Unlike ru_maxrss it
// holds nothing of whoever started the process.
long ownPeakKiB()
{
    const std::string line = readFirstMatch("/proc/self/status", "VmHWM");
    return line == "unknown" ? -1 : std::atol(line.c_str());
}

// Runs the yardstick program and returns the peak resident size it reports,
// -1 when it could not be run.
long peakOfMinimalProgram()
{
    const std::string program = directoryOfSelf() + "/orvix9_bench_minimal";
    std::array<int, 2> pipe{};
    if (::pipe(pipe.data()) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe[0]);
    std::array<char *, 2> args{const_cast<char *>(program.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned =
        ::posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    std::string out;
    std::array<char, 256> buffer{};
    for (ssize_t n; spawned == 0 && (n = ::read(pipe[0], buffer.data(), buffer.size())) > 0;)
        out.append(buffer.data(), static_cast<std::size_t>(n));
    ::close(pipe[0]);
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1;
    return out.empty() ? -1 : std::atol(out.c_str());
}

QWidget *topLevel(const char *objectName)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String(objectName))
            return widget;
    }
    return nullptr;
}

void printRow(const char *measure, const std::string &figure, const std::string &target,
              const char *verdict)
{
    std::printf("| %-42s | %-22s | %-26s | %-6s |\n", measure, figure.c_str(), target.c_str(),
                verdict);
}

std::string format(const char *pattern, double value)
{
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), pattern, value);
    return text.data();
}

void printReport(const Results &r, const Options &options)
{
    utsname system{};
    ::uname(&system);
    std::printf(
        "\nMachine: %u logical processors, %s, kernel %s %s\n", std::thread::hardware_concurrency(),
        readFirstMatch("/proc/cpuinfo", "model name").c_str(), system.sysname, system.release);
    std::printf(
        "Qt %s, platform \"%s\"; %d timed requests (after %d warm-up), burst of %d requests\n\n",
        qVersion(), qPrintable(QGuiApplication::platformName()), options.requests, options.warmUp,
        options.burst);

    auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
    const double median = percentile(r.latency.micros, 0.50);
    const double p99 = percentile(r.latency.micros, 0.99);
    const double rate =
        r.burst.seconds > 0 ? static_cast<double>(r.burst.answered) / r.burst.seconds : 0;
    const long long lost = r.burst.expected - r.burst.answered;
    auto ratio = [&](long kib) {
        return r.minimalPeakKiB > 0 && kib > 0
                   ? static_cast<double>(kib) / static_cast<double>(r.minimalPeakKiB)
                   : NAN;
    };
    auto kib = [](long value) { return format("%.0f KiB", static_cast<double>(value)); };
    const std::string idle = "Idle, port open, " + std::to_string(options.idleSeconds) + " s";

    printRow("Measure", "Figure", "Target", "");
    std::printf("|%s|%s|%s|%s|\n", std::string(44, '-').c_str(), std::string(24, '-').c_str(),
                std::string(28, '-').c_str(), std::string(8, '-').c_str());
    printRow((idle + ", just opened").c_str(), format("%.3f %% of a core", r.idleOpened),
             "<= 0.5 % of a core", verdict(r.idleOpened <= 0.5));
    printRow((idle + ", after traffic").c_str(), format("%.3f %% of a core", r.idleAfter),
             "<= 0.5 % of a core", verdict(r.idleAfter <= 0.5));
    printRow("Request -> answer latency, median", format("%.1f us", median), "<= 100 us",
             verdict(r.latency.failures == 0 && median <= 100.0));
    printRow("Request -> answer latency, p99", format("%.1f us", p99), "-", "");
    printRow("Requests without a right answer", format("%.0f", r.latency.failures), "0",
             verdict(r.latency.failures == 0));
    printRow("Burst: requests answered per second", format("%.0f frames/s", rate),
             ">= 32000 frames/s", verdict(rate >= 32000.0));
    printRow("Burst: answers lost", format("%.0f", static_cast<double>(lost)), "0",
             verdict(lost == 0));
    printRow("Burst: answers garbled", format("%.0f", static_cast<double>(r.burst.wrong)), "0",
             verdict(r.burst.wrong == 0));
    printRow("Line rate, inputs changing every frame",
             format("%.2f %% of a core", r.lineRateChanging.percent), "<= 2 % of a core",
             verdict(r.lineRateChanging.keptUp && r.lineRateChanging.percent <= 2.0));
    printRow("Line rate, inputs unchanged",
             format("%.2f %% of a core", r.lineRateUnchanged.percent), "<= 0.5 % of a core",
             verdict(r.lineRateUnchanged.keptUp && r.lineRateUnchanged.percent <= 0.5));
    printRow("Line rate, bare poll() loop", format("%.2f %% of a core", r.lineRateBare),
             "(yardstick)", "");
    printRow("Peak memory, minimal Qt Widgets", kib(r.minimalPeakKiB), "(yardstick)", "");
    printRow("Peak memory, panel, before the burst", kib(r.peakBeforeBurstKiB),
             format("<= %.0f KiB (1.25 x)", 1.25 * static_cast<double>(r.minimalPeakKiB)),
             verdict(ratio(r.peakBeforeBurstKiB) <= 1.25));
    printRow("Peak memory, panel, whole run", kib(r.peakKiB),
             format("<= %.0f KiB (1.25 x)", 1.25 * static_cast<double>(r.minimalPeakKiB)),
             verdict(ratio(r.peakKiB) <= 1.25));
    printRow("  panel / minimal: before burst, whole run",
             format("%.2f x", ratio(r.peakBeforeBurstKiB)) + format(", %.2f x", ratio(r.peakKiB)),
             "", "");
    std::printf("\n");
    std::printf("Line rate: %lld and %lld status frames in %d s each%s.\n",
                r.lineRateChanging.frames, r.lineRateUnchanged.frames, options.lineRateSeconds,
                r.lineRateChanging.keptUp && r.lineRateUnchanged.keptUp
                    ? ", each followed by a request that was answered"
                    : "; the panel did NOT answer the request after one of them");
    if (r.burst.hungUp)
        std::printf("The burst ended early: the panel closed the port.\n");
    if (r.burst.stalled)
        std::printf(
            "The burst ended early: no answer for %lld s with answers still owed; %lld of %lld "
            "bytes written, %d waiting for the panel to read.\n",
            static_cast<long long>(AnswerTimeout.count()), r.burst.bytesWritten,
            r.burst.expected * 3, r.burst.untaken);
    for (const std::string &message : r.messages)
        std::printf("The panel said: %s\n", message.c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(
            stderr, "usage: %s [--requests=N] [--burst=N] [--idle=SECONDS] [--line-rate=SECONDS]\n",
            argv[0]);
        return 2;
    }
    // No display needed; a platform named by the caller is kept, and the
    // yardstick program inherits the same one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    Master master;
    if (master.fd() < 0) {
        std::fprintf(stderr, "no pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    for (int n = 1; n <= 8; ++n) {
        const std::string path =
            n == 1 ? master.path() : "/nonexistent/orvix9-bench-com" + std::to_string(n);
        qputenv(("ORVIX9_COM" + std::to_string(n)).c_str(), QByteArray::fromStdString(path));
    }

    // As the program's own main() does.
    orvix9::look::useStyle();
    QApplication app(argc, argv);
    orvix9::Application program;
    program.start();

    // The user's choice: COM 1, then Ok.
    QWidget *portWindow = topLevel("frmPort");
    auto *option =
        portWindow ? portWindow->findChild<QRadioButton *>(QStringLiteral("Option1")) : nullptr;
    auto *ok = portWindow ? portWindow->findChild<QPushButton *>(QStringLiteral("CmdOk")) : nullptr;
    if (!option || !ok || !option->isEnabled()) {
        std::fprintf(stderr, "COM 1 (%s) is not offered by the port window\n",
                     master.path().c_str());
        return 1;
    }
    option->click();
    ok->click();
    QWidget *mainWindow = topLevel("frmMain");
    if (!mainWindow || !mainWindow->isVisible()) {
        std::fprintf(stderr, "the control panel did not open on COM 1\n");
        return 1;
    }

    // The device starts talking once the panel's loop is running.
    std::promise<void> loopRunning;
    QMetaObject::invokeMethod(
        &app, [&] { loopRunning.set_value(); }, Qt::QueuedConnection);

    Results results;
    std::thread device([&] {
        // So that a profile tells the device's work from the panel's.
        ::pthread_setname_np(::pthread_self(), "device");
        loopRunning.get_future().wait();
        std::fprintf(stderr, "idle with the port just opened (%d s)...\n", options.idleSeconds);
        results.idleOpened = measureIdle(options.idleSeconds);
        std::fprintf(stderr, "latency, %d requests one at a time...\n", options.requests);
        results.latency = measureLatency(master.fd(), options.warmUp, options.requests);
        std::fprintf(stderr, "line rate, inputs changing (%d s)...\n", options.lineRateSeconds);
        results.lineRateChanging = measureLineRate(master.fd(), options.lineRateSeconds, true);
        std::fprintf(stderr, "line rate, inputs unchanged (%d s)...\n", options.lineRateSeconds);
        results.lineRateUnchanged = measureLineRate(master.fd(), options.lineRateSeconds, false);
        results.lineRateBare = measureBarePollLoop(options.lineRateSeconds);
        results.peakBeforeBurstKiB = ownPeakKiB();
        std::fprintf(stderr, "burst of %d requests...\n", options.burst);
        results.burst = measureBurst(master.fd(), master.path(), options.burst);
        std::fprintf(stderr, "idle after the traffic (%d s)...\n", options.idleSeconds);
        results.idleAfter = measureIdle(options.idleSeconds);
        // The user closes the panel, which ends the loop the way it always ends.
        QMetaObject::invokeMethod(mainWindow, "close", Qt::QueuedConnection);
    });
    const int exitCode = program.ReceiveLoop();
    device.join();

    // ru_maxrss, but never below what /proc says: the kernel settles its
    // resident counters in batches.
    rusage self{};
    ::getrusage(RUSAGE_SELF, &self);
    results.peakKiB = std::max(self.ru_maxrss, ownPeakKiB());
    results.minimalPeakKiB = peakOfMinimalProgram();
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(widget))
            results.messages.push_back(box->text().simplified().toStdString());
    }

    printReport(results, options);
    return exitCode;
}
