#pragma once
// The monotonic clock as of the kernel's last tick (a few milliseconds behind at most):
// enough for deadlines checked by sweeps and timers that group what is due together, and far
// cheaper than a precise reading, which costs a few per request.

#include <time.h>

#include <chrono>

namespace quarrimo::server {

inline std::chrono::steady_clock::time_point coarseNow() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return std::chrono::steady_clock::time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

}  // namespace quarrimo::server
