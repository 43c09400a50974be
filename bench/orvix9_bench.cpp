// Figures for the machine this runs on, not verdicts: the real program runs its
// own event loop in this process, on a pseudo-terminal, while a thread plays
// the device on the master side with poll() and plain reads and writes.
//
//   orvix9_bench [--requests=N] [--burst=N] [--idle=SECONDS] [--line-rate=SECONDS]
//                [--rounds=N] [--no-pin]
//
// Defaults: 10000 timed requests, bursts of 100000 requests, 5 s per idle
// measure, 5 s per line-rate measure, 6 rounds of them. The line-rate measures
// run with every thread of the process on one processor (--no-pin leaves them
// free). It runs on Qt's offscreen platform unless QT_QPA_PLATFORM names
// another; the line-rate figures mean most where painting goes to a display as
// on a desktop, a virtual one will do:
//   QT_QPA_PLATFORM=xcb xvfb-run -a orvix9_bench

#include "benchline.h"
#include "protocol/frame.h"
#include "protocol/framereassembler.h"
#include "protocol/trafficrecorder.h"
#include "support/ports.h"
#include "support/program.h"
#include "ui/framemonitor.h"
#include "line/trafficlog.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <dirent.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace frame = orvix9::frame;

using benchline::Answer;
using benchline::AnswerTimeout;
using benchline::answered;
using benchline::cpuSeconds;
using benchline::format;
using benchline::FrameTime;
using benchline::procField;
using benchline::Request;
// Sizes that keep cutting frames in different places.
constexpr std::array<std::size_t, 12> ChunkSizes{1, 2, 4, 5, 7, 11, 13, 17, 19, 23, 29, 31};
// What the recorder behind the frame monitor holds at most; full after any burst.
constexpr double RecorderBoundKiB =
    static_cast<double>(orvix9::TrafficRecorder::DefaultCapacity * sizeof(orvix9::TrafficEntry)) /
    1024.0;

struct Options
{
    int requests = 10'000;
    int warmUp = 500;
    int burst = 100'000;
    int idleSeconds = 5;
    int lineRateSeconds = 5;
    int rounds = 6;
    bool pin = true;
};

bool parseOptions(int argc, char *argv[], Options &options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--no-pin") {
            options.pin = false;
            continue;
        }
        auto value = [&](std::string_view name, int &out) {
            if (!arg.starts_with(name))
                return false;
            out = std::atoi(arg.substr(name.size()).data());
            return true;
        };
        if (!value("--requests=", options.requests) && !value("--burst=", options.burst) &&
            !value("--idle=", options.idleSeconds) &&
            !value("--line-rate=", options.lineRateSeconds) && !value("--rounds=", options.rounds))
            return false;
    }
    return options.requests > 0 && options.burst > 0 && options.idleSeconds > 0 &&
           options.lineRateSeconds > 0 && options.rounds > 0;
}




// Peak resident size, KiB. VmHWM rather than ru_maxrss: ru_maxrss keeps the
// peak of whatever a process was forked from across exec, so the yardstick,
// started by this process, would report ours. VmHWM is each process's own, and
// the yardstick reports the same measure.
long peakKiB() { return std::atol(procField("/proc/self/status", "VmHWM").c_str()); }

