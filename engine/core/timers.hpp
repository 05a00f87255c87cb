#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "engine/core/clock.hpp"

namespace engine {

using TimerId = uint64_t;  // 0 is never a valid id

// One-shot and repeating timers on the game clock. update() runs once per frame; a timer
// fires at most once per frame, so a 25 ms timer at 30 fps fires every frame. Timers added
// while update() runs are first considered in the next frame; a timer cancelled during
// update() does not fire afterwards.
class Timers {
 public:
  explicit Timers(const Clock& clock) : clock_(clock) {}

  // The callback receives the number of times this timer has fired, starting at 1.
  using Callback = std::function<void(int count)>;

  TimerId after(int64_t delayMs, std::function<void()> fn);
  // iterations: how many times it fires; 0 means forever.
  TimerId every(int64_t delayMs, int iterations, Callback fn);
  bool cancel(TimerId id);
  bool pending(TimerId id) const { return timers_.count(id) != 0; }
  size_t size() const { return timers_.size(); }

  void update();

 private:
  struct Entry {
    int64_t due;
    int64_t delay;
    int remaining;  // 0 = forever
    int fired = 0;
    uint64_t addedInFrame;
    Callback fn;
  };
  const Clock& clock_;
  std::map<TimerId, Entry> timers_;  // ordered by id = order of creation
  TimerId next_ = 1;
  uint64_t frame_ = 0;
};

// A named set of timers that a screen cancels together when it leaves.
class TimerSet {
 public:
  explicit TimerSet(Timers& timers) : timers_(&timers) {}
  TimerSet(const TimerSet&) = delete;
  TimerSet& operator=(const TimerSet&) = delete;
  ~TimerSet() { cancelAll(); }

  TimerId add(TimerId id) {
    ids_.push_back(id);
    return id;
  }
  TimerId after(int64_t ms, std::function<void()> fn) { return add(timers_->after(ms, std::move(fn))); }
  TimerId every(int64_t ms, int n, Timers::Callback fn) { return add(timers_->every(ms, n, std::move(fn))); }
  void cancel(TimerId id) { timers_->cancel(id); }
  void cancelAll() {
    for (TimerId id : ids_) timers_->cancel(id);
    ids_.clear();
  }

 private:
  Timers* timers_;
  std::vector<TimerId> ids_;
};

}  // namespace engine
