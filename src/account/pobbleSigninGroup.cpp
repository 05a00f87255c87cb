/*
 * Draws three buttons over two see-through rectangles and wires each button to the matching
 * callback in the options. make() binds the handlers through the strip's scope, so clean(), which
 * the destructor also runs, cuts them off. An empty callback leaves a button whose press calls
 * nothing.
 */
#include "src/account/pobbleSigninGroup.hpp"

#include "src/account/accountKit.hpp"
#include "src/app/app.hpp"

namespace quarrimo {

std::unique_ptr<PobbleSigninGroup> PobbleSigninGroup::make(App& app, const engine::Ref<engine::Group>& parent,
                                                           Options options) {
  std::unique_ptr<PobbleSigninGroup> strip(new PobbleSigninGroup(std::move(options)));
  const Options& o = strip->options_;
  auto group = engine::Group::make();
  group->id = "pobbleSigninGroup";
  // The options count alpha up to 255, the display objects up to 1: the default 150 becomes about
  // 0.59, and 300 is held at 1.
  const double a = std::clamp(o.alpha, 0.0, 255.0) / 255.0;
  const double left = o.x - kWidth / 2, top = o.y;
  auto box =
      account::roundedRect(group, left, top, kWidth, kHeight, 12, 0, engine::Color::white(), engine::Color::white());
  box->alpha = a;
  auto band = app.displayUtil()._insertRect(group, left, top + 12, kWidth, kHeight - 24, RP_TL, 0,
                                            account::socialBlue(), account::socialBlue());
  band->alpha = a;

  auto handler = [&scope = strip->scope_](std::function<void()> fn) {
    return scope.bind([fn = std::move(fn)](const engine::ButtonEvent&) {
      if (!fn) return;
      auto copy = fn;  // the strip may be cleaned from inside
      copy();
    });
  };
  // With x = 160 the three centres lie at 75, 160 and 245.
  const double cy = top + kHeight / 2, step = 85;
  strip->login_ = account::colorButton(app, group, "blue", "signin_login", "Log In", 75, 33, 14, o.x - step, cy, RP_C,
                                       handler(o.onLogin));
  strip->signup_ = account::colorButton(app, group, "red", "signin_signup", "Sign Up", 75, 33, 14, o.x, cy, RP_C,
                                        handler(o.onSignup));
  strip->guest_ = account::colorButton(app, group, "green", "signin_guest", "Guest", 75, 33, 14, o.x + step, cy, RP_C,
                                       handler(o.onGuest));
  strip->group_ = group;
  if (parent) parent->insert(group);
  return strip;
}

void PobbleSigninGroup::clean() {
  // The scope ends before the buttons go, so their removal cannot run a handler. The emptied
  // references make a second call harmless.
  scope_.reset();
  for (auto* b : {&login_, &signup_, &guest_}) {
    if (*b) (*b)->removeSelf();
    b->reset();
  }
}

}  // namespace quarrimo
