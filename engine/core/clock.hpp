#pragma once
#include <chrono>
#include <cstdint>

namespace engine {

// Milliseconds since the clock started. The game reads time only from here.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t nowMs() const = 0;
  // The calendar time, for the few records that carry a timestamp (never for game timing).
  virtual int64_t unixMs() const = 0;
};

class RealClock final : public Clock {
 public:
  int64_t nowMs() const override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now() - start_).count();
  }
  int64_t unixMs() const override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Advanced only by its owner: tests, and the --fast command-line mode.
class ManualClock final : public Clock {
 public:
  int64_t nowMs() const override { return now_; }
  // Calendar time moves with the game time from a fixed, settable start.
  int64_t unixMs() const override { return unixStartMs_ + now_; }
  void advance(int64_t ms) { now_ += ms; }
  void set(int64_t ms) { now_ = ms; }
  void setUnixStartMs(int64_t ms) { unixStartMs_ = ms; }

 private:
  int64_t now_ = 0;
  int64_t unixStartMs_ = 1'800'000'000'000;  // January 2027
};

}  // namespace engine
