#pragma once
// The frame loop. Each frame runs, in this order: queued input events, due timers, HTTP
// completions, tweens, sprite frames, then drawing (steps left empty are skipped).
//
// Frame times: the loop's origin is the clock's time when it is made. Frame k (k = 1, 2, ...)
// is due at origin + round(k * 1000 / fps); at 30 fps: 33, 67, 100, 133, 167, 200, ... ms, so
// every whole 100 ms is a frame time. Frames are never run twice; a frame whose time the
// clock has already passed is skipped (the next one run is the first not earlier than now).
//   step():      on a ManualClock, moves the clock forward to the next frame time and runs
//                that frame; on a real clock, runs a frame now.
//   runFor(ms):  ManualClock only: runs every frame due in (now, now + ms] at its own time,
//                then leaves the clock at exactly now + ms. So runFor(500) from 0 runs 15
//                frames (33 .. 500), and something a test does after it happens at 500.
//   pump():      real clock: runs one frame when one is due, skipping frames that were missed.
#include <cstdint>
#include <functional>

#include "engine/core/clock.hpp"

namespace engine {

struct FrameSteps {
  std::function<void()> input = nullptr;
  std::function<void()> timers = nullptr;
  std::function<void()> http = nullptr;
  std::function<void()> tweens = nullptr;
  std::function<void()> sprites = nullptr;
  std::function<void()> draw = nullptr;
};

class Loop {
 public:
  static constexpr int kDefaultFps = 30;

  Loop(Clock& clock, int fps = kDefaultFps, FrameSteps steps = {});
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  FrameSteps& steps() { return steps_; }
  void setDraw(std::function<void()> draw) { steps_.draw = std::move(draw); }

  int fps() const { return fps_; }
  int64_t origin() const { return origin_; }
  int64_t frameTime(uint64_t k) const;             // origin + round(k * 1000 / fps)
  uint64_t frameCount() const { return frames_; }  // frames run so far
  uint64_t lastFrameIndex() const { return lastK_; }
  int64_t nextFrameTime() const;  // the next frame's due time (not earlier than now)
  int64_t msUntilNextFrame() const;

  void step();
  void runFor(int64_t ms);  // throws std::logic_error unless the clock is a ManualClock
  void runFrames(uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) step();
  }
  bool pump();

  bool inFrame() const { return inFrame_; }

 private:
  uint64_t nextIndex() const;  // smallest k > lastK_ with frameTime(k) >= now
  void runFrame();

  Clock& clock_;
  ManualClock* manual_;
  int fps_;
  FrameSteps steps_;
  int64_t origin_;
  uint64_t lastK_ = 0;
  uint64_t frames_ = 0;
  bool inFrame_ = false;
};

}  // namespace engine