long peakOfMinimalProgram()
{
    QProcess minimal;
    minimal.start(QCoreApplication::applicationDirPath() + "/orvix9_bench_minimal", {});
    bool read = false;
    const long kib = minimal.waitForFinished(30'000) && minimal.exitCode() == 0
                         ? minimal.readAllStandardOutput().trimmed().toLong(&read)
                         : -1;
    return read ? kib : -1;
}

// ---------------------------------------------------------------------------

// One request at a time, the next only once the answer is in; sorted
// microseconds, and how many went without a right answer.
std::vector<double> measureLatency(const LineEnd &line, int warmUp, int count, int &failures)
{
    std::vector<double> micros;
    for (int i = 0; i < warmUp + count && failures < 10; ++i) {
        const auto start = Clock::now();
        if (!answered(line, start))
            ++failures;
        else if (i >= warmUp)
            micros.push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    return micros;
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

    long long lost() const { return expected - answered; }
    double rate() const { return seconds > 0 ? static_cast<double>(answered) / seconds : 0; }
};

// Requests back to back, cut into odd-sized writes, while the answers are read
// as they come: the panel never waits on the device. Gives up after
// AnswerTimeout without progress.
Burst measureBurst(const LineEnd &line, int frames)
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
    const int fd = line.fd();
    while (result.answered + result.wrong < result.expected &&
           Clock::now() - lastProgress < AnswerTimeout) {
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
        if ((p.revents & (POLLHUP | POLLERR)) && !(p.revents & POLLIN))
            break;
    }
    result.seconds = std::chrono::duration<double>(lastAnswer - start).count();
    return result;
}

// Every thread of this process on one processor while it lives, then back on
// the processors they had. On a virtual machine, waking a thread that sleeps
// on another processor is charged to the woken thread, at several times the
// cost of reading a frame (a bare poll() loop at line rate: 0.2 - 0.6 % of a
// core on one processor, 0.8 - 21 % across two, on the machine in the
// README). That is the hypervisor's cost, not the reader's, and it swamps
// what the line-rate measures are after. Threads started meanwhile inherit
// the processor of the thread that starts them.
class OneProcessor
{
public:
    explicit OneProcessor(bool enabled)
    {
        if (!enabled || ::sched_getaffinity(0, sizeof m_before, &m_before) != 0)
            return;
        // The highest: interrupts tend to land on the first.
        for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
            if (CPU_ISSET(cpu, &m_before)) {
                CPU_ZERO(&m_one);
                CPU_SET(cpu, &m_one);
                m_cpu = cpu;
                break;
            }
        }
        if (m_cpu >= 0)
            setEveryThread(m_one);
    }
    ~OneProcessor()
    {
        if (m_cpu >= 0)
            setEveryThread(m_before);
    }
    OneProcessor(const OneProcessor &) = delete;
    OneProcessor &operator=(const OneProcessor &) = delete;

    int processor() const { return m_cpu; }

private:
    static void setEveryThread(const cpu_set_t &set)
    {
        DIR *tasks = ::opendir("/proc/self/task");
        if (!tasks)
            return;
        while (const dirent *entry = ::readdir(tasks)) {
            const int tid = std::atoi(entry->d_name);
            if (tid > 0)
                ::sched_setaffinity(tid, sizeof set, &set);
        }
        ::closedir(tasks);
    }

    cpu_set_t m_before{};
    cpu_set_t m_one{};
    int m_cpu = -1;
};

// The share of one core the whole process takes while nobody speaks.
double measureIdle(int secs)
{
    const double before = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(secs));
    const double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - before;
    return 100.0 * cpu / std::chrono::duration<double>(Clock::now() - start).count();
}

// Unit 0's status frames as fast as 9600 baud carries them, each written whole
// when its time comes, its inputs changing on every frame or the same every
// time.
void streamStatuses(const LineEnd &line, int secs, bool changing)
{
    std::uint8_t mask = 0x05;
    const auto start = Clock::now();
    for (auto next = start; next < start + std::chrono::seconds(secs); next += FrameTime) {
        std::this_thread::sleep_until(next);
        mask = static_cast<std::uint8_t>(mask + (changing ? 1 : 0));
        const frame::Bytes status = frame::statusFrame(frame::unitAddressFor(0), mask);
        if (!line.writeAll(status.data(), status.size(), next + AnswerTimeout))
            return;
    }
}

// The line-rate measures of every round, taken in turn (changing, unchanged,
// bare loop, then again), so that a noisy moment of a shared machine spoils
// one round of each rather than all of one.
struct Rounds
{
    std::vector<double> percents;

    double median() const { return percentile(sorted(), 0.5); }
    double lowest() const { return percents.empty() ? NAN : sorted().front(); }
    double highest() const { return percents.empty() ? NAN : sorted().back(); }

private:
    std::vector<double> sorted() const
    {
        std::vector<double> copy = percents;
        std::sort(copy.begin(), copy.end());
        return copy;
    }
};

struct LineRate
{
    // The panel's share of a core: the whole process but the device thread.
    double percent = NAN;
    // A request after the stream was answered: the panel kept up.
    bool keptUp = false;
};

LineRate measureLineRate(const LineEnd &line, int secs, bool changing)
{
    const double before = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double deviceBefore = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const auto start = Clock::now();
    streamStatuses(line, secs, changing);
    const double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - before -
                       (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - deviceBefore);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    return {100.0 * cpu / wall, answered(line, Clock::now())};
}

