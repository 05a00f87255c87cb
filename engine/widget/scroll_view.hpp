#pragma once
// A vertical scroll view: a clipped window onto a content group that the finger drags, with
// momentum after a flick and a bounce back when pulled past either end.
//
// Positions: scrollY() is how far the content is scrolled, 0 at the top and maxScroll() at
// the bottom; the content group sits at y = topPadding - scrollY() in the view. Children go
// in with insertContent(); the view's own children are its background and the content.
// Animation runs on the runtime's timers, one step per frame.
#include <cstdint>
#include <optional>
#include <string>

#include "engine/core/clock.hpp"
#include "engine/core/timers.hpp"
#include "engine/display/group.hpp"
#include "engine/display/shapes.hpp"
#include "engine/input/input.hpp"

namespace engine {

class ScrollView : public Group {
 public:
  struct Options {
    std::string id;
    double left = 0;
    double top = 0;
    double width = 320;
    double height = 480;
    double topPadding = 0;            // space above the content at the top
    double bottomPadding = 0;         // space below it at the bottom (may be negative)
    std::optional<Color> background;  // none: transparent (still takes touches)
    std::string maskImage;            // clips to the view's rectangle through this image
    bool momentum = true;
  };
  // How far a touch must move before it counts as a drag rather than a tap.
  static constexpr double kDragStart = 4;
  static constexpr int64_t kBounceMs = 300;

  static Ref<ScrollView> make(Input& input, Timers& timers, const Clock& clock, Options options);

  const Ref<Group>& content() const { return content_; }
  void insertContent(const Ref<DisplayObject>& child) { content_->insert(child); }

  // The content's height: its children's lowest edge, or the height set here (0 = measure).
  double contentHeight() const;
  void setContentHeight(double height) { contentHeightOverride_ = height; }

  double scrollY() const { return topPadding() - content_->y; }
  double maxScroll() const;
  // Scrolls so that content y sits at the view's top (clamped to the ends); animated over
  // timeMs, or at once for 0. Ends any drag animation in progress.
  void scrollTo(double y, int64_t timeMs = 0);
  void scrollToTop(int64_t timeMs = 0) { scrollTo(0, timeMs); }
  void scrollToBottom(int64_t timeMs = 0) { scrollTo(maxScroll(), timeMs); }

  bool isDragging() const { return dragging_; }
  bool isMoving() const { return animTimer_ != 0; }
  double viewWidth() const { return options_.width; }
  double viewHeight() const { return options_.height; }
  double topPadding() const { return options_.topPadding; }

  // A child that began a touch and sees it turn into a drag hands it over with this.
  void takeFocus(const TouchEvent& e);

  ~ScrollView() override;

 protected:
  ScrollView(Input& input, Timers& timers, const Clock& clock, Options options)
      : input_(&input), timers_(&timers), clock_(&clock), options_(std::move(options)) {}

 private:
  enum class Anim { None, Momentum, Bounce, To };
  void build();
  bool onTouch(const TouchEvent& e);
  void dragTo(double touchY);
  void release();
  void setScroll(double s) { content_->y = topPadding() - s; }
  void startAnim(Anim kind);
  void stopAnim();
  void step();

  Input* input_;  // the runtime's; outlives every object of its tree
  Timers* timers_;
  const Clock* clock_;
  Options options_;
  Ref<Rect> background_;
  Ref<Group> content_;
  double contentHeightOverride_ = 0;

  bool tracking_ = false;
  bool dragging_ = false;
  double touchStartY_ = 0;
  double scrollAtStart_ = 0;
  // Recent finger samples for the flick speed.
  struct Sample {
    int64_t t;
    double y;
  };
  Sample samples_[6] = {};
  int sampleCount_ = 0;

  Anim anim_ = Anim::None;
  TimerId animTimer_ = 0;
  int64_t lastStepMs_ = 0;
  double velocity_ = 0;  // scroll points per ms
  double animFrom_ = 0, animTo_ = 0;
  int64_t animStartMs_ = 0, animDurationMs_ = 0;
};

}  // namespace engine
