#pragma once
// The sign-up prompt for a guest who asks to play with friends: "Sign up to add friends", a
// "Signup" button and a close button, over a veil that swallows every touch. Shown at once.
#include <functional>
#include <memory>

#include "engine/core/ref.hpp"
#include "engine/core/scope.hpp"
#include "engine/display/group.hpp"
#include "engine/widget/button.hpp"

namespace quarrimo {

class App;

class FriendPopup {
 public:
  static std::unique_ptr<FriendPopup> make(App& app, const engine::Ref<engine::Group>& gameGroup,
                                           std::function<void()> onClose, std::function<void()> onSignup);
  ~FriendPopup();
  FriendPopup(const FriendPopup&) = delete;
  FriendPopup& operator=(const FriendPopup&) = delete;

  // Removes the button and the group.
  void remove();

  const engine::Ref<engine::Group>& group() const { return group_; }
  const engine::Ref<engine::Button>& signupButton() const { return signupButton_; }

 private:
  FriendPopup(App& app, std::function<void()> onClose, std::function<void()> onSignup);
  void build(const engine::Ref<engine::Group>& gameGroup);

  App& app_;
  std::function<void()> onClose_;
  std::function<void()> onSignup_;
  engine::Ref<engine::Group> group_;
  engine::Ref<engine::Button> signupButton_;
  engine::Scope scope_;  // guards the handlers
};

}  // namespace quarrimo
