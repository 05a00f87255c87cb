#pragma once
// Tweens of a display object's x, y, xScale, yScale, rotation and alpha on the game clock.
//
// A tween holds its target weakly and ends quietly (no onComplete) once the target is gone.
// Start values are read when the tween starts, after its delay, so tweens queued one after
// another on the same property chain naturally. update() runs once per frame: a tween added
// while update() runs is first stepped in the next frame; one cancelled meanwhile is skipped.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "engine/core/clock.hpp"
#include "engine/core/ref.hpp"
#include "engine/display/display_object.hpp"
#include "engine/tween/easing.hpp"

namespace engine {

using TweenId = uint64_t;  // 0 is never a valid id

struct TweenParams {
  static constexpr int64_t kDefaultTimeMs = 500;

  // Default initialisers let callers write designated initialisers without warnings.
  std::optional<double> x = std::nullopt, y = std::nullopt, xScale = std::nullopt, yScale = std::nullopt,
                        rotation = std::nullopt, alpha = std::nullopt;
  int64_t time = kDefaultTimeMs;  // duration in ms
  int64_t delay = 0;
  Easing easing = easing::linear;
  // The values are offsets from the start values rather than end values.
  bool delta = false;
  std::function<void()> onComplete = nullptr;
};

class Tweens {
 public:
  explicit Tweens(const Clock& clock) : clock_(clock) {}
  Tweens(const Tweens&) = delete;
  Tweens& operator=(const Tweens&) = delete;

  // To the given values. A duration of 0 jumps at the next update after the delay.
  TweenId to(const Ref<DisplayObject>& target, TweenParams params);
  // From the given values to the object's values now: the object takes the given values at
  // once and goes back to where it was.
  TweenId from(const Ref<DisplayObject>& target, TweenParams params);

  // False when the id is not running (done, cancelled, unknown). onComplete does not run.
  bool cancel(TweenId id);
  // Cancels every tween of that object; returns how many.
  size_t cancelAllOf(const DisplayObject& target);
  void cancelAll();
  bool pending(TweenId id) const { return tweens_.count(id) != 0; }
  size_t size() const { return tweens_.size(); }

  void update();

 private:
  struct Channel {
    double* (*field)(DisplayObject&);
    double start = 0;
    double end = 0;
  };
  struct Tween {
    std::weak_ptr<DisplayObject> target;
    const DisplayObject* rawTarget;  // identity for cancelAllOf, never dereferenced
    TweenParams params;
    int64_t startMs;
    bool started = false;
    std::vector<Channel> channels;
    uint64_t addedInFrame;
  };
  TweenId add(const Ref<DisplayObject>& target, TweenParams params);

  const Clock& clock_;
  std::map<TweenId, Tween> tweens_;  // by id = order of creation
  TweenId next_ = 1;
  uint64_t frame_ = 0;
};

// A screen's tweens, cancelled together when it leaves (or when the set is destroyed).
class TweenSet {
 public:
  explicit TweenSet(Tweens& tweens) : tweens_(&tweens) {}
  TweenSet(const TweenSet&) = delete;
  TweenSet& operator=(const TweenSet&) = delete;
  ~TweenSet() { cancelAll(); }

  TweenId add(TweenId id) {
    // Drop finished ids now and then so a screen that tweens forever stays small.
    if (ids_.size() >= 64) std::erase_if(ids_, [this](TweenId t) { return !tweens_->pending(t); });
    ids_.push_back(id);
    return id;
  }
  TweenId to(const Ref<DisplayObject>& target, TweenParams p) { return add(tweens_->to(target, std::move(p))); }
  TweenId from(const Ref<DisplayObject>& target, TweenParams p) { return add(tweens_->from(target, std::move(p))); }
  void cancel(TweenId id) { tweens_->cancel(id); }
  void cancelAll() {
    for (TweenId id : ids_) tweens_->cancel(id);
    ids_.clear();
  }
  size_t size() const { return ids_.size(); }

 private:
  Tweens* tweens_;
  std::vector<TweenId> ids_;
};

}  // namespace engine
