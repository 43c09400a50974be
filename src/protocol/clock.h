#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace orvix9 {

// Milliseconds on a monotonic clock. Whatever measures the line's gaps takes
// one, so that a test can move time by hand.
using Clock = std::function<std::int64_t()>;

// The running system's monotonic clock, in milliseconds.
inline std::int64_t steadyClock()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace orvix9
