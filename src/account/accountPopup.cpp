/*
 * Draws a framed column of buttons over a veil and passes each press on to the callbacks its owner
 * supplied. make() constructs the object and then builds it, with press() wrapping each button's
 * callback in a sound and an analytics event. Those callbacks may destroy the pop-up, so they run
 * last and from a local copy. remove() ends the scope the handlers are bound to and then takes the
 * display objects away.
 */
#include "src/account/accountPopup.hpp"

#include "src/app/app.hpp"

namespace quarrimo {

std::unique_ptr<AccountPopup> AccountPopup::make(App& app, const engine::Ref<engine::Group>& menuGroup,
                                                 Handlers handlers) {
  std::unique_ptr<AccountPopup> popup(new AccountPopup(app, std::move(handlers)));
  popup->build(menuGroup);
  return popup;
}

// The member pointer is resolved at the press, not when the button is built:
// press("AccountLoginClicked", &Handlers::onLogin) logs the event and then looks up onLogin. Sound
// and event come first because they need app_, which may be out of reach once the callback has
// run.
engine::Button::Handler AccountPopup::press(const char* event, std::function<void()> Handlers::*handler) {
  // The scope ends with this pop-up, so `this` is valid whenever the handler runs.
  return scope_.bind([this, event, handler](const engine::ButtonEvent&) {
    app_.sounds().playSound(Sounds::Effect::tapSound);
    app_.analytics().logEvent(event);
    auto fn = handlers_.*handler;  // a copy: the menu removes the pop-up from inside
    if (fn) fn();
  });
}

void AccountPopup::build(const engine::Ref<engine::Group>& menuGroup) {
  DisplayUtil& ui = app_.displayUtil();
  const DeviceConstants& k = app_.constants();
  const double W = ui.W(), H = ui.H();
  group_ = engine::Group::make();
  group_->id = "accountPopup";

  auto [bgW, bgH] = ui.getBGDimensions();
  auto veil = ui._insertRect(group_, W / 2, H / 2, bgW, bgH, RP_C, 0, rgb(90, 90, 90), rgb(90, 90, 90));
  veil->alpha = 0.5;
  veil->id = "accountPopup_veil";
  veil->addTouchListener([](const engine::TouchEvent&) { return true; });
  veil->addTapListener([](const engine::TapEvent&) { return true; });

  // Just the exact status "GUEST" gives the short box with two buttons; any other value, an empty
  // one included, gives three.
  const bool guest = app_.settings().getValue("user_status") == "GUEST";
  const double height = guest ? kGuestHeight : kHeight;
  const double left = (W - kWidth) / 2, top = (H - height) / 2;
  ui.newBox(group_, left, top, kWidth, height, rgb(206, 153, 102), rgb(121, 68, 46), rgb(58, 33, 19));

  auto close = ui.newImageRect(group_, "images/social/btn2_close.png", left + kWidth - 33, top + 3, 30, 30, RP_TL);
  close->id = "accountPopup_close";
  close->addTouchListener(scope_.bindOr(true, [this](const engine::TouchEvent& e) {
    if (e.phase == engine::TouchPhase::Ended) {
      app_.sounds().playSound(Sounds::Effect::tapSound);
      // Copied for the same reason as in press(): the owner may delete this pop-up inside onClose,
      // so nothing after the call touches a member.
      auto onClose = handlers_.onClose;
      if (onClose) onClose();
    }
    return true;
  }));

  struct Entry {
    const char* id;
    const char* label;
    const char* event;
    std::function<void()> Handlers::*handler;
  };
  // The order here is the order on screen, from top to bottom.
  std::vector<Entry> entries = {{"account_login", "Login", "AccountLoginClicked", &Handlers::onLogin}};
  if (!guest)
    entries.push_back({"account_social", "Pobble Social", "AccountPobbleSocialClicked", &Handlers::onProfile});
  entries.push_back({"account_signup", "Signup", "AccountSignupClicked", &Handlers::onSignup});

  // The 12 is the gap between the visible parts of neighbouring buttons, as y is the centre of a
  // button and grows by one visible height plus 12.
  const double step = k.BTN_VISIBLE_HEIGHT + 12;
  double y = top + 42 + k.BTN_HEIGHT / 2;
  for (const Entry& e : entries) {
    // Login is offered whatever the stored status says: logging in is how an account whose
    // status this game does not know becomes usable again.
    DisplayUtil::ButtonOptions b = ui.standardButton(e.id, e.label, 155, 20);
    b.onRelease = press(e.event, e.handler);
    buttons_.push_back(ui.wBtn(group_, b, W / 2, y, RP_C));
    y += step;
  }

  if (menuGroup) menuGroup->insert(group_);
}

// The scope goes first, so that no handler can run while the buttons are being taken down. The
// cleared list and reference make a second call harmless, which the destructor relies on after an
// explicit remove().
void AccountPopup::remove() {
  scope_.reset();
  for (auto& b : buttons_)
    if (b) b->removeSelf();
  buttons_.clear();
  if (group_) group_->removeSelf();
  group_.reset();
}

}  // namespace quarrimo