// A bare loop on a pseudo-terminal of its own: `loop` reads the panel's end
// on a thread of its own until the device's end goes away, while `drive`
// talks on the device's end. Neither runs when the panel's end will not open.
template<typename Loop, typename Drive> void onBareLine(Loop loop, Drive drive)
{
    PseudoTerminal line;
    const LineEnd panel = LineEnd::openTerminal(line.path());
    if (!panel.isOpen())
        return;
    std::thread reader([&] { loop(panel.fd()); });
    drive(line.end());
    line.closeMaster();
    reader.join();
}

// The yardstick for line rate: a bare poll() and read() loop on a
// pseudo-terminal of its own, fed the same way; the least any program that
// reads each frame as it comes can take on this machine.
double measureBarePollLoop(int secs)
{
    double percent = NAN;
    onBareLine(
        [&](int slave) {
            const double before = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            const auto start = Clock::now();
            std::array<std::uint8_t, 4096> buffer{};
            pollfd p{slave, POLLIN, 0};
            while (::poll(&p, 1, 1000) > 0 && ::read(slave, buffer.data(), buffer.size()) > 0) {
            }
            percent = 100.0 * (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - before) /
                      std::chrono::duration<double>(Clock::now() - start).count();
        },
        [&](const LineEnd &device) { streamStatuses(device, secs, true); });
    return percent;
}

// The yardstick for latency: a bare poll() and read() loop on a
// pseudo-terminal of its own that answers each request as soon as its third
// byte is in, measured as the panel is.
std::vector<double> measureBareLatency(int warmUp, int count, int &failures)
{
    std::vector<double> micros;
    onBareLine(
        [](int slave) {
            std::array<std::uint8_t, 4096> buffer{};
            std::size_t received = 0;
            pollfd p{slave, POLLIN, 0};
            while (::poll(&p, 1, 1000) > 0) {
                const ssize_t n = ::read(slave, buffer.data(), buffer.size());
                if (n <= 0)
                    return;
                for (received += static_cast<std::size_t>(n); received >= 3; received -= 3) {
                    if (::write(slave, Answer.data(), Answer.size()) != ssize_t(Answer.size()))
                        return;
                }
            }
        },
        [&](const LineEnd &device) { micros = measureLatency(device, warmUp, count, failures); });
    return micros;
}

// What recording costs with the monitor closed: the recorder alone, fed as the
// receiver and the outputs feed it, a received frame and its answer at a time.
double recordingNanosPerEntry()
{
    orvix9::TrafficRecorder recorder(orvix9::steadyClock);
    constexpr int Entries = 2'000'000;
    const auto start = Clock::now();
    for (int i = 0; i < Entries / 2; ++i) {
        recorder.frameReceived(Request);
        recorder.frameSent(Answer);
    }
    const double nanos = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    return recorder.counters().sent == Entries / 2 ? nanos / Entries : NAN;
}

// What recording to a file costs: each entry recorded, made a CSV row and
// written out, as "Enregistrer en continu" does, the recorder included.
double continuousRecordingNanosPerEntry()
{
    QTemporaryDir dir;
    orvix9::TrafficRecorder recorder(orvix9::steadyClock);
    orvix9::TrafficLog log(recorder);
    if (!dir.isValid() || !log.start(dir.filePath(QStringLiteral("continu.csv"))))
        return NAN;
    constexpr int Entries = 400'000;
    const auto start = Clock::now();
    for (int i = 0; i < Entries / 2; ++i) {
        recorder.frameReceived(Request);
        recorder.frameSent(Answer);
    }
    log.stop();
    const double nanos = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    return nanos / Entries;
}

// ---------------------------------------------------------------------------

struct Results
{
    double idlePortWindow = NAN;
    double idleOpened = NAN;
    double idleAfter = NAN;
    std::vector<double> latencyMicros;
    int latencyFailures = 0;
    std::vector<double> bareLatencyMicros;
    int bareLatencyFailures = 0;
    Burst burst;
    Rounds lineChanging;
    Rounds lineUnchanged;
    Rounds lineBare;
    // The processor the line-rate measures ran on; -1 when left free.
    int lineProcessor = -1;
    // Streams after which a request went unanswered: the panel fell behind.
    int lineUnanswered = 0;
    double recordingNanos = NAN;
    double continuousNanos = NAN;
    // The monitor open and recording to a file, at line rate.
    LineRate lineRecording;
    bool recordingStarted = false;
    bool monitorOpened = false;
    LineRate lineMonitorOpen;
    Burst burstMonitorOpen;
    // Longest the panel's event loop went without turning during that burst.
    double longestStallMs = NAN;
    long minimalPeakKiB = -1;
    // Start-up, both windows shown, one request at a time.
    long peakBeforeBurstKiB = -1;
    // The recorder full, the monitor never opened.
    long peakAfterBurstKiB = -1;
    long peakMonitorOpenKiB = -1;
    QString message;
};


