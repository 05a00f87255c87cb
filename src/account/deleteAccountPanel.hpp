#pragma once
// The confirmation of "Delete my account" in the profile editor's "More" tab: it says what goes,
// asks for the account's password (the service asks for it again) and says plainly why a
// refusal changed nothing. Once the service has deleted the account, the device forgets it and
// starts again from a fresh guest, through the start-up flow that ends on the menu.
#include <functional>
#include <memory>
#include <string>

#include "engine/core/ref.hpp"
#include "engine/core/scope.hpp"
#include "engine/display/group.hpp"
#include "engine/display/text.hpp"
#include "engine/widget/button.hpp"
#include "engine/widget/text_field.hpp"

namespace quarrimo {

class App;

namespace account {

// What the confirmation says when the service did not delete the account.
std::string deletionRefusal(const engine::Json& reply);
// The deleted account is gone from the device: its record, its saved password and the session.
void forgetDeletedAccount(App& app);
// Closes any pop-up (the social window) and goes to the start-up flow, which signs the device
// in as a new guest and opens the menu.
void leaveAfterDeletion(App& app);

}  // namespace account

class DeleteAccountPanel {
 public:
  static constexpr double kTimeoutSeconds = 15;
  static constexpr int64_t kDeletedNoticeMs = 1500;  // how long "deleted" shows before the leave

  struct Options {
    double top = 0;  // the area it covers: the "More" tab's panel
    double height = 0;
    std::function<void()> onClose;  // "Keep it"; runs inside the button's handler
  };
  static std::unique_ptr<DeleteAccountPanel> make(App& app, const engine::Ref<engine::Group>& parent, Options options);
  ~DeleteAccountPanel();
  DeleteAccountPanel(const DeleteAccountPanel&) = delete;
  DeleteAccountPanel& operator=(const DeleteAccountPanel&) = delete;

  void showNative();
  void hideNative();
  void clean();

  void touchDeleteBtn();
  bool requestRunning() const { return running_; }
  const engine::Ref<engine::Text>& messageLine() const { return message_; }

 private:
  DeleteAccountPanel(App& app, Options options) : app_(app), options_(std::move(options)) {}
  void build(const engine::Ref<engine::Group>& parent);
  void onReply(const engine::Json& reply);
  void say(const std::string& text, bool isError);
  void setButtonsActive(bool on);

  App& app_;
  Options options_;
  engine::Ref<engine::Group> group_;
  engine::Ref<engine::TextField> password_;
  engine::Ref<engine::Text> message_;
  engine::Ref<engine::Button> deleteBtn_, keepBtn_;
  bool running_ = false;
  bool deleted_ = false;
  engine::Scope scope_;  // last
};

}  // namespace quarrimo
