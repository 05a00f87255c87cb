/*
 * Builds the screen where a practice size is picked and turns one press into one scene change. The
 * size buttons, the back arrow and the back key all end in leave(), which lets nothing through
 * once a change has started. choose() also passes on the size and, with calm effects, the clock
 * mode that the switch button keeps in the settings. On exit the buttons, the back key and the
 * bound callbacks are let go before the base class runs its own exit.
 */
#include "src/game/singleScene.hpp"
#include "src/ui/textOverArt.hpp"

#include "engine/display/shapes.hpp"
#include "engine/display/text.hpp"
#include "src/app/calmEffects.hpp"
#include "src/app/sceneNames.hpp"

namespace quarrimo {

namespace {
using engine::ReferencePoint;
}  // namespace

engine::Ref<engine::Group> SingleScene::create(SingleServices& services) {
  auto scene = engine::Ref<SingleScene>(new SingleScene(services));
  scene->build();
  return scene;
}

void SingleScene::build() {
  id = sceneNames::kSingle;
  const double w = services_.runtime().width();
  const double h = services_.runtime().height();
  services_.playMusic(services_.menuMusic());
  services_.setBackButton(scope_.bind([this] { leave(nullptr, sceneNames::kMenu); }));

  auto background = engine::Image::make("images/bg-main1.png", 380, 570);
  background->placeAt(ReferencePoint::Center, w / 2, h / 2);
  insert(background);

  backArrow_ = makeBackArrow(
      services_.runtime().input(),
      [this] {
        backArrow_->setActive(false);
        services_.playSound(SoundEffect::tapSound);
        leave(nullptr, sceneNames::kMenu);
      },
      scope_);
  insert(backArrow_);

  auto title = engine::Text::make("SINGLE PLAYER", services_.fontDef(), 20, services_.runtime().fontMetrics());
  title->color = engine::Color::rgb255(255, 150, 40);
  outlineOverArt(*title);  // orange on the pale sky
  title->placeAt(ReferencePoint::TopCenter, w / 2, 10);
  insert(title);

  // The pair is centred on (W/2, 5H/8), "HARD" 50 points below "EASY".
  const double middle = 5 * h / 8;
  easyBtn_ = services_.standardButton("easyBtn", "EASY", 155, 18,
                                      scope_.bind([this] { choose(4, "SinglePlayerEasyClicked"); }));
  easyBtn_->placeAt(ReferencePoint::Center, w / 2, middle - 25);
  insert(easyBtn_);
  hardBtn_ = services_.standardButton("hardBtn", "HARD", 155, 18,
                                      scope_.bind([this] { choose(6, "SinglePlayerHardClicked"); }));
  hardBtn_->placeAt(ReferencePoint::Center, w / 2, middle + 25);
  insert(hardBtn_);
  services_.bounce(easyBtn_);
  services_.bounce(hardBtn_);

  // Only a stored true switches this on; null or the number 1 counts as off.
  calm_ = services_.getValue(kCalmEffectsKey) == true;
  if (calm_) {
    // Read only with calm effects on, so a no-clock choice saved earlier changes nothing without
    // them.
    noClock_ = services_.getValue(kNoClockKey) == true;
    drawClockSwitch();
  }
}

void SingleScene::drawClockSwitch() {
  const double w = services_.runtime().width();
  const double h = services_.runtime().height();
  // The label is set when the button is made, so a change of mode replaces the whole button; the
  // old one goes first, or two would lie on each other.
  if (clockBtn_) clockBtn_->removeSelf();
  // The label says the mode in words; it does not bounce, it is a setting, not a way to play.
  clockBtn_ = services_.standardButton("clockBtn", noClock_ ? "NO CLOCK" : "WITH CLOCK", 155, 16, scope_.bind([this] {
    // choose() deactivates this button, so the mode cannot flip once a size is picked.
    if (!clockBtn_ || !clockBtn_->isActive()) return;
    services_.playSound(SoundEffect::tapSound);
    noClock_ = !noClock_;
    services_.setValue(kNoClockKey, noClock_);
    drawClockSwitch();
  }));
  clockBtn_->placeAt(ReferencePoint::Center, w / 2, 5 * h / 8 + 100);
  insert(clockBtn_);
}

void SingleScene::choose(int size, const char* event) {
  auto& pressed = size == 4 ? easyBtn_ : hardBtn_;
  // The first press deactivates both size buttons, so EASY followed quickly by HARD still asks for
  // one room, with size 4.
  if (!pressed || !pressed->isActive()) return;
  for (auto* object : {easyBtn_.get(), hardBtn_.get(), backArrow_.get(), clockBtn_.get()}) {
    if (!object) continue;
    object->setActive(false);
    object->alpha = kInactiveAlpha;
  }
  services_.playSound(SoundEffect::tapSound);
  services_.logEvent(event);
  services_.playMusic(std::nullopt);
  engine::Json params{{"size", size}};
  // The key is left out when the clock runs: HARD without a clock sends size 6 and noClock true,
  // HARD with it just size 6.
  if (calm_ && noClock_) params["noClock"] = true;
  leave(params, sceneNames::kSingleRoom);
}

void SingleScene::leave(const engine::Json& params, const std::string& scene) {
  if (left_) return;
  // Stays false when the change did not start, so a later call may try again.
  left_ = services_.gotoScene(params, scene, "fade");
}

void SingleScene::onExit() {
  left_ = true;
  if (easyBtn_) easyBtn_->removeSelf();
  if (hardBtn_) hardBtn_->removeSelf();
  if (clockBtn_) clockBtn_->removeSelf();
  services_.setBackButton(nullptr);
  scope_.reset();
  engine::Group::onExit();
}

}  // namespace quarrimo
