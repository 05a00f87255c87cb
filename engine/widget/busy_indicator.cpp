/*
 * Shows or removes a spinner above a shield that takes the touches. setActive builds the whole
 * group when turned on and drops it when turned off, so a set view_ is what counts as being
 * active. A repeating timer turns the spinner spoke by spoke; its id, view_ and spinner_ are set
 * and cleared together.
 */
#include "engine/widget/busy_indicator.hpp"

#include <cmath>

#include "engine/display/shapes.hpp"

namespace engine {

BusyIndicator::BusyIndicator(Ref<Group> layer, Timers& timers, double screenWidth, double screenHeight)
    : layer_(std::move(layer)), timers_(&timers), w_(screenWidth), h_(screenHeight) {}

BusyIndicator::~BusyIndicator() { setActive(false); }

void BusyIndicator::setActive(bool on) {
  // The destructor comes through here too, so this must work with nothing shown; id 0 means no
  // timer.
  if (!on) {
    if (timer_) timers_->cancel(timer_);
    timer_ = 0;
    if (view_) view_->removeSelf();
    view_.reset();
    spinner_.reset();
    return;
  }
  if (view_) {
    if (auto p = view_->parent()) p->toFront(*view_);
    return;
  }
  view_ = Group::make();
  view_->id = kId;
  auto shield = Rect::make(w_, h_);
  shield->fill = {0, 0, 0, 0.15f};
  shield->isHitTestable = true;
  shield->addTouchListener([](const TouchEvent&) { return true; });
  shield->addTapListener([](const TapEvent&) { return true; });
  view_->insert(shield);

  auto panel = RoundedRect::make(80, 80, 10);
  panel->fill = {0, 0, 0, 0.6f};
  panel->setReferencePoint(ReferencePoint::Center);
  panel->x = w_ / 2;
  panel->y = h_ / 2;
  view_->insert(panel);

  spinner_ = Group::make();
  for (int i = 0; i < kSpokes; ++i) {
    // Spoke 0 points up and the rest follow clockwise: spoke 3 of 12 is at 90 degrees, to the
    // right.
    const double a = i * 2 * M_PI / kSpokes;
    auto spoke = Line::make(Point{std::sin(a) * 12, -std::cos(a) * 12}, Point{std::sin(a) * 24, -std::cos(a) * 24});
    spoke->strokeWidth = 4;
    // Fading tail: the leading spoke is brightest.
    spoke->color = {1, 1, 1, static_cast<float>(0.25 + 0.75 * i / (kSpokes - 1))};
    spinner_->insert(spoke);
  }
  spinner_->x = w_ / 2;
  spinner_->y = h_ / 2;
  view_->insert(spinner_);
  if (layer_) layer_->insert(view_);

  // Held weakly, so the timer never keeps a removed spinner alive.
  std::weak_ptr<Group> weak = spinner_;
  timer_ = timers_->every(kStepMs, 0, [weak](int) {
    if (auto s = weak.lock()) s->rotation = std::fmod(s->rotation + 360.0 / kSpokes, 360.0);
  });
}

}  // namespace engine
