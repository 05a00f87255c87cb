/*
 * Builds a notice once, hidden, and then shows and hides it as often as the caller likes. Two
 * things govern its appearance: the visibility of each part and the alpha of the whole group.
 * show() and hide() change both and share one fade id, so a new call stops the fade of the
 * previous one. After remove() the group is gone and both calls return without effect.
 */
#include "src/multi/leavePopup.hpp"
#include "src/ui/textOverArt.hpp"

#include "src/app/app.hpp"

namespace quarrimo {

namespace {

constexpr double kBoxWidth = 293.5;
constexpr double kBoxHeight = 250;

}  // namespace

std::unique_ptr<LeavePopup> LeavePopup::make(App& app, const engine::Ref<engine::Group>& gameGroup,
                                             std::function<void()> onReconnect) {
  std::unique_ptr<LeavePopup> popup(new LeavePopup(app, std::move(onReconnect)));
  popup->build(gameGroup);
  return popup;
}

LeavePopup::LeavePopup(App& app, std::function<void()> onReconnect)
    : app_(app), tweens_(app.tweens()), onReconnect_(std::move(onReconnect)) {}

LeavePopup::~LeavePopup() { remove(); }

void LeavePopup::build(const engine::Ref<engine::Group>& gameGroup) {
  DisplayUtil& ui = app_.displayUtil();
  const DeviceConstants& k = app_.constants();
  const double W = ui.W(), H = ui.H();

  group_ = engine::Group::make();
  group_->id = "leavePopup";

  auto [bgW, bgH] = ui.getBGDimensions();
  veil_ = ui._insertRect(group_, W / 2, H / 2, bgW, bgH, RP_C, 0, rgb(90, 90, 90), rgb(90, 90, 90));
  veil_->alpha = 0.5;
  // A notice that asks the player to reconnect must not let taps through to the menu below.
  veil_->addTouchListener([](const engine::TouchEvent&) { return true; });
  veil_->addTapListener([](const engine::TapEvent&) { return true; });

  const double left = (W - kBoxWidth) / 2, top = (H - kBoxHeight) / 2;
  box_ =
      ui.newBox(group_, left, top, kBoxWidth, kBoxHeight, rgb(255, 255, 255), rgb(120, 120, 120), rgb(190, 190, 190));
  // The band is 283.5 by 125 and runs from top + 50 to top + 175, leaving the title above it and
  // the button below.
  blue_ = ui._insertRect(group_, left + 5, top + 50, kBoxWidth - 10, kBoxHeight / 2, RP_TL, 0, rgb(160, 220, 246),
                         rgb(160, 220, 246));

  title_ = ui.newText(group_, "Sorry!", W / 2, top + 30, k.FONT_APPLECASUAL, 36, rgb(224, 5, 5), RP_C);
  title_->id = "leavePopup_title";

  DisplayUtil::ButtonOptions b;
  b.id = "reconnect";
  b.defaultImage = "images/buttons/" + k.BTN_PREFIX + "BiGbtn1.png";
  b.overImage = "images/buttons/" + k.BTN_PREFIX + "BiGbtn_ROLL.png";
  b.width = k.BIG_BUTTON_WIDTH;
  b.height = k.BIG_BUTTON_HEIGHT;
  b.label = "Reconnect";
  b.font = k.FONT_APPLECASUAL;
  b.size = 24;
  // The button lives inside group_, which this object owns; scope_ ends with it.
  b.onRelease = scope_.bind([this](const engine::ButtonEvent&) {
    app_.sounds().playSound(Sounds::Effect::tapSound);
    auto onReconnect = onReconnect_;  // a copy: the caller may remove the notice meanwhile
    if (onReconnect) onReconnect();
  });
  // Placed by its top edge so that the visible height ends 10 above the bottom of the box: with a
  // visible height of 50 the button starts at top + 190.
  reconnectButton_ = ui.wBtn(group_, b, W / 2, top + kBoxHeight - k.BIG_BUTTON_VISIBLE_HEIGHT - 10, RP_TC);

  reason_ = ui.newText(group_, "", W / 2, H / 2, k.FONT_APPLECASUAL, 24, rgb(255, 255, 255), RP_C);
  reason_->id = "leavePopup_reason";
  outlineOverArt(*reason_);  // white on the light-blue band

  // This walks the group's children, so it has to come after the last part has been inserted.
  setPartsVisible(false);
  group_->alpha = 0;
  if (gameGroup) gameGroup->insert(group_);
}

void LeavePopup::setPartsVisible(bool on) {
  for (const auto& part : group_->children()) part->isVisible = on;
}

void LeavePopup::cancelTransition() {
  // 0 means that there is no fade to cancel.
  if (transition_) tweens_.cancel(transition_);
  transition_ = 0;
}

// Each call starts the fade from alpha 0 again, even if the notice is already showing. Moving to
// the front lifts it over anything added to the caller's group since it was built.
void LeavePopup::show(const std::string& reason, bool showReconnect) {
  if (!group_) return;
  cancelTransition();
  group_->toFront();
  group_->alpha = 0;
  engine::TweenParams fade;
  fade.alpha = 1;
  fade.time = kFadeMs;
  fade.easing = engine::easing::outExpo;
  transition_ = tweens_.to(group_, fade);
  setPartsVisible(true);
  reason_->setText(reason);
  // The reason was built as an empty text, so it is centred again once its new content has given
  // it a size.
  reason_->placeAt(RP_C, app_.displayUtil().W() / 2, app_.displayUtil().H() / 2);
  // Has to follow setPartsVisible(true), which switches on the button along with the other parts.
  reconnectButton_->isVisible = showReconnect;
}

void LeavePopup::hide() {
  if (!group_) return;
  cancelTransition();
  engine::TweenParams fade;
  fade.alpha = 0;
  fade.time = kFadeMs;
  fade.easing = engine::easing::inExpo;
  transition_ = tweens_.to(group_, fade);
  // Visibility changes in this call, so isShown() is false at once and does not wait for the 300
  // ms fade to end.
  setPartsVisible(false);
}

void LeavePopup::remove() {
  if (!group_) return;
  scope_.reset();
  if (reconnectButton_) reconnectButton_->removeSelf();
  reconnectButton_.reset();
  // The fade targets group_, so it is stopped before the group is dropped.
  cancelTransition();
  group_->removeSelf();
  group_.reset();
}

// group_ is tested first because it is empty after remove(). Without a parent the notice counts as
// not shown, whatever its parts say.
bool LeavePopup::isShown() const { return group_ && group_->parent() && veil_->isVisible; }

}  // namespace quarrimo
