/*
 * Builds the end-of-game panel and slides it in and out. The parts are placed at their final
 * coordinates inside one group, and the movement changes just that group's y, with 0 as the
 * resting place. A group that exists is what counts as shown, so a hidden panel still counts until
 * remove() is called. Slide callbacks are bound through a scope that remove() resets.
 */
#include "src/game/singleEndPanel.hpp"

#include "engine/display/shapes.hpp"
#include "engine/display/text.hpp"
#include "engine/tween/easing.hpp"
#include "src/game/singleLayout.hpp"

namespace quarrimo {

namespace {
using engine::ReferencePoint;
}  // namespace

SingleEndPanel::SingleEndPanel(engine::Ref<engine::Group> layer, engine::TweenSet& tweens,
                               std::shared_ptr<const engine::FontMetrics> metrics, std::string font, double screenWidth,
                               double screenHeight, ButtonMaker makeButton)
    : layer_(std::move(layer)),
      tweens_(tweens),
      metrics_(std::move(metrics)),
      font_(std::move(font)),
      w_(screenWidth),
      h_(screenHeight),
      makeButton_(std::move(makeButton)) {}

SingleEndPanel::~SingleEndPanel() { remove(); }

void SingleEndPanel::show(const EndPanelInfo& info, int delayMs, std::function<void()> onPlayAgain,
                          std::function<void()> arrived) {
  // Clears an earlier panel first, so two never lie on the layer and the earlier slide's callback
  // is not left bound.
  remove();
  group_ = engine::Group::make();
  group_->id = "endPanel";
  layer_->insert(group_);

  const double panelTop = END_PANEL_TOP;
  const double panelHeight = endPanelHeight(h_);
  auto panel = engine::Image::make("images/gameover_ovly.png", endPanelWidth(w_), panelHeight);
  panel->placeAt(ReferencePoint::TopCenter, w_ / 2, panelTop);
  group_->insert(panel);

  // Returns the text so that the caller can give it an id.
  const auto text = [this](const std::string& s, double size, engine::Color color, ReferencePoint p, double x,
                           double y) {
    auto t = engine::Text::make(s, font_, size, metrics_);
    t->color = color;
    t->placeAt(p, x, y);
    group_->insert(t);
    return t;
  };
  const engine::Color black = engine::Color::black();
  // The lines hang from one another: the title is 25 below the panel's top, the score 105, the
  // time 145 and the best time 185. Moving one shifts those after it.
  const double titleTop = panelTop + 25;
  text(info.title, 28, engine::Color::rgb255(100, 51, 23), ReferencePoint::TopCenter, w_ / 2, titleTop);
  const double scoreTop = titleTop + 80;
  text("Score:", 20, black, ReferencePoint::TopLeft, w_ / 6, scoreTop);
  text(std::to_string(info.score), 20, black, ReferencePoint::TopRight, 5 * w_ / 6, scoreTop)->id = "endScore";
  const double timeTop = scoreTop + 40;
  const double bestTop = timeTop + 40;
  // Played without a clock, the panel shows only the score: no time, no best time.
  const bool clock = !info.time.empty();
  // An empty time string is the sign for a game without a clock, and it also rules out both
  // best-time branches below, even when newBest is set.
  if (clock) {
    text("Time:", 20, black, ReferencePoint::TopLeft, w_ / 6, timeTop);
    text(info.time, 20, black, ReferencePoint::TopRight, 5 * w_ / 6, timeTop)->id = "endTime";
  }
  // A new best replaces the best-time line, as the time just above it already is the best.
  if (clock && info.newBest) {
    text("New Best Time!", 20, engine::Color::rgb255(255, 0, 0), ReferencePoint::TopCenter, w_ / 2, bestTop);
  } else if (clock) {
    // Grey read as a line that is switched off: the panel's own brown, a little apart
    // from the black of this game's time.
    const engine::Color brown = engine::Color::rgb255(100, 51, 23);
    text("Best Time:", 20, brown, ReferencePoint::TopLeft, w_ / 6, bestTop);
    text(info.bestTime, 20, brown, ReferencePoint::TopRight, 5 * w_ / 6, bestTop)->id = "endBestTime";
  }

  // Without a maker the panel has no button, and onPlayAgain is then never called.
  if (makeButton_) {
    auto button = makeButton_("PLAY AGAIN", 200, std::move(onPlayAgain));
    // Measured from the panel's bottom edge, so the button follows the panel's height and not the
    // text lines.
    button->placeAt(ReferencePoint::BottomCenter, w_ / 2, panelTop + panelHeight - 30);
    group_->insert(button);
  }

  // Starts the whole group lower by the screen height less 50. On a screen 480 high that is y =
  // 430, from where the slide back to 0 brings each part to the place given above.
  group_->y = h_ - 50;
  engine::TweenParams slide;
  slide.y = 0;
  slide.time = 1000;
  slide.delay = delayMs;
  slide.easing = engine::easing::inOutExpo;
  // An empty callback is allowed, here and in hide().
  slide.onComplete = scope_.bind([arrived = std::move(arrived)] {
    if (arrived) arrived();
  });
  tweens_.to(group_, slide);
}

// With no panel up, done is not called, so a caller must not wait for it without checking
// isShown().
void SingleEndPanel::hide(std::function<void()> done) {
  if (!group_) return;
  engine::TweenParams slide;
  // Relative to the present y: a panel at rest goes from 0 to the offset that show() starts from.
  slide.y = group_->y + (h_ - 50);
  slide.time = 1000;
  slide.easing = engine::easing::inOutExpo;
  slide.onComplete = scope_.bind([done = std::move(done)] {
    if (done) done();
  });
  tweens_.to(group_, slide);
}

// May be called repeatedly or with nothing shown. It ends the panel without running arrived or
// done itself, and both show() and the destructor rely on it.
void SingleEndPanel::remove() {
  scope_.reset();
  if (group_) group_->removeSelf();
  group_.reset();
}

}  // namespace quarrimo
