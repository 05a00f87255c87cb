#include "engine/core/loop.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace engine {

Loop::Loop(Clock& clock, int fps, FrameSteps steps)
    : clock_(clock),
      manual_(dynamic_cast<ManualClock*>(&clock)),
      fps_(fps > 0 ? fps : kDefaultFps),
      steps_(std::move(steps)),
      origin_(clock.nowMs()) {}

int64_t Loop::frameTime(uint64_t k) const {
  // Integer rounding of k * 1000 / fps, half up, so the grid never drifts.
  return origin_ + static_cast<int64_t>((k * 2000 + static_cast<uint64_t>(fps_)) / (2 * static_cast<uint64_t>(fps_)));
}

uint64_t Loop::nextIndex() const {
  uint64_t k = lastK_ + 1;
  int64_t now = clock_.nowMs();
  if (frameTime(k) < now) {
    // Jump close to now, then walk to the first frame not earlier than it.
    int64_t since = now - origin_;
    uint64_t guess = since > 0 ? static_cast<uint64_t>(since) * static_cast<uint64_t>(fps_) / 1000 : 0;
    k = std::max(k, guess > 0 ? guess - 1 : 0);
    while (frameTime(k) < now) ++k;
  }
  return k;
}

int64_t Loop::nextFrameTime() const { return frameTime(nextIndex()); }

int64_t Loop::msUntilNextFrame() const {
  // On a real clock a frame is due as soon as its time has come.
  uint64_t k = lastK_ + 1;
  return std::max<int64_t>(0, frameTime(k) - clock_.nowMs());
}

void Loop::step() {
  uint64_t k = nextIndex();
  if (manual_) {
    int64_t t = frameTime(k);
    if (t > manual_->nowMs()) manual_->set(t);
  } else {
    // A real clock: the frame is the latest one whose time has come.
    int64_t now = clock_.nowMs();
    k = lastK_ + 1;
    while (frameTime(k + 1) <= now) ++k;
  }
  lastK_ = k;
  runFrame();
}

void Loop::runFor(int64_t ms) {
  if (!manual_) throw std::logic_error("Loop::runFor needs a ManualClock");
  if (ms < 0) ms = 0;
  const int64_t target = manual_->nowMs() + ms;
  while (true) {
    uint64_t k = nextIndex();
    int64_t t = frameTime(k);
    if (t > target) break;
    manual_->set(t);
    lastK_ = k;
    runFrame();
  }
  manual_->set(target);
}

bool Loop::pump() {
  if (clock_.nowMs() < frameTime(lastK_ + 1)) return false;
  step();
  return true;
}

void Loop::runFrame() {
  if (inFrame_) throw std::logic_error("Loop: a frame was started from inside a frame");
  inFrame_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{inFrame_};
  ++frames_;
  if (steps_.input) steps_.input();
  if (steps_.timers) steps_.timers();
  if (steps_.http) steps_.http();
  if (steps_.tweens) steps_.tweens();
  if (steps_.sprites) steps_.sprites();
  if (steps_.draw) steps_.draw();
}

}  // namespace engine
