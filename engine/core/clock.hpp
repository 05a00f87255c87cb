#pragma once
#include <chrono>
#include <cstdint>

namespace engine {

// Milliseconds since the clock started. The game reads time only from here.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t nowMs() const = 0;
};

class RealClock final : public Clock {
 public:
  int64_t nowMs() const override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Advanced only by its owner: tests, and the --fast command-line mode.
class ManualClock final : public Clock {
 public:
  int64_t nowMs() const override { return now_; }
  void advance(int64_t ms) { now_ += ms; }
  void set(int64_t ms) { now_ = ms; }

 private:
  int64_t now_ = 0;
};

}  // namespace engine
