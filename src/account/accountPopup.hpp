#pragma once
// The account pop-up over the main menu: "Login", "Pobble Social" (named accounts only) and
// "Signup" in a framed box, over a grey layer that swallows every touch.
#include <functional>
#include <memory>

#include "engine/core/ref.hpp"
#include "engine/core/scope.hpp"
#include "engine/display/group.hpp"
#include "engine/widget/button.hpp"

namespace quarrimo {

class App;

class AccountPopup {
 public:
  struct Handlers {
    std::function<void()> onLogin, onProfile, onClose, onSignup;
  };
  static constexpr double kWidth = 220;
  static constexpr double kHeight = 220;
  static constexpr double kGuestHeight = 180;

  // Drawn at once into the menu's group.
  static std::unique_ptr<AccountPopup> make(App& app, const engine::Ref<engine::Group>& menuGroup, Handlers handlers);
  ~AccountPopup() { remove(); }
  AccountPopup(const AccountPopup&) = delete;
  AccountPopup& operator=(const AccountPopup&) = delete;

  // Removes the buttons and the group; their handlers do nothing afterwards.
  void remove();
  const engine::Ref<engine::Group>& group() const { return group_; }

 private:
  AccountPopup(App& app, Handlers handlers) : app_(app), handlers_(std::move(handlers)) {}
  void build(const engine::Ref<engine::Group>& menuGroup);
  engine::Button::Handler press(const char* event, std::function<void()> Handlers::*handler);

  App& app_;
  Handlers handlers_;
  engine::Ref<engine::Group> group_;
  std::vector<engine::Ref<engine::Button>> buttons_;
  engine::Scope scope_;  // ends with remove(): no handler of the buttons or the close image runs after
};

}  // namespace quarrimo
