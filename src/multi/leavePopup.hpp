#pragma once
// The leave notice: "Sorry!" and a reason over a grey veil, with a "Reconnect" button when the
// caller offers one. Built hidden into the caller's group; show() and hide() fade it.
#include <functional>
#include <memory>
#include <string>

#include "engine/core/ref.hpp"
#include "engine/core/scope.hpp"
#include "engine/display/group.hpp"
#include "engine/display/text.hpp"
#include "engine/tween/tweens.hpp"
#include "engine/widget/button.hpp"

namespace quarrimo {

class App;

class LeavePopup {
 public:
  static constexpr int64_t kFadeMs = 300;

  // gameGroup: the caller's group, which receives the notice on top.
  static std::unique_ptr<LeavePopup> make(App& app, const engine::Ref<engine::Group>& gameGroup,
                                          std::function<void()> onReconnect);
  ~LeavePopup();
  LeavePopup(const LeavePopup&) = delete;
  LeavePopup& operator=(const LeavePopup&) = delete;

  void show(const std::string& reason, bool showReconnect = false);
  void hide();
  // Removes the button and the group and stops the fade; show() does nothing afterwards.
  void remove();

  bool isShown() const;
  const engine::Ref<engine::Group>& group() const { return group_; }
  const engine::Ref<engine::Text>& reason() const { return reason_; }
  const engine::Ref<engine::Button>& reconnectButton() const { return reconnectButton_; }

 private:
  LeavePopup(App& app, std::function<void()> onReconnect);
  void build(const engine::Ref<engine::Group>& gameGroup);
  void setPartsVisible(bool on);
  void cancelTransition();

  App& app_;
  engine::Tweens& tweens_;  // the runtime's, which outlives the App and every screen
  std::function<void()> onReconnect_;
  engine::Ref<engine::Group> group_;
  engine::Ref<engine::Rect> veil_;
  engine::Ref<engine::Group> box_;
  engine::Ref<engine::Rect> blue_;
  engine::Ref<engine::Text> title_;
  engine::Ref<engine::Text> reason_;
  engine::Ref<engine::Button> reconnectButton_;
  engine::TweenId transition_ = 0;
  engine::Scope scope_;  // guards the button's handler
};

}  // namespace quarrimo
