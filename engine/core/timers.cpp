/*
 * Keeps timers in a map ordered by id. Each update first collects the due ids, then looks each one
 * up again before firing it, so a callback can add or cancel timers during the walk.
 */
#include "engine/core/timers.hpp"

namespace engine {

TimerId Timers::after(int64_t delayMs, std::function<void()> fn) {
  return every(delayMs, 1, [fn = std::move(fn)](int) { fn(); });
}

TimerId Timers::every(int64_t delayMs, int iterations, Callback fn) {
  if (delayMs < 0) delayMs = 0;
  TimerId id = next_++;
  timers_.emplace(id,
                  Entry{clock_.nowMs() + delayMs, delayMs, iterations < 0 ? 0 : iterations, 0, frame_, std::move(fn)});
  return id;
}

bool Timers::cancel(TimerId id) { return timers_.erase(id) != 0; }

void Timers::update() {
  const uint64_t frame = ++frame_;
  const int64_t now = clock_.nowMs();
  // Note the ids first: callbacks may add or cancel timers while we walk.
  std::vector<TimerId> due;
  for (auto& [id, e] : timers_)
    if (e.addedInFrame < frame && e.due <= now) due.push_back(id);
  for (TimerId id : due) {
    auto it = timers_.find(id);
    if (it == timers_.end()) continue;  // cancelled by an earlier callback this frame
    Entry& e = it->second;
    int count = ++e.fired;
    bool last = e.remaining != 0 && count >= e.remaining;
    // Taken out of the entry before the call, since a callback may cancel its own timer and
    // destroy the entry.
    Callback fn = last ? std::move(e.fn) : e.fn;
    if (last) {
      timers_.erase(it);
    } else {
      e.due += e.delay;
      // Missed firings are dropped: delay 25, due 100, now 133 gives 125, already past, so 158.
      if (e.due <= now) e.due = now + (e.delay > 0 ? e.delay : 1);
    }
    fn(count);
  }
}

}  // namespace engine
