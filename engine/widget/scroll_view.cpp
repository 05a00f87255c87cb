/*
 * Scrolls a content group vertically inside a clipped or masked box, by finger and then by
 * animation. onTouch records timed samples and sends drags to dragTo; when the touch ends, release
 * chooses between a bounce, a momentum flick and rest. A single repeating timer calls step, which
 * advances whichever animation anim_ names, and a new touch or scrollTo stops it first so that two
 * sources never move the content at once. takeFocus joins the drag path midway, for a touch that
 * began on another object.
 */
#include "engine/widget/scroll_view.hpp"

#include <algorithm>
#include <cmath>

namespace engine {
namespace {

// Applied as a power of the elapsed time: after 100 ms about 74% of the speed is left.
constexpr double kDecelerationPerMs = 0.997;  // momentum left after each ms of a flick
constexpr double kStopSpeed = 0.02;           // points per ms below which a flick ends
constexpr double kMaxOvershoot = 60;          // how far a flick may carry past an end
constexpr int64_t kFlickWindowMs = 100;       // finger samples that count for the speed

// Fast start, soft landing: at half the time, 87.5% of the way is done.
double easeOutCubic(double t) {
  double u = 1 - t;
  return 1 - u * u * u;
}

}  // namespace

Ref<ScrollView> ScrollView::make(Input& input, Timers& timers, const Clock& clock, Options options) {
  Ref<ScrollView> v(new ScrollView(input, timers, clock, std::move(options)));
  v->build();
  return v;
}

ScrollView::~ScrollView() {
  if (animTimer_) timers_->cancel(animTimer_);
}

void ScrollView::build() {
  id = options_.id;
  x = options_.left;
  y = options_.top;
  background_ = Rect::make(options_.width, options_.height);
  background_->fill = options_.background ? *options_.background : Color{0, 0, 0, 0};
  background_->isHitTestable = true;  // a transparent view still takes the finger
  insert(background_);
  content_ = Group::make();
  content_->y = options_.topPadding;
  insert(content_);
  const Bounds box{0, 0, options_.width, options_.height};
  if (options_.maskImage.empty())
    setClip(box);
  else
    setMask(options_.maskImage, box);
  // The listener lives in this object, so `this` is alive whenever it runs.
  addTouchListener([this](const TouchEvent& e) { return onTouch(e); });
}

double ScrollView::contentHeight() const {
  // A positive override wins over the measured content.
  if (contentHeightOverride_ > 0) return contentHeightOverride_;
  if (content_->numChildren() == 0) return 0;
  return std::max(0.0, content_->localBounds().yMax);
}

// Content of 900 with paddings of 10 and 10 in a view of 480 scrolls up to 440; content that fits
// gives 0.
double ScrollView::maxScroll() const {
  return std::max(0.0, contentHeight() + options_.topPadding + options_.bottomPadding - options_.height);
}

void ScrollView::scrollTo(double target, int64_t timeMs) {
  target = std::clamp(target, 0.0, maxScroll());
  stopAnim();
  if (timeMs <= 0) {
    setScroll(target);
    return;
  }
  animFrom_ = scrollY();
  animTo_ = target;
  animDurationMs_ = timeMs;
  startAnim(Anim::To);
}

void ScrollView::takeFocus(const TouchEvent& e) {
  stopAnim();
  input_->setFocus(shared_from_this());
  tracking_ = true;
  // The drag threshold is skipped because the caller has already seen a drag. Starting from yStart
  // makes the content catch up at once: a touch from 200 to 188 scrolls by 12.
  dragging_ = true;
  touchStartY_ = e.yStart;
  scrollAtStart_ = scrollY();
  sampleCount_ = 0;
  samples_[sampleCount_++] = {clock_->nowMs(), e.y};
  dragTo(e.y);
}

bool ScrollView::onTouch(const TouchEvent& e) {
  auto self = shared_from_this();
  auto sample = [&] {
    // A full buffer drops its oldest sample by shifting, which keeps the times ascending as
    // release expects.
    if (sampleCount_ == static_cast<int>(std::size(samples_))) {
      std::move(samples_ + 1, samples_ + sampleCount_, samples_);
      --sampleCount_;
    }
    samples_[sampleCount_++] = {clock_->nowMs(), e.y};
  };
  switch (e.phase) {
    case TouchPhase::Began:
      stopAnim();  // a finger on moving content catches it
      tracking_ = true;
      dragging_ = false;
      touchStartY_ = e.y;
      scrollAtStart_ = scrollY();
      sampleCount_ = 0;
      sample();
      input_->setFocus(self);
      return true;
    case TouchPhase::Moved:
      if (!tracking_) return false;
      // Stays set for the rest of the touch, so going back within the threshold still moves the
      // content.
      if (!dragging_ && std::abs(e.y - touchStartY_) > kDragStart) dragging_ = true;
      if (dragging_) dragTo(e.y);
      sample();
      return true;
    case TouchPhase::Ended:
    case TouchPhase::Cancelled:
      if (!tracking_) return false;
      // The sample at lift-off lets release notice a finger that rested before lifting. dragging_
      // is cleared only after release, which reads it.
      sample();
      tracking_ = false;
      release();
      dragging_ = false;
      return true;
  }
  return false;
}

void ScrollView::dragTo(double touchY) {
  double raw = scrollAtStart_ + (touchStartY_ - touchY);
  const double max = maxScroll();
  // Past either end the content follows the finger at half speed.
  if (raw < 0) raw /= 2;
  // With max at 440, a raw position of 500 shows as 470.
  if (raw > max) raw = max + (raw - max) / 2;
  setScroll(raw);
}

void ScrollView::release() {
  const double s = scrollY(), max = maxScroll();
  // Past an end the content returns to it, even with momentum turned off.
  if (s < 0 || s > max) {
    animFrom_ = s;
    animTo_ = std::clamp(s, 0.0, max);
    animDurationMs_ = kBounceMs;
    startAnim(Anim::Bounce);
    return;
  }
  if (!options_.momentum || !dragging_ || sampleCount_ < 2) return;
  const Sample last = samples_[sampleCount_ - 1];
  // Walks back to the oldest sample within the window. With samples at 850, 920, 960 and 1000 ms,
  // the speed is taken from 920 to 1000.
  int first = sampleCount_ - 2;
  while (first > 0 && last.t - samples_[first - 1].t <= kFlickWindowMs) --first;
  const Sample from = samples_[first];
  // No elapsed time would divide by zero, and a gap longer than the window means the finger had
  // paused.
  if (last.t - from.t <= 0 || last.t - from.t > kFlickWindowMs) return;
  // The sign flips because a finger moving up raises the scroll position: 40 points up in 80 ms
  // gives 0.5.
  velocity_ = -(last.y - from.y) / static_cast<double>(last.t - from.t);
  if (std::abs(velocity_) < kStopSpeed) return;
  startAnim(Anim::Momentum);
}

// Callers set animFrom_, animTo_ and animDurationMs_ or velocity_ beforehand; stopAnim leaves
// those alone. The timer holds the view weakly, so it does not prolong its life.
void ScrollView::startAnim(Anim kind) {
  stopAnim();
  anim_ = kind;
  animStartMs_ = lastStepMs_ = clock_->nowMs();
  std::weak_ptr<DisplayObject> weak = shared_from_this();
  animTimer_ = timers_->every(1, 0, [weak](int) {
    if (auto self = weak.lock()) static_cast<ScrollView*>(self.get())->step();
  });
}

void ScrollView::stopAnim() {
  if (animTimer_) timers_->cancel(animTimer_);
  animTimer_ = 0;
  anim_ = Anim::None;
}

void ScrollView::step() {
  const int64_t now = clock_->nowMs();
  // Movement follows the clock and not the number of ticks, so a late tick covers the time it
  // missed.
  const int64_t dt = now - lastStepMs_;
  lastStepMs_ = now;
  const double max = maxScroll();
  if (anim_ == Anim::Momentum) {
    double s = scrollY() + velocity_ * static_cast<double>(dt);
    velocity_ *= std::pow(kDecelerationPerMs, static_cast<double>(dt));
    if (s < 0 || s > max) {
      // Carried past an end: come to rest a little beyond it, then bounce back.
      double edge = s < 0 ? 0 : max;
      // With max at 440, a flick reaching 530 is held at 500 and then bounces to 440.
      s = std::clamp(s, -kMaxOvershoot, max + kMaxOvershoot);
      setScroll(s);
      animFrom_ = s;
      animTo_ = edge;
      animDurationMs_ = kBounceMs;
      // Replaces the timer that is running this step, so nothing more may be done for the flick.
      startAnim(Anim::Bounce);
      return;
    }
    setScroll(s);
    if (std::abs(velocity_) < kStopSpeed) stopAnim();
    return;
  }
  if (anim_ == Anim::Bounce || anim_ == Anim::To) {
    double t = animDurationMs_ > 0 ? static_cast<double>(now - animStartMs_) / animDurationMs_ : 1;
    // Sets the target itself, so the animation ends exactly on it.
    if (t >= 1) {
      setScroll(animTo_);
      stopAnim();
      return;
    }
    setScroll(animFrom_ + (animTo_ - animFrom_) * easeOutCubic(t));
    return;
  }
  stopAnim();
}

}  // namespace engine
