#include "src/ui/bounce.hpp"

#include <memory>

namespace quarrimo::animations {

namespace {

constexpr int64_t kHalfCycleMs = 250;
constexpr double kAmplitude = 2;

void cycle(engine::Tweens& tweens, const engine::Ref<engine::DisplayObject>& object, double y0) {
  engine::TweenParams up;
  up.y = y0 - kAmplitude;
  up.time = kHalfCycleMs;
  tweens.to(object, up);
  engine::TweenParams down;
  down.y = y0 + kAmplitude;
  down.time = kHalfCycleMs;
  down.delay = kHalfCycleMs;
  tweens.to(object, down);
}

}  // namespace

engine::TimerId bounce(engine::Timers& timers, engine::Tweens& tweens,
                       const engine::Ref<engine::DisplayObject>& object) {
  if (!object) return 0;
  const double y0 = object->y;
  cycle(tweens, object, y0);
  auto self = std::make_shared<engine::TimerId>(0);
  // Timers and tweens belong to the runtime, which outlives every screen's objects; the
  // object itself is held weakly so that the bounce ends with it.
  *self = timers.every(2 * kHalfCycleMs, 0,
                       [&timers, &tweens, weak = std::weak_ptr<engine::DisplayObject>(object), y0, self](int) {
                         auto target = weak.lock();
                         if (!target) {
                           timers.cancel(*self);
                           return;
                         }
                         cycle(tweens, target, y0);
                       });
  return *self;
}

}  // namespace quarrimo::animations
