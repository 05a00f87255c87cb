/*
 * Draws a panel with two independent halves: a status above the middle line and a tip below it
 * that a timer replaces. Each show call first empties the area under the status text with
 * clearBelow(), which also stops the dots, and then sets its own text, so the states can follow
 * one another in any order. Children are placed relative to the panel's centre, so distances from
 * its top have panelH_ / 2 taken off.
 */
#include "src/multi/multiStatusPanel.hpp"

#include "src/game/powerUps.hpp"

#include <algorithm>

#include "engine/display/shapes.hpp"
#include "engine/tween/easing.hpp"
#include "src/app/util.hpp"

namespace quarrimo::multi {

namespace {
using engine::ReferencePoint;
const engine::Color kBrown = engine::Color::rgb255(100, 51, 23);
constexpr int64_t kTipMs = 5000;
constexpr int64_t kDotMs = 350;
// The panel's wooden rim and a little air: nothing drawn on the panel comes nearer its edge.
constexpr double kInset = 14;
// The panel covers the whole board (tiles and texture: x 11 to W - 11, y 48 to 349) with a few
// points to spare, so that no tile shows round its rounded edges while it is up.
constexpr double kTop = 44;
constexpr double kHeight = 308;
constexpr double kSideMargin = 6;

// The widest line of a group of texts.
double widestLine(const engine::Group& group) {
  double w = 0;
  for (const auto& child : group.children()) w = std::max(w, child->width());
  return w;
}
}  // namespace

// Built on the first call and kept from then on. A Tip holds bare pointers, so the catalogue's
// texts must stay alive as long as the tips are used.
const std::vector<Tip>& tips() {
  static const std::vector<Tip> all = [] {
    std::vector<Tip> tips;
    for (const auto& p : powerUpTable()) tips.push_back({p.kind, p.description});
    return tips;
  }();
  return all;
}

int TipCycle::next() {
  const int n = static_cast<int>(tips().size());
  // current_ is not cleared with the list, so a new cycle cannot open with the tip that closed the
  // last one. After 0, 1, 2, 3 the choice is among 0, 1 and 2.
  if (static_cast<int>(shown_.size()) >= n) shown_.clear();
  std::vector<int> left;
  for (int i = 0; i < n; ++i)
    if (std::find(shown_.begin(), shown_.end(), i) == shown_.end() && i != current_) left.push_back(i);
  // randomInt_ counts from 1, hence the - 1. There must be at least two tips, or nothing is left
  // to choose once the current one is excluded.
  current_ = left[static_cast<size_t>(randomInt_(static_cast<int>(left.size())) - 1)];
  shown_.push_back(current_);
  return current_;
}

MultiStatusPanel::MultiStatusPanel(engine::Ref<engine::Group> layer, engine::Timers& timers, engine::TweenSet& tweens,
                                   std::shared_ptr<const engine::FontMetrics> metrics, std::string font, double width,
                                   double height, std::function<int(int)> randomInt)
    : layer_(std::move(layer)),
      timers_(timers),
      tweens_(tweens),
      metrics_(std::move(metrics)),
      font_(std::move(font)),
      width_(width),
      height_(height),
      panelW_(width - 2 * kSideMargin),
      panelH_(kHeight),
      top_(kTop),
      cycle_(std::move(randomInt)) {
  group_ = engine::Group::make();
  group_->id = "statusPanel";
  group_->x = width_ / 2;
  // 44 + 308 / 2 = 198 is the panel's middle; inside the group y then runs from -154 to 154.
  group_->y = top_ + panelH_ / 2;
  layer_->insert(group_);
  auto picture = engine::Image::make("images/game_ovly.png", panelW_, panelH_);
  picture->placeAt(ReferencePoint::Center, 0, 0);
  group_->insert(picture);
  auto line = engine::Line::make({-panelW_ / 2 + kInset, 0}, {panelW_ / 2 - kInset, 0});
  line->color = engine::Color::rgb255(49, 36, 86);
  line->strokeWidth = 3;
  group_->insert(line);
  // Shown directly, because the timer brings its first tip only after kTipMs.
  showTip(cycle_.next());
  timers_.every(kTipMs, 0, scope_.bind([this](int) { showTip(cycle_.next()); }));
}

MultiStatusPanel::~MultiStatusPanel() {
  // Ends the timer callbacks first, so none can touch the panel while it goes. The layer holds the
  // group as well, so it has to be taken out explicitly.
  scope_.reset();
  if (group_) group_->removeSelf();
}

void MultiStatusPanel::showTip(int index) {
  if (tip_) tip_->removeSelf();
  tip_ = engine::Group::make();
  tip_->id = "tip";
  group_->insert(tip_);
  const Tip& tip = tips()[static_cast<size_t>(index)];
  // bottom is 154 - 25 = 129, so the 90-point picture reaches from y 39 to 129, below the middle
  // line.
  const double left = -panelW_ / 2 + 10, bottom = panelH_ / 2 - 25;
  auto picture = engine::Image::make(std::string("images/") + tip.kind + ".png", 90, 90);
  picture->placeAt(ReferencePoint::BottomLeft, left, bottom);
  tip_->insert(picture);
  auto word = engine::Text::make("TIP", font_, 20, metrics_);
  word->color = kBrown;
  word->placeAt(ReferencePoint::TopLeft, left + 5, 15);
  word->rotation = -10;
  tip_->insert(word);
  // A long word makes a line wider than the room right of the picture: smaller, never cut.
  const double room = panelW_ / 2 - kInset - (left + 90 + 5);
  double size = 19;
  auto text = util::wrappedText(tip.text, 19, size, font_, kBrown, "", std::nullopt, metrics_);
  // The text is built anew for each size. For a panel 308 wide the room is 308 - 14 - 105 = 189;
  // at size 12 the loop ends even if a line is still wider.
  while (widestLine(*text) > room && size > 12) {
    size -= 1;
    text = util::wrappedText(tip.text, 19, size, font_, kBrown, "", std::nullopt, metrics_);
  }
  text->id = "tipText";
  // Line k sits by its left centre at size * 1.3 * k: the first line's top is half a line up.
  text->x = left + 90 + 5;
  // At size 19 the first line's centre is 129 - 90 + 4.5 + 12.35 = 55.85, which puts its top at
  // 43.5. A smaller size keeps that same top.
  text->y = bottom - 90 + 4.5 + size * 1.3 / 2;
  tip_->insert(text);
}

// top is measured from the panel's upper edge. The text object is made once and reused by every
// state, while below_ is replaced.
void MultiStatusPanel::setStatus(const std::string& text, double top) {
  if (!status_) {
    status_ = engine::Text::make(text, font_, 24, metrics_);
    status_->color = kBrown;
    status_->id = "statusText";
    group_->insert(status_);
  }
  status_->setText(text);
  // Back to full size first, or a text after a long one would keep the reduced size.
  status_->setSize(24);
  while (status_->width() > panelW_ - 2 * kInset && status_->size() > 12) status_->setSize(status_->size() - 1);
  status_->placeAt(ReferencePoint::TopCenter, 0, top - panelH_ / 2);
}

void MultiStatusPanel::clearBelow() {
  stopDots();
  if (below_) below_->removeSelf();
  below_ = engine::Group::make();
  group_->insert(below_);
  // Without a count text setSecondsLeft() does nothing, so a late tick cannot write into another
  // state.
  seconds_.reset();
}

void MultiStatusPanel::showStarting() {
  clearBelow();
  setStatus("STARTING!", panelH_ / 5);
}

void MultiStatusPanel::showInProgress() {
  clearBelow();
  setStatus("GAME IN PROGRESS", 30);
  auto text =
      util::wrappedText("You will be joining the next round!", 19, 20, font_, kBrown, "", std::nullopt, metrics_);
  // Centred under the status text, line by line.
  for (const auto& child : text->children()) {
    auto line = std::dynamic_pointer_cast<engine::Text>(child);
    if (!line) continue;
    const double y = line->y;
    line->placeAt(ReferencePoint::Center, 0, y);
  }
  text->x = 0;
  // 86 points below the panel's top, which is y -68 from its centre.
  text->y = 30 + 24 + 32 - panelH_ / 2;
  text->id = "inProgressText";
  below_->insert(text);
}

void MultiStatusPanel::showWaiting() {
  clearBelow();
  setStatus("WAITING FOR PLAYERS", 40);
  auto dots = engine::Text::make(".", font_, 32, metrics_);
  dots->color = kBrown;
  dots->placeAt(ReferencePoint::TopCenter, 0, 40 + 24 + 28 - panelH_ / 2);
  dots->id = "waitingDots";
  below_->insert(dots);
  // The weak pointer keeps the timer from holding a removed text alive. The text grows from one
  // dot to five and then starts over, a round of 5 * 350 = 1750 ms.
  dots_ = timers_.every(kDotMs, 0, scope_.bind([weak = std::weak_ptr<engine::Text>(dots)](int) {
    auto d = weak.lock();
    if (!d) return;
    const std::string now = d->text();
    d->setText(now.size() >= 5 ? "." : now + ".");
  }));
}

void MultiStatusPanel::showNewRound(int seconds) {
  clearBelow();
  setStatus("NEW ROUND!", panelH_ / 5);
  // Made empty; setSecondsLeft() fills and places it, as it does for each later count.
  seconds_ = engine::Text::make("", font_, 20, metrics_);
  seconds_->color = kBrown;
  seconds_->id = "newRoundCount";
  below_->insert(seconds_);
  setSecondsLeft(seconds);
}

void MultiStatusPanel::setSecondsLeft(int seconds) {
  if (!seconds_) return;
  seconds_->setText("Starting in: " + std::to_string(seconds));
  // 61.6 + 24 + 32 - 154 = -36.4, still above the middle line.
  seconds_->placeAt(ReferencePoint::TopCenter, 0, panelH_ / 5 + 24 + 32 - panelH_ / 2);
}

void MultiStatusPanel::stopDots() {
  if (dots_) timers_.cancel(dots_);
  // 0 means no dots timer is running, so calling this again is harmless.
  dots_ = 0;
}

void MultiStatusPanel::shrinkAway(int64_t delayMs, int64_t durationMs, std::function<void()> done) {
  engine::TweenParams p;
  p.xScale = p.yScale = 0.0001;
  p.delay = delayMs;
  p.time = durationMs;
  p.easing = engine::easing::inBack;
  // done is not bound to scope_, so it must not count on the panel object still existing. It runs
  // even if the group is already gone.
  p.onComplete = [weak = std::weak_ptr<engine::Group>(group_), done = std::move(done)] {
    if (auto g = weak.lock()) g->removeSelf();
    if (done) done();
  };
  tweens_.to(group_, p);
}

}  // namespace quarrimo::multi
