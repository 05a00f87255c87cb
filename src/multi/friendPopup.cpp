/*
 * Puts a modal sign-up prompt on screen and takes it down again. make() constructs the object and
 * builds it in one go, so the caller receives a prompt that already sits in its group. The two
 * button handlers play the tap sound and call the caller's callback; neither closes the prompt, so
 * that is left to remove() or to destroying the object.
 */
#include "src/multi/friendPopup.hpp"

#include "src/app/app.hpp"

namespace quarrimo {

namespace {

constexpr double kBoxWidth = 220;
constexpr double kBoxHeight = 180;

}  // namespace

std::unique_ptr<FriendPopup> FriendPopup::make(App& app, const engine::Ref<engine::Group>& gameGroup,
                                               std::function<void()> onClose, std::function<void()> onSignup) {
  std::unique_ptr<FriendPopup> popup(new FriendPopup(app, std::move(onClose), std::move(onSignup)));
  popup->build(gameGroup);
  return popup;
}

FriendPopup::FriendPopup(App& app, std::function<void()> onClose, std::function<void()> onSignup)
    : app_(app), onClose_(std::move(onClose)), onSignup_(std::move(onSignup)) {}

FriendPopup::~FriendPopup() { remove(); }

void FriendPopup::build(const engine::Ref<engine::Group>& gameGroup) {
  DisplayUtil& ui = app_.displayUtil();
  const double W = ui.W(), H = ui.H();
  group_ = engine::Group::make();
  group_->id = "friendPopup";

  auto [bgW, bgH] = ui.getBGDimensions();
  auto veil = ui._insertRect(group_, W / 2, H / 2, bgW, bgH, RP_C, 0, rgb(90, 90, 90), rgb(90, 90, 90));
  veil->alpha = 0.5;
  veil->id = "friendPopup_veil";
  veil->addTouchListener([](const engine::TouchEvent&) { return true; });
  veil->addTapListener([](const engine::TapEvent&) { return true; });

  // Centres the box: on a 480 by 320 screen its top left corner is at (130, 70), and the parts
  // below are placed from there.
  const double left = (W - kBoxWidth) / 2, top = (H - kBoxHeight) / 2;
  ui.newBox(group_, left, top, kBoxWidth, kBoxHeight, rgb(206, 153, 102), rgb(121, 68, 46), rgb(58, 33, 19));

  // Handlers run from touches on objects inside group_, which this object owns; they are bound
  // through scope_, which ends with it, so a late touch never reaches a removed prompt.
  auto close = ui.newImageRect(group_, "images/social/btn2_close.png", left + kBoxWidth - 33, top + 3, 30, 30, RP_TL);
  close->id = "friendPopup_close";
  close->addTouchListener(scope_.bindOr(true, [this](const engine::TouchEvent& e) {
    if (e.phase == engine::TouchPhase::Ended) {
      app_.sounds().playSound(Sounds::Effect::tapSound);
      // A copy: the caller usually removes this prompt from inside the callback.
      auto onClose = onClose_;
      // The callback may destroy this object, so no member may be used after the call.
      if (onClose) onClose();
    }
    return true;
  }));

  ui.newText(group_, "Sign up to add friends", W / 2, top + 40, app_.constants().FONT_DEF, 20, rgb(255, 255, 255),
             RP_C);

  DisplayUtil::ButtonOptions b;
  b.id = "login";
  b.defaultImage = "images/btn_up.png";
  b.overImage = "images/btn_down.png";
  b.width = 155;
  b.height = 40;
  b.label = "Signup";
  b.font = app_.constants().FONT_DEF;
  b.size = 20;
  b.onRelease = scope_.bind([this](const engine::ButtonEvent&) {
    app_.sounds().playSound(Sounds::Effect::tapSound);
    auto onSignup = onSignup_;
    if (onSignup) onSignup();
  });
  signupButton_ = ui.wBtn(group_, b, W / 2, top + 110, RP_C);

  // With a null gameGroup the prompt is still built, but it has no parent.
  if (gameGroup) gameGroup->insert(group_);
}

void FriendPopup::remove() {
  // The destructor calls this again after an explicit remove(); the empty group_ makes the second
  // call do nothing.
  if (!group_) return;
  // The handlers are cut off first, before the objects that trigger them are taken apart.
  scope_.reset();
  if (signupButton_) signupButton_->removeSelf();
  signupButton_.reset();
  group_->removeSelf();
  group_.reset();
}

}  // namespace quarrimo