// One line of the report: what was measured, its figure, the target it is
// held to ("-" for none, a yardstick's name) and, where there is a target,
// whether it was met.
struct Row
{
    std::string measure;
    std::string figure;
    std::string target;
    std::optional<bool> met;
    // Said in place of a verdict when the figure could not be taken.
    const char *notTaken = nullptr;
};

// Every figure and every target of the report, in the order printed.
std::vector<Row> reportRows(const Results &r, const Options &options)
{
    auto core = [](double percent) { return format("%.2f %% of a core", percent); };
    auto count = [](long long n) { return format("%.0f", static_cast<double>(n)); };
    auto kib = [](double value) { return format("%.0f KiB", value); };
    auto ratio = [&](long value) {
        return r.minimalPeakKiB > 0 && value > 0
                   ? static_cast<double>(value) / static_cast<double>(r.minimalPeakKiB)
                   : NAN;
    };
    // The median of the rounds, then the lowest and the highest.
    auto spread = [](const Rounds &rounds) {
        return format("%.2f %%", rounds.median()) + format(" (%.2f", rounds.lowest()) +
               format("-%.2f)", rounds.highest());
    };
    const double minimal = static_cast<double>(r.minimalPeakKiB);
    const double median = percentile(r.latencyMicros, 0.50);
    const double bareMedian = percentile(r.bareLatencyMicros, 0.50);
    const std::string idle = "Idle, " + std::to_string(options.idleSeconds) + " s, ";
    const double extra = r.lineMonitorOpen.percent - r.lineChanging.median();
    // A request and its answer at line rate: two entries every frame time.
    const double recordingPercent = r.recordingNanos * 2 * 320 / 1e7;
    const double continuousPercent = r.continuousNanos * 2 * 320 / 1e7;
    const double recordingExtra = r.lineRecording.percent - r.lineMonitorOpen.percent;
    const int streamsUnanswered = r.lineUnanswered + !r.lineMonitorOpen.keptUp;
    // The recorder fills as traffic comes, up to its bound, whether or not the
    // monitor is ever opened: both figures allow for that bound.
    const double memoryTarget = 1.25 * minimal + RecorderBoundKiB;
    const std::string memoryTargetText = format("<= %.0f KiB (1.25x + rec)", memoryTarget);
    const auto withinMemoryTarget = [&](long peak) {
        return r.minimalPeakKiB > 0 && static_cast<double>(peak) <= memoryTarget;
    };
    const std::string idleTarget = "<= 0.5 % of a core";

    return {
        {idle + "port window shown", format("%.3f %% of a core", r.idlePortWindow), idleTarget,
         r.idlePortWindow <= 0.5},
        {idle + "port open, just opened", format("%.3f %% of a core", r.idleOpened), idleTarget,
         r.idleOpened <= 0.5},
        {idle + "port open, after traffic", format("%.3f %% of a core", r.idleAfter), idleTarget,
         r.idleAfter <= 0.5},
        {"Request -> answer latency, median", format("%.1f us", median), "<= 100 us",
         r.latencyFailures == 0 && median <= 100.0},
        {"Request -> answer latency, p99",
         format("%.1f us", percentile(r.latencyMicros, 0.99)),
         "-",
         {}},
        {"Requests without a right answer", count(r.latencyFailures), "0", r.latencyFailures == 0},
        {"Latency, bare poll() loop, median",
         r.bareLatencyFailures == 0 ? format("%.1f us", bareMedian) : "failed",
         "(yardstick)",
         {}},
        // What the panel adds to the least any reader takes; bench/README.md
        // has the figure from before the receive path was reworked.
        {"  panel / bare loop, median", format("%.2f x", median / bareMedian), "-", {}},
        {"Burst: requests answered per second", format("%.0f frames/s", r.burst.rate()),
         ">= 32000 frames/s", r.burst.rate() >= 32000.0},
        {"Burst: answers lost", count(r.burst.lost()), "0", r.burst.lost() == 0},
        {"Burst: answers garbled", count(r.burst.wrong), "0", r.burst.wrong == 0},
        // Judged on the lowest round: a busy host only ever adds to a round,
        // so the lowest is the closest to the panel's own cost. The
        // yardstick's row tells how busy the host was.
        {"Line rate, inputs changing every frame", spread(r.lineChanging), "<= 2 % of a core",
         r.lineChanging.lowest() <= 2.0},
        {"Line rate, inputs unchanged", spread(r.lineUnchanged), "<= 0.5 % of a core",
         r.lineUnchanged.lowest() <= 0.5},
        {"Line rate, bare poll() loop", spread(r.lineBare), "(yardstick)", {}},
        {"Line rate: request after it unanswered", count(streamsUnanswered), "0",
         streamsUnanswered == 0},
        {"Peak memory, minimal Qt Widgets", kib(minimal), "(yardstick)", {}},
        {"Peak memory, panel, before the burst", kib(static_cast<double>(r.peakBeforeBurstKiB)),
         memoryTargetText, withinMemoryTarget(r.peakBeforeBurstKiB)},
        {"Peak memory, panel, after the burst", kib(static_cast<double>(r.peakAfterBurstKiB)),
         memoryTargetText, withinMemoryTarget(r.peakAfterBurstKiB)},
        {"  panel / minimal: before, after the burst",
         format("%.2f x", ratio(r.peakBeforeBurstKiB)) +
             format(", %.2f x", ratio(r.peakAfterBurstKiB)),
         "",
         {}},
        {"Frame monitor", "", "", {}},
        {"Recording, monitor closed, per entry", format("%.1f ns", r.recordingNanos), "-", {}},
        {"  at line rate (640 entries/s)", format("%.4f %% of a core", recordingPercent),
         "<= 0.05 % of a core", recordingPercent <= 0.05},
        {"Line rate, inputs changing, monitor open",
         core(r.lineMonitorOpen.percent),
         "-",
         {},
         r.monitorOpened ? nullptr : "NOT OPEN"},
        {"  open - closed", format("%+.2f %% of a core", extra), "<= 3 % of a core",
         r.monitorOpened && extra <= 3.0},
        {"Recording to a file, per entry", format("%.1f ns", r.continuousNanos), "-", {}},
        {"  at line rate (640 entries/s)", format("%.4f %% of a core", continuousPercent),
         "<= 0.5 % of a core", continuousPercent <= 0.5},
        {"Line rate, monitor open, recording",
         core(r.lineRecording.percent),
         "-",
         {},
         r.recordingStarted ? nullptr : "NOT ON"},
        {"  recording - open (one round)", format("%+.2f %% of a core", recordingExtra), "-", {}},
        {"Burst, monitor open: answers lost", count(r.burstMonitorOpen.lost()), "0",
         r.burstMonitorOpen.lost() == 0},
        {"Burst, monitor open: answers garbled", count(r.burstMonitorOpen.wrong), "0",
         r.burstMonitorOpen.wrong == 0},
        {"Burst, monitor open: answered per second",
         format("%.0f frames/s", r.burstMonitorOpen.rate()),
         "-",
         {}},
        {"Burst, monitor open: longest event stall", format("%.1f ms", r.longestStallMs),
         "<= 100 ms", r.longestStallMs <= 100.0},
        {"Peak memory, monitor open after a burst",
         kib(static_cast<double>(r.peakMonitorOpenKiB)),
         "-",
         {}},
        {"  monitor open / minimal", format("%.2f x", ratio(r.peakMonitorOpenKiB)), "", {}},
    };
}

