/*
 * Builds the title animation hidden, fades it in and out, and takes it apart at the end. The
 * constructor makes the display objects, start() chains two fades, and stop() leads to finish(),
 * which clears view_. After that, start() and stop() do nothing.
 */
#include "src/app/splash.hpp"

#include "src/ui/displayUtil.hpp"

namespace quarrimo {

bool Splash::isLandscape(const std::string& orientation) {
  // Any other text, an empty one included, gives the portrait layout.
  return orientation == "landscapeLeft" || orientation == "landscapeRight";
}

Splash::Splash(DisplayUtil& ui, engine::Tweens& tweens, const engine::Ref<engine::Group>& parent,
               const std::string& orientation, bool showTesting)
    : tweens_(tweens) {
  const bool landscape = isLandscape(orientation);
  const double W = ui.W(), H = ui.H();
  view_ = engine::Group::make();
  view_->id = "splash";
  auto [bgW, bgH] = ui.getBGDimensions();
  ui._insertRect(view_, W / 2, H / 2, bgW, bgH, RP_C, 0, rgb(102, 204, 255), rgb(102, 204, 255));

  group_ = engine::Group::make();
  group_->id = "splash_group";
  view_->insert(group_);
  auto sheet = engine::SpriteSheet::make(kKiteSheet, 210, 150, 22);
  kite_ = engine::Sprite::make(sheet, {engine::SpriteSequence{"floating", 1, 22, 3000, 0}});
  kite_->id = "splash_kite";
  if (landscape)
    kite_->placeAt(RP_C, 310, 90);
  else
    kite_->placeAt(RP_C, 230, 130);
  group_->insert(kite_);
  kite_->setSequence("floating");
  kite_->play();
  auto cloud = ui.newImageRect(group_, "images/splash/cloudtm.png", landscape ? 97 : 16.5, landscape ? 89 : 149, 274,
                               150, RP_TL);
  cloud->id = "splash_cloud";

  badge_ = ui.newImageRect(view_, "images/splash/gameon.png", landscape ? 240 : 160, landscape ? 223 : 283, 101.5, 30,
                           RP_TL);
  badge_->id = "splash_badge";

  if (showTesting) ui.newText(view_, "TESTING ONLY", W / 2, H / 2, "native.systemFont", 32, rgb(255, 0, 0), RP_C);

  // Only the kite with its cloud and the badge start invisible; the background and the testing
  // text are shown at once and go only in finish().
  group_->alpha = 0;
  badge_->alpha = 0;
  if (parent) parent->insert(view_);
}

Splash::~Splash() { tweens_.cancelAll(); }

void Splash::start(std::function<void()> onDone) {
  // The fades run one after the other, so onDone comes after 1250 + 1250 = 2500 ms.
  if (!view_) return;
  engine::TweenParams badgeIn;
  badgeIn.alpha = 1;
  badgeIn.time = kFadeInMs;
  badgeIn.onComplete = scope_.bind([onDone = std::move(onDone)] {
    if (onDone) onDone();
  });
  engine::TweenParams groupIn;
  groupIn.alpha = 1;
  groupIn.time = kFadeInMs;
  // The tweens are this object's (tweens_ cancels them when it goes), so `this` is valid here.
  groupIn.onComplete = scope_.bind([this, badgeIn] {
    // Without this test the badge could start to fade in while stop() is fading it out. The onDone
    // given to start() is then not called.
    if (stopping_) return;
    tweens_.to(badge_, badgeIn);
  });
  tweens_.to(group_, groupIn);
}

void Splash::stop(std::function<void()> onDone) {
  // A second stop() is ignored together with its callback, so a caller must not wait on it.
  if (!view_ || stopping_) return;
  stopping_ = true;
  engine::TweenParams out;
  out.alpha = 0;
  out.time = kFadeOutMs;
  out.delay = kStopDelayMs;
  // Started before onComplete is set, so that only the group's tween leads to finish(), after 600
  // + 1000 = 1600 ms.
  tweens_.to(badge_, out);
  out.onComplete = scope_.bind([this, onDone = std::move(onDone)]() mutable { finish(std::move(onDone)); });
  tweens_.to(group_, out);
}

void Splash::finish(std::function<void()> onDone) {
  tweens_.cancelAll();
  if (kite_) {
    kite_->pause();
    kite_->removeSelf();
    kite_.reset();  // the sheet goes with the last sprite that uses it
  }
  view_->removeSelf();
  view_.reset();
  group_.reset();
  badge_.reset();
  // Last, since the callback may change the scene and destroy this object; no member is touched
  // afterwards.
  if (onDone) onDone();
}

}  // namespace quarrimo
