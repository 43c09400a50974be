#pragma once

// What the benchmarks share: the request they put to the panel and the answer
// it gives, the line's pace, and how a figure is read off the system.

#include "protocol/frame.h"
#include "support/lineend.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <string_view>

#include <poll.h>
#include <unistd.h>

namespace benchline {

using Clock = std::chrono::steady_clock;
namespace frame = orvix9::frame;

inline constexpr frame::Bytes Request = frame::requestFrame(frame::unitAddressFor(0));
// The answer of unit 0 with every box clear, as the panel starts.
inline constexpr frame::Bytes Answer = frame::outputFrame(frame::unitAddressFor(0), false, 0);
// Long enough that no answer the panel still owes can be on its way.
inline constexpr auto AnswerTimeout = std::chrono::seconds(2);
// One frame at 9600 baud, 10 bits a byte: 320 frames a second.
inline constexpr auto FrameTime = std::chrono::nanoseconds(1'000'000'000LL * 3 * 10 / 9600);

// One request, and whether the right answer came back in time.
inline bool answered(const LineEnd &line, Clock::time_point start)
{
    std::array<std::uint8_t, 3> got{};
    std::size_t n = 0;
    if (!line.writeAll(Request.data(), Request.size(), start + AnswerTimeout))
        return false;
    while (n < got.size() && line.waitFor(POLLIN, start + AnswerTimeout)) {
        const ssize_t r = ::read(line.fd(), got.data() + n, got.size() - n);
        if (r <= 0 && errno != EAGAIN && errno != EINTR)
            return false;
        n += r > 0 ? static_cast<std::size_t>(r) : 0;
    }
    return n == got.size() && got == Answer;
}

// CPU time of a clock (a process's, a thread's), in seconds; NaN if unread.
inline double cpuSeconds(clockid_t clock)
{
    timespec t{};
    if (::clock_gettime(clock, &t) != 0)
        return NAN;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// What follows "key:" on the first line of a /proc file that starts with key.
inline std::string procField(const std::string &file, std::string_view key)
{
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(key))
            return line.substr(line.find_first_not_of(" \t", line.find(':') + 1));
    }
    return {};
}

inline std::string format(const char *pattern, double value)
{
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), pattern, value);
    return text.data();
}

} // namespace benchline