void printReport(const Results &r, const Options &options)
{
    utsname system{};
    ::uname(&system);
    std::printf("\nMachine: %u logical processors, %s, kernel %s %s\n",
                std::thread::hardware_concurrency(),
                procField("/proc/cpuinfo", "model name").c_str(), system.sysname, system.release);
    std::printf("Qt %s, platform \"%s\"; %d timed requests (after %d warm-up), bursts of %d "
                "requests, %d s per line-rate measure, %d rounds (the median, then the lowest "
                "and the highest; the verdict on the lowest)\n",
                qVersion(), qPrintable(QGuiApplication::platformName()), options.requests,
                options.warmUp, options.burst, options.lineRateSeconds, options.rounds);
    if (r.lineProcessor >= 0)
        std::printf(
            "Line-rate measures with every thread on processor %d (--no-pin: left free)\n\n",
            r.lineProcessor);
    else
        std::printf("Line-rate measures with the threads free to move between processors\n\n");

    const auto print = [](const std::string &measure, const std::string &figure,
                          const std::string &target, const char *verdict) {
        std::printf("| %-42s | %-22s | %-26s | %-6s |\n", measure.c_str(), figure.c_str(),
                    target.c_str(), verdict);
    };
    print("Measure", "Figure", "Target", "");
    std::printf("|%s|%s|%s|%s|\n", std::string(44, '-').c_str(), std::string(24, '-').c_str(),
                std::string(28, '-').c_str(), std::string(8, '-').c_str());
    for (const Row &row : reportRows(r, options)) {
        const char *verdict = row.notTaken ? row.notTaken
                              : !row.met   ? ""
                              : *row.met   ? "met"
                                           : "MISSED";
        print(row.measure, row.figure, row.target, verdict);
    }
    if (!r.message.isEmpty())
        std::printf("\nThe panel said: %s\n", qPrintable(r.message.simplified()));
    std::fflush(stdout);
}

