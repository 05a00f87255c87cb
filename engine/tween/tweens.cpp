/*
 * Keeps running tweens in a map ordered by id and moves them on once per update. A tween waits out
 * its delay, captures start and end values on its first active step, then writes interpolated
 * values into the target's fields until its time is up. Completions run inside update and may add
 * or cancel tweens, which is why it works from a list of ids.
 */
#include "engine/tween/tweens.hpp"

#include <algorithm>

namespace engine {

namespace {

using Field = double* (*)(DisplayObject&);
struct Prop {
  std::optional<double> TweenParams::*value;
  Field field;
};
// Both from() and update() loop over this table, so a property missing here would be ignored by
// both.
const Prop kProps[] = {
    {&TweenParams::x, [](DisplayObject& o) { return &o.x; }},
    {&TweenParams::y, [](DisplayObject& o) { return &o.y; }},
    {&TweenParams::xScale, [](DisplayObject& o) { return &o.xScale; }},
    {&TweenParams::yScale, [](DisplayObject& o) { return &o.yScale; }},
    {&TweenParams::rotation, [](DisplayObject& o) { return &o.rotation; }},
    {&TweenParams::alpha, [](DisplayObject& o) { return &o.alpha; }},
};

}  // namespace

TweenId Tweens::add(const Ref<DisplayObject>& target, TweenParams params) {
  if (!target) return 0;
  if (params.time < 0) params.time = 0;
  if (params.delay < 0) params.delay = 0;
  if (!params.easing) params.easing = easing::linear;
  TweenId id = next_++;
  Tween t{target, target.get(), std::move(params), clock_.nowMs(), false, {}, frame_};
  t.startMs += t.params.delay;
  tweens_.emplace(id, std::move(t));
  return id;
}

TweenId Tweens::to(const Ref<DisplayObject>& target, TweenParams params) { return add(target, std::move(params)); }

TweenId Tweens::from(const Ref<DisplayObject>& target, TweenParams params) {
  if (!target) return 0;
  // Swap: the object jumps to the given values now and the tween heads for today's values.
  for (const Prop& p : kProps) {
    // With x at 100 and a given x of 20, the object jumps to 20 at once, even if there is a delay,
    // and 100 becomes the end value.
    auto& v = params.*(p.value);
    if (!v) continue;
    double* f = p.field(*target);
    double now = *f;
    *f = params.delta ? now + *v : *v;
    v = now;
  }
  // The stored values are now absolute; left as offsets, a tween back to 100 from 70 would end at
  // 170.
  params.delta = false;
  return add(target, std::move(params));
}

bool Tweens::cancel(TweenId id) { return tweens_.erase(id) != 0; }

size_t Tweens::cancelAllOf(const DisplayObject& target) {
  return std::erase_if(tweens_, [&](const auto& kv) { return kv.second.rawTarget == &target; });
}

void Tweens::cancelAll() { tweens_.clear(); }

void Tweens::update() {
  const uint64_t frame = ++frame_;
  const int64_t now = clock_.nowMs();
  std::vector<TweenId> ids;
  ids.reserve(tweens_.size());
  for (auto& [id, t] : tweens_)
    if (t.addedInFrame < frame) ids.push_back(id);
  for (TweenId id : ids) {
    auto it = tweens_.find(id);
    if (it == tweens_.end()) continue;  // cancelled by an earlier completion this frame
    Tween& t = it->second;
    auto target = t.target.lock();
    if (!target) {
      tweens_.erase(it);  // the object is gone: end quietly
      continue;
    }
    if (now < t.startMs) continue;
    if (!t.started) {
      t.started = true;
      for (const Prop& p : kProps) {
        const auto& v = t.params.*(p.value);
        if (!v) continue;
        double start = *p.field(*target);
        t.channels.push_back({p.field, start, t.params.delta ? start + *v : *v});
      }
    }
    // A duration of 0 is done as soon as the start time is reached, so the division below never
    // sees a zero time. Using exactly 1 also lands on the end value when a frame comes late.
    bool done = now >= t.startMs + t.params.time;
    double k = done ? 1.0 : t.params.easing(static_cast<double>(now - t.startMs) / static_cast<double>(t.params.time));
    for (const Channel& c : t.channels) *c.field(*target) = c.start + (c.end - c.start) * k;
    if (done) {
      // The callback is moved out and the tween erased first, since the callback may change the
      // map. Inside it, pending() is already false for this id.
      auto onComplete = std::move(t.params.onComplete);
      tweens_.erase(it);
      if (onComplete) onComplete();
    }
  }
}

}  // namespace engine
