// What the panel costs on a streaming line, side by side in one run with two
// other readers of the same stream: CuteCom in its hex view, and a minimal C
// program that only poll()s, reads and answers. Each reader has a
// pseudo-terminal of its own; one thread of this benchmark writes the same
// frames to all three at the same instants.
//
//   orvix9_bench_cost [--line-rate=SECONDS] [--rounds=N] [--soak=SECONDS] [--pin]
//                     [--screenshot=FILE.xwd]
//
// CuteCom needs a display, and the panel then uses the same one:
//   QT_QPA_PLATFORM=xcb xvfb-run -a orvix9_bench_cost
// bench/README.md says how to read what it prints.

#include "benchline.h"
#include "protocol/frame.h"
#include "protocol/trafficrecorder.h"
#include "support/ports.h"
#include "support/program.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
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
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace frame = orvix9::frame;

// The C reader answers the request as the panel does.
using benchline::Answer;
using benchline::AnswerTimeout;
using benchline::format;
using benchline::FrameTime;
using benchline::procField;
using benchline::Request;
// A reader with more than a second of the line waiting for it is not keeping
// up: what it costs is then no figure of reading the line.
constexpr int MostWaiting = 960;

struct Options
{
    int measureSeconds = 10;
    int rounds = 5;
    int soakSeconds = 0;
    bool pin = false;
    std::string screenshot;
};

bool parseOptions(int argc, char *argv[], Options &options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--pin") {
            options.pin = true;
            continue;
        }
        if (arg.starts_with("--screenshot=")) {
            options.screenshot = arg.substr(std::strlen("--screenshot="));
            continue;
        }
        auto value = [&](std::string_view name, int &out) {
            if (!arg.starts_with(name))
                return false;
            out = std::atoi(arg.substr(name.size()).data());
            return true;
        };
        if (!value("--line-rate=", options.measureSeconds) && !value("--rounds=", options.rounds) &&
            !value("--soak=", options.soakSeconds))
            return false;
    }
    return options.measureSeconds > 0 && options.rounds > 0 && options.soakSeconds >= 0;
}



long statusKiB(std::string_view key) { return std::atol(procField("/proc/self/status", key).c_str()); }

// ---------------------------------------------------------------------------
// The other readers' lines and processes.