// How long the event loop goes without turning: a window that answers
// within a tenth of a second feels immediate. Started and stopped from any
// thread; it ticks in the panel's.
class StallWatch
{
public:
    StallWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const long long gap = m_sinceTick.isValid() ? m_sinceTick.nsecsElapsed() / 1000 : 0;
            m_sinceTick.restart();
            if (gap > m_longestMicros)
                m_longestMicros = gap;
        });
    }
    void start()
    {
        QMetaObject::invokeMethod(&m_timer, qOverload<>(&QTimer::start), Qt::QueuedConnection);
    }
    void stop() { QMetaObject::invokeMethod(&m_timer, &QTimer::stop, Qt::QueuedConnection); }
    void forget() { m_longestMicros = 0; }
    double longestMs() const { return static_cast<double>(m_longestMicros.load()) / 1000.0; }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    std::atomic<long long> m_longestMicros{0};
};

// The device's side of every measure after the port is open, in order, on
// its own thread while the panel runs its loop.
void playDevice(const LineEnd &line, const Options &options, QWidget *mainWindow, StallWatch &stalls,
                Results &results)
{
    // So that a profile tells the device's work from the panel's.
    ::pthread_setname_np(::pthread_self(), "device");
    const int secs = options.lineRateSeconds;
    std::fprintf(stderr, "idle with the port just opened, latency...\n");
    results.idleOpened = measureIdle(options.idleSeconds);
    results.latencyMicros =
        measureLatency(line, options.warmUp, options.requests, results.latencyFailures);
    results.bareLatencyMicros =
        measureBareLatency(options.warmUp, options.requests, results.bareLatencyFailures);
    results.peakBeforeBurstKiB = peakKiB();
    std::fprintf(stderr, "burst of %d requests, idle after it...\n", options.burst);
    results.burst = measureBurst(line, options.burst);
    results.idleAfter = measureIdle(options.idleSeconds);
    results.peakAfterBurstKiB = peakKiB();

    std::fprintf(stderr,
                 "line rate: inputs changing, unchanged, bare loop (%d s each, %d rounds)...\n",
                 secs, options.rounds);
    {
        const OneProcessor pinned(options.pin);
        results.lineProcessor = pinned.processor();
        for (int round = 0; round < options.rounds; ++round) {
            for (const bool changing : {true, false}) {
                const LineRate measured = measureLineRate(line, secs, changing);
                (changing ? results.lineChanging : results.lineUnchanged)
                    .percents.push_back(measured.percent);
                results.lineUnanswered += measured.keptUp ? 0 : 1;
            }
            results.lineBare.percents.push_back(measureBarePollLoop(secs));
        }
    }

    // The user opens the monitor from the panel's menu; it shows the full
    // recorder the burst left.
    std::promise<bool> opened;
    QMetaObject::invokeMethod(
        mainWindow,
        [&] {
            if (auto *action = gui::control<QAction>("frmMain", "ActionMoniteur"))
                action->trigger();
            const QWidget *monitor = gui::window("frmMonitor");
            opened.set_value(monitor && monitor->isVisible());
        },
        Qt::QueuedConnection);
    results.monitorOpened = opened.get_future().get();
    std::this_thread::sleep_for(1s);
    std::fprintf(stderr, "line rate and a burst with the monitor open...\n");
    {
        const OneProcessor pinned(options.pin);
        results.lineMonitorOpen = measureLineRate(line, secs, true);
    }
    // The same, recording every entry to a file.
    QTemporaryDir recordingDir;
    std::promise<bool> recording;
    QMetaObject::invokeMethod(
        mainWindow,
        [&] {
            auto *monitor = qobject_cast<orvix9::FrameMonitor *>(gui::window("frmMonitor"));
            recording.set_value(recordingDir.isValid() && monitor &&
                                monitor->startRecording(
                                    recordingDir.filePath(QStringLiteral("continu.csv"))));
        },
        Qt::QueuedConnection);
    results.recordingStarted = recording.get_future().get();
    {
        const OneProcessor pinned(options.pin);
        results.lineRecording = measureLineRate(line, secs, true);
    }
    std::promise<void> stopped;
    QMetaObject::invokeMethod(
        mainWindow,
        [&] {
            if (auto *monitor = qobject_cast<orvix9::FrameMonitor *>(gui::window("frmMonitor")))
                monitor->stopRecording();
            stopped.set_value();
        },
        Qt::QueuedConnection);
    stopped.get_future().get();
    stalls.start();
    std::this_thread::sleep_for(100ms);
    stalls.forget();
    results.burstMonitorOpen = measureBurst(line, options.burst);
    // The rows of the last frames, one refresh after them.
    std::this_thread::sleep_for(100ms);
    stalls.stop();
    results.longestStallMs = stalls.longestMs();
}

} // namespace

int main(int argc, char *argv[])
{
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s [--requests=N] [--burst=N] [--idle=SECONDS] "
                     "[--line-rate=SECONDS] [--rounds=N] [--no-pin]\n",
                     argv[0]);
        return 2;
    }
    // The yardstick program inherits the same platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    // COM 1 is a pseudo-terminal, COM 2 to COM 8 paths that do not exist.
    TestPorts ports{"p"};
    PseudoTerminal &device = ports.com(1);
    if (!device.isValid()) {
        std::fprintf(stderr, "no pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    // Started as main() starts it, style first.
    Program program;
    Results results;

    // The port window on the screen, nobody touching anything: it follows the
    // ports on the system's notices alone.
    std::fprintf(stderr, "idle with the port window shown (%d s)...\n", options.idleSeconds);
    {
        QEventLoop waiting;
        auto share = std::async(std::launch::async, [&] {
            const double measured = measureIdle(options.idleSeconds);
            QMetaObject::invokeMethod(&waiting, &QEventLoop::quit, Qt::QueuedConnection);
            return measured;
        });
        waiting.exec();
        results.idlePortWindow = share.get();
    }

    if (!Program::choosePort(1)) {
        std::fprintf(stderr, "the control panel did not open on COM 1 (%s)\n",
                     qPrintable(device.path()));
        return 1;
    }
    QWidget *mainWindow = Program::mainWindow();

    StallWatch stalls;
    // The device starts talking once the panel's loop is running.
    std::promise<void> loopRunning;
    QMetaObject::invokeMethod(
        &app, [&] { loopRunning.set_value(); }, Qt::QueuedConnection);

    std::thread deviceThread([&] {
        loopRunning.get_future().wait();
        playDevice(device.end(), options, mainWindow, stalls, results);
        // The user closes the panel, which ends the loop the way it always ends.
        QMetaObject::invokeMethod(mainWindow, "close", Qt::QueuedConnection);
    });
    const int exitCode = program.application().ReceiveLoop();
    deviceThread.join();

    results.peakMonitorOpenKiB = peakKiB();
    // Last, after every peak is read: each fills a recorder of its own beside
    // the panel's, and a peak stays a peak once reached.
    results.recordingNanos = recordingNanosPerEntry();
    results.continuousNanos = continuousRecordingNanosPerEntry();
    results.minimalPeakKiB = peakOfMinimalProgram();
    if (const QMessageBox *box = Program::portWindow() ? Program::message() : nullptr)
        results.message = box->text();
    printReport(results, options);
    return exitCode;
}