// A pseudo-terminal for a reader in another process. The benchmark holds the
// reader's end open too and never reads it: what waits there is what the
// reader has not taken yet.
class Terminal
{
public:
    Terminal()
    {
        int master = -1;
        std::array<char, 128> name{};
        if (::openpty(&master, &m_slave, name.data(), nullptr, nullptr) != 0)
            return;
        termios raw{};
        ::tcgetattr(m_slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(m_slave, TCSANOW, &raw);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        ::fcntl(master, F_SETFD, FD_CLOEXEC);
        ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
        m_master = LineEnd(master);
        m_path = name.data();
    }
    ~Terminal()
    {
        if (m_slave >= 0)
            ::close(m_slave);
    }
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    bool isValid() const { return m_master.isOpen() && m_slave >= 0; }
    const std::string &path() const { return m_path; }
    const LineEnd &device() const { return m_master; }
    // Bytes written on the device's side that the reader has not read yet.
    int waiting() const
    {
        int n = 0;
        return ::ioctl(m_slave, FIONREAD, &n) == 0 ? n : -1;
    }

private:
    LineEnd m_master;
    int m_slave = -1;
    std::string m_path;
};

// A program of its own, started with `variables` added to this process's
// environment; -1 if it would not start.
pid_t spawn(const std::vector<std::string> &arguments, const std::vector<std::string> &variables = {},
            bool quiet = false)
{
    std::vector<char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> environment = variables;
    for (char **v = environ; *v; ++v) {
        const std::string_view name = std::string_view(*v).substr(0, std::string_view(*v).find('='));
        if (std::none_of(variables.begin(), variables.end(), [&](const std::string &mine) {
                return std::string_view(mine).substr(0, mine.find('=')) == name;
            }))
            environment.emplace_back(*v);
    }
    std::vector<char *> envp;
    for (std::string &variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (quiet) {
        ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    ::posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// A short helper program to its end: whether it succeeded.
bool run(const std::vector<std::string> &arguments, const std::vector<std::string> &variables = {})
{
    const pid_t pid = spawn(arguments, variables, true);
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// Whether process `pid` holds `path` open.
bool holds(pid_t pid, const std::string &path)
{
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR *dir = ::opendir(fds.c_str());
    if (!dir)
        return false;
    bool found = false;
    while (const dirent *entry = ::readdir(dir)) {
        std::array<char, 256> target{};
        const std::string link = fds + "/" + entry->d_name;
        const ssize_t n = ::readlink(link.c_str(), target.data(), target.size() - 1);
        if (n > 0 && path == std::string_view(target.data(), static_cast<std::size_t>(n)))
            found = true;
    }
    ::closedir(dir);
    return found;
}

bool waitUntil(auto done, std::chrono::milliseconds limit)
{
    for (const auto end = Clock::now() + limit; Clock::now() < end;) {
        if (done())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return done();
}

// A reader in a process of its own, ended by its own id when done with.
class Reader
{
public:
    Reader() = default;
    ~Reader() { stop(); }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    void start(const std::vector<std::string> &arguments, const std::vector<std::string> &variables)
    {
        m_pid = spawn(arguments, variables, true);
        if (m_pid > 0)
            ::clock_getcpuclockid(m_pid, &m_clock);
    }
    void stop()
    {
        if (m_pid <= 0)
            return;
        // Not once it has been waited for: its number may be another's now.
        if (!m_ended)
            ::kill(m_pid, SIGTERM);
        int status = 0;
        if (!m_ended)
            ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
    pid_t pid() const { return m_pid; }
    bool isRunning() const
    {
        int status = 0;
        if (m_pid > 0 && !m_ended && ::waitpid(m_pid, &status, WNOHANG) == m_pid)
            m_ended = true;
        return m_pid > 0 && !m_ended;
    }
    // The whole process's processor time, every thread's, ended ones
    // included, to the nanosecond: the same count as the panel's own clock.
    double cpuSeconds() const { return m_pid > 0 ? benchline::cpuSeconds(m_clock) : NAN; }

private:
    pid_t m_pid = -1;
    mutable bool m_ended = false;
    clockid_t m_clock = CLOCK_MONOTONIC;
};

// CuteCom on its own pseudo-terminal, on this display: its session names the
// line, 9600 8N1, and no reconnecting; Alt+X turns its hex view on and Alt+O
// opens the line. On a pseudo-terminal it shows a box "Inappropriate ioctl
// for device" and keeps reading behind it; its OK would close the line, so
// the box stays up.
bool startCuteCom(Reader &cutecom, const Terminal &line, const QTemporaryDir &home)
{
    const QString configDir = home.filePath(QStringLiteral(".config/CuteCom"));
    const QString runtimeDir = home.filePath(QStringLiteral("runtime"));
    if (!QDir().mkpath(configDir) || !QDir().mkpath(runtimeDir))
        return false;
    QFile::setPermissions(runtimeDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    std::ofstream config((configDir + QStringLiteral("/CuteCom5.conf")).toStdString());
    config << "[sessions]\n"
              "1\\BaudRate=9600\n"
              "1\\DataBits=8\n"
              "1\\Device="
           << line.path()
           << "\n"
              "1\\FlowControl=0\n"
              "1\\OpenMode=3\n"
              "1\\Parity=0\n"
              "1\\StopBits=1\n"
              "1\\autoReconnect=false\n"
              "1\\name=Default\n"
              "1\\showCtrlCharacters=false\n"
              "1\\showTimestamp=false\n"
              "size=1\n";
    config.close();
    if (!config)
        return false;
    const std::vector<std::string> variables{
        "HOME=" + home.path().toStdString(),
        "XDG_CONFIG_HOME=" + home.filePath(QStringLiteral(".config")).toStdString(),
        "XDG_RUNTIME_DIR=" + runtimeDir.toStdString(),
        "QT_QPA_PLATFORM=xcb",
    };
    cutecom.start({"cutecom"}, variables);
    if (cutecom.pid() <= 0)
        return false;
    // Its window up, then the keys to it alone.
    const std::string window = "CuteCom - Default";
    const auto found = [&] { return run({"xdotool", "search", "--name", window}); };
    if (!waitUntil(found, 30s))
        return false;
    if (!run({"xdotool", "search", "--name", window, "windowfocus", "--sync", "%1", "key", "alt+x"}))
        return false;
    std::this_thread::sleep_for(300ms);
    if (!run({"xdotool", "search", "--name", window, "windowfocus", "--sync", "%1", "key", "alt+o"}))
        return false;
    // Its box about the line's settings comes up once the line is open; a
    // CuteCom that let the line go again would not hold it a moment later.
    if (!waitUntil([&] { return holds(cutecom.pid(), line.path()); }, 10s))
        return false;
    std::this_thread::sleep_for(1s);
    return holds(cutecom.pid(), line.path());
}

// Every thread of every process given on the highest processor this one may
// use, or nothing.
int pinTogether(const std::vector<pid_t> &processes)
{
    cpu_set_t allowed{};
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return -1;
    int cpu = CPU_SETSIZE - 1;
    while (cpu >= 0 && !CPU_ISSET(cpu, &allowed))
        --cpu;
    if (cpu < 0)
        return -1;
    cpu_set_t one{};
    CPU_SET(cpu, &one);
    for (const pid_t pid : processes) {
        const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
        DIR *dir = ::opendir(tasks.c_str());
        if (!dir)
            continue;
        while (const dirent *entry = ::readdir(dir)) {
            if (const int tid = std::atoi(entry->d_name); tid > 0)
                ::sched_setaffinity(tid, sizeof one, &one);
        }
        ::closedir(dir);
    }
    return cpu;
}

// ---------------------------------------------------------------------------
// The stream and what each reader takes of it.

// Whatever is on the device's side of a line, gone.
void drain(const LineEnd &line)
{
    std::array<std::uint8_t, 4096> buffer{};
    while (::read(line.fd(), buffer.data(), buffer.size()) > 0) {
    }
}

// One request, and whether the right answer came back in time.
bool answered(const LineEnd &line)
{
    drain(line);
    return benchline::answered(line, Clock::now());
}

// The share of a core each reader took over one stream.
struct Shares
{
    double panel = NAN;
    double cutecom = NAN;
    double minimal = NAN;
};

// What the others had not read yet, at the worst moment of a stream.
struct Backlog
{
    int cutecom = 0;
    int minimal = 0;
    // Bytes a full line would not take.
    long long refused = 0;
};

// The three lines, and the two readers that are processes of their own.
struct Lines
{
    const LineEnd &panel;
    const Terminal &cutecom;
    const Terminal &minimal;
    const Reader &cutecomProcess;
    const Reader &minimalProcess;
};

// Unit 0's status frames at 9600 baud, each written whole to every line when
// its time comes, the order of the lines turning from frame to frame. The
// panel's share is the whole process's processor time but this thread's, the
// only one of the benchmark's that runs meanwhile; the others' their whole
// processes'.
Shares stream(const Lines &lines, int secs, bool changing, Backlog &backlog, bool panelOnly = false)
{
    std::array<const LineEnd *, 3> ends{&lines.panel, &lines.cutecom.device(), &lines.minimal.device()};
    const std::size_t count = panelOnly ? 1 : ends.size();
    std::uint8_t mask = 0x05;

    const double processBefore = benchline::cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double ownBefore = benchline::cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double cutecomBefore = lines.cutecomProcess.cpuSeconds();
    const double minimalBefore = lines.minimalProcess.cpuSeconds();
    const auto start = Clock::now();
    std::size_t turn = 0;
    for (auto next = start; next < start + std::chrono::seconds(secs); next += FrameTime) {
        std::this_thread::sleep_until(next);
        if (!panelOnly) {
            // Before the next frame: what each left of the last ones.
            backlog.cutecom = std::max(backlog.cutecom, lines.cutecom.waiting());
            backlog.minimal = std::max(backlog.minimal, lines.minimal.waiting());
        }
        mask = static_cast<std::uint8_t>(mask + (changing ? 1 : 0));
        const frame::Bytes status = frame::statusFrame(frame::unitAddressFor(0), mask);
        for (std::size_t i = 0; i < count; ++i) {
            const LineEnd *end = ends[(turn + i) % count];
            if (end == &lines.panel) {
                // The panel always keeps up; a request after the stream says so.
                end->writeAll(status.data(), status.size(), next + AnswerTimeout);
                continue;
            }
            // A reader that stops reading must not hold up the others.
            const ssize_t n = ::write(end->fd(), status.data(), status.size());
            backlog.refused += static_cast<long long>(status.size()) - std::max<ssize_t>(n, 0);
        }
        ++turn;
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    Shares shares;
    shares.panel = 100.0 *
                   (benchline::cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processBefore -
                    (benchline::cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - ownBefore)) /
                   wall;
    shares.cutecom = 100.0 * (lines.cutecomProcess.cpuSeconds() - cutecomBefore) / wall;
    shares.minimal = 100.0 * (lines.minimalProcess.cpuSeconds() - minimalBefore) / wall;
    return shares;
}

// The measures of every round, taken in turn.
struct Rounds
{
    std::vector<double> values;

    std::vector<double> sorted() const
    {
        std::vector<double> copy = values;
        std::sort(copy.begin(), copy.end());
        return copy;
    }
    double median() const
    {
        const std::vector<double> s = sorted();
        if (s.empty())
            return NAN;
        return s.size() % 2 ? s[s.size() / 2] : (s[s.size() / 2 - 1] + s[s.size() / 2]) / 2;
    }
    double lowest() const { return values.empty() ? NAN : sorted().front(); }
    double highest() const { return values.empty() ? NAN : sorted().back(); }
};

struct Results
{
    // A: inputs changing on every frame, the panel's frame monitor open.
    Rounds panelA, cutecomA, minimalA, ratioA;
    // B: inputs unchanged, the monitor closed.
    Rounds panelB, cutecomB, minimalB, ratioB;
    Backlog backlog;
    int requests = 0;
    int panelAnswered = 0;
    int minimalAnswered = 0;
    bool monitorShown = true;
    int processor = -1;
    // Soak: the panel's resident size and peak, before and after.
    long rssBefore = -1, rssAfter = -1, peakBefore = -1, peakAfter = -1;
    std::vector<long> rssEachMinute;
    bool soakAnswered = false;
    // Why the figures are not given, if they are not.
    std::string refusal;
};

// The panel's frame monitor opened through its menu, or closed, on the
// panel's thread; whether it is then shown as asked.
bool showMonitor(QWidget *mainWindow, bool open)
{
    std::promise<bool> done;
    QMetaObject::invokeMethod(
        mainWindow,
        [&] {
            if (open) {
                if (auto *action = gui::control<QAction>("frmMain", "ActionMoniteur"))
                    action->trigger();
            } else if (QWidget *monitor = gui::window("frmMonitor")) {
                monitor->close();
            }
            QWidget *monitor = gui::window("frmMonitor");
            // Beside CuteCom's window rather than over it, where the screen
            // has room: both paint all they show.
            if (open && monitor && monitor->screen() &&
                monitor->screen()->geometry().width() >= 1200 &&
                monitor->screen()->geometry().height() >= 1000) {
                monitor->move(700, 0);
                mainWindow->move(0, 700);
            }
            done.set_value(open ? monitor && monitor->isVisible()
                                : !monitor || !monitor->isVisible());
        },
        Qt::QueuedConnection);
    return done.get_future().get();
}

// Every measure, in order, on the benchmark's own thread while the panel runs
// its loop on the main one.
void measure(const Lines &lines, const Options &options, QWidget *mainWindow, Results &results)
{
    ::pthread_setname_np(::pthread_self(), "feeder");
    const int secs = options.measureSeconds;
    const auto afterStream = [&] {
        ++results.requests;
        results.panelAnswered += answered(lines.panel) ? 1 : 0;
        results.minimalAnswered += answered(lines.minimal.device()) ? 1 : 0;
        // What is left on the others' lines must go within a second.
        waitUntil([&] { return lines.cutecom.waiting() == 0 && lines.minimal.waiting() == 0; }, 1s);
        results.backlog.cutecom = std::max(results.backlog.cutecom, lines.cutecom.waiting());
        results.backlog.minimal = std::max(results.backlog.minimal, lines.minimal.waiting());
    };
    const auto stillReading = [&] {
        if (!lines.cutecomProcess.isRunning() ||
            !holds(lines.cutecomProcess.pid(), lines.cutecom.path()))
            results.refusal = "CuteCom no longer has its line open";
        else if (!lines.minimalProcess.isRunning())
            results.refusal = "the C reader has ended";
        else if (results.backlog.cutecom > MostWaiting || results.backlog.refused > 0)
            results.refusal = "CuteCom did not keep up with the line (" +
                              std::to_string(results.backlog.cutecom) + " bytes waiting)";
        else if (results.backlog.minimal > MostWaiting)
            results.refusal = "the C reader did not keep up with the line";
        return results.refusal.empty();
    };

    for (int round = 0; round < options.rounds && stillReading(); ++round) {
        std::fprintf(stderr, "round %d of %d: A, monitor open, inputs changing (%d s)...\n",
                     round + 1, options.rounds, secs);
        results.monitorShown = showMonitor(mainWindow, true) && results.monitorShown;
        // Its first rows painted, as a user would have it.
        std::this_thread::sleep_for(1s);
        const Shares a = stream(lines, secs, true, results.backlog);
        afterStream();
        if (round == 0 && !options.screenshot.empty())
            run({"xwd", "-root", "-silent", "-out", options.screenshot});
        results.monitorShown = showMonitor(mainWindow, false) && results.monitorShown;
        std::this_thread::sleep_for(1s);
        std::fprintf(stderr, "round %d of %d: B, monitor closed, inputs unchanged (%d s)...\n",
                     round + 1, options.rounds, secs);
        const Shares b = stream(lines, secs, false, results.backlog);
        afterStream();

        results.panelA.values.push_back(a.panel);
        results.cutecomA.values.push_back(a.cutecom);
        results.minimalA.values.push_back(a.minimal);
        results.ratioA.values.push_back(a.panel / a.cutecom);
        results.panelB.values.push_back(b.panel);
        results.cutecomB.values.push_back(b.cutecom);
        results.minimalB.values.push_back(b.minimal);
        results.ratioB.values.push_back(b.panel / b.minimal);
    }
    if (!stillReading())
        return;

    if (options.soakSeconds > 0) {
        std::fprintf(stderr, "the panel alone for %d s, monitor open, inputs changing...\n",
                     options.soakSeconds);
        showMonitor(mainWindow, true);
        std::this_thread::sleep_for(1s);
        results.rssBefore = statusKiB("VmRSS");
        results.peakBefore = statusKiB("VmHWM");
        Backlog ignored;
        // A minute at a time, so that the resident size tells growing from
        // filling up to a bound.
        for (int done = 0; done < options.soakSeconds; done += 60) {
            stream(lines, std::min(60, options.soakSeconds - done), true, ignored, true);
            results.rssEachMinute.push_back(statusKiB("VmRSS"));
        }
        results.rssAfter = statusKiB("VmRSS");
        results.peakAfter = statusKiB("VmHWM");
        results.soakAnswered = answered(lines.panel);
    }
}


void printReport(const Results &r, const Options &options)
{
    utsname system{};
    ::uname(&system);
    std::printf("\nMachine: %u logical processors, %s, kernel %s %s, load average %s\n",
                std::thread::hardware_concurrency(),
                procField("/proc/cpuinfo", "model name").c_str(), system.sysname, system.release,
                [] {
                    std::ifstream in("/proc/loadavg");
                    std::string load;
                    std::getline(in, load);
                    return load.substr(0, load.find(' '));
                }()
                    .c_str());
    std::printf("Qt %s, platform \"%s\"; %d s per measure, %d rounds (the median, then the "
                "lowest and the highest); %s\n\n",
                qVersion(), qPrintable(QGuiApplication::platformName()), options.measureSeconds,
                options.rounds,
                r.processor >= 0 ? format("every reader on processor %.0f", r.processor).c_str()
                                 : "the readers free to move between processors");

    const auto row = [](const std::string &measure, const Rounds &rounds, const char *unit,
                        const std::string &target, const char *verdict) {
        const char *pattern = "%.2f";
        std::printf("| %-44s | %8s | %8s | %8s | %-4s | %-10s | %-6s |\n", measure.c_str(),
                    format(pattern, rounds.median()).c_str(), format(pattern, rounds.lowest()).c_str(),
                    format(pattern, rounds.highest()).c_str(), unit, target.c_str(), verdict);
    };
    std::printf("| %-44s | %8s | %8s | %8s | %-4s | %-10s | %-6s |\n", "Measure", "median",
                "lowest", "highest", "unit", "target", "");
    std::printf("|%s|%s|%s|%s|%s|%s|%s|\n", std::string(46, '-').c_str(), std::string(10, '-').c_str(),
                std::string(10, '-').c_str(), std::string(10, '-').c_str(), std::string(6, '-').c_str(),
                std::string(12, '-').c_str(), std::string(8, '-').c_str());
    // The goals are on the median of the rounds' own ratios: each round's
    // readers took the same stream at the same moments.
    const auto verdict = [](double value, double goal) { return value <= goal ? "met" : "MISSED"; };
    row("A: panel, monitor open, inputs changing", r.panelA, "%", "", "");
    row("A: CuteCom, hex view", r.cutecomA, "%", "", "");
    row("A: C reader (for information)", r.minimalA, "%", "", "");
    row("A: panel / CuteCom, each round", r.ratioA, "x", "<= 0.5", verdict(r.ratioA.median(), 0.5));
    row("B: panel alone, inputs unchanged", r.panelB, "%", "", "");
    row("B: C reader", r.minimalB, "%", "", "");
    row("B: CuteCom (for information)", r.cutecomB, "%", "", "");
    row("B: panel / C reader, each round", r.ratioB, "x", "<= 2", verdict(r.ratioB.median(), 2.0));

    std::printf("\nRequests after the streams answered rightly: the panel %d of %d, the C reader "
                "%d of %d%s\n",
                r.panelAnswered, r.requests, r.minimalAnswered, r.requests,
                r.panelAnswered == r.requests && r.minimalAnswered == r.requests ? ""
                                                                                 : "  MISSED");
    std::printf("Most bytes waiting on a reader's line before a frame: CuteCom %d, the C reader "
                "%d (each frame is 3)\n",
                r.backlog.cutecom, r.backlog.minimal);
    if (!r.monitorShown)
        std::printf("The frame monitor did not open or close when asked: A and B are not what "
                    "they say.\n");
    if (options.soakSeconds > 0) {
        std::printf("\nThe panel alone for %d s at line rate, monitor open, inputs changing:\n"
                    "  VmRSS %ld KiB -> %ld KiB (%+ld KiB), VmHWM %ld KiB -> %ld KiB (%+ld KiB); "
                    "a request after it %s\n",
                    options.soakSeconds, r.rssBefore, r.rssAfter, r.rssAfter - r.rssBefore,
                    r.peakBefore, r.peakAfter, r.peakAfter - r.peakBefore,
                    r.soakAnswered ? "answered" : "NOT answered");
        std::printf("  VmRSS after each minute, KiB:");
        for (const long kib : r.rssEachMinute)
            std::printf(" %ld", kib);
        // One entry per status frame, on top of what the rounds left: at
        // most this long before it holds all it will.
        std::printf("\n  (the monitor's recorder holds %zu entries: full after at most %.0f s of frames)\n",
                    orvix9::TrafficRecorder::DefaultCapacity,
                    static_cast<double>(orvix9::TrafficRecorder::DefaultCapacity) / 320.0);
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s [--line-rate=SECONDS] [--rounds=N] [--soak=SECONDS] [--pin] "
                     "[--screenshot=FILE.xwd]\n",
                     argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "CuteCom needs a display: QT_QPA_PLATFORM=xcb xvfb-run -a %s\n",
                     argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    // A reader gone does not end the benchmark with it.
    std::signal(SIGPIPE, SIG_IGN);

    QApplication app(argc, argv);
    TestPorts ports{"p"};
    PseudoTerminal &panelLine = ports.com(1);
    Terminal cutecomLine;
    Terminal minimalLine;
    QTemporaryDir cutecomHome;
    if (!panelLine.isValid() || !cutecomLine.isValid() || !minimalLine.isValid() ||
        !cutecomHome.isValid()) {
        std::fprintf(stderr, "no pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }

    // CuteCom first, while no window of the panel's can take its keys.
    std::fprintf(stderr, "starting CuteCom on %s, the C reader on %s...\n",
                 cutecomLine.path().c_str(), minimalLine.path().c_str());
    Reader cutecom;
    if (!startCuteCom(cutecom, cutecomLine, cutecomHome)) {
        std::fprintf(stderr, "CuteCom did not open its line in its hex view (is it installed? "
                             "apt-get install cutecom xdotool)\n");
        return 1;
    }
    Reader minimal;
    minimal.start({(QCoreApplication::applicationDirPath() + "/orvix9_bench_minimal_reader")
                       .toStdString(),
                   minimalLine.path()},
                  {});
    if (!waitUntil([&] { return holds(minimal.pid(), minimalLine.path()); }, 10s)) {
        std::fprintf(stderr, "the C reader did not open its line\n");
        return 1;
    }

    Program program;
    if (!Program::choosePort(1)) {
        std::fprintf(stderr, "the control panel did not open on COM 1 (%s)\n",
                     qPrintable(panelLine.path()));
        return 1;
    }
    QWidget *mainWindow = Program::mainWindow();

    Results results;
    if (options.pin)
        results.processor = pinTogether({::getpid(), cutecom.pid(), minimal.pid()});

    std::promise<void> loopRunning;
    QMetaObject::invokeMethod(
        &app, [&] { loopRunning.set_value(); }, Qt::QueuedConnection);
    const Lines lines{panelLine.end(), cutecomLine, minimalLine, cutecom, minimal};
    std::thread feeder([&] {
        loopRunning.get_future().wait();
        measure(lines, options, mainWindow, results);
        QMetaObject::invokeMethod(mainWindow, "close", Qt::QueuedConnection);
    });
    const int exitCode = program.application().ReceiveLoop();
    feeder.join();
    cutecom.stop();
    minimal.stop();

    if (!results.refusal.empty()) {
        std::fprintf(stderr, "no figures: %s\n", results.refusal.c_str());
        return 1;
    }
    printReport(results, options);
    return exitCode;
}
