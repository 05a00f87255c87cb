#pragma once
// socialui_pobblelogin: the login box of "Pobble Social" — the avatar name, the masked
// password, the failure line and "Login". It sends the login request and hands a success to
// its scene; it never reports a failure.
#include <cstdint>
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

class PobbleLogin {
 public:
  // A request left unanswered this long counts as no connection; its late reply is dropped.
  static constexpr double kLoginTimeoutSeconds = 15;

  struct Options {
    std::function<void()> onClose;
    std::function<void(const engine::Json& reply)> onLoginSuccess;
    engine::Json preFilledUser;  // {avatar_name, user_id} or null
  };

  // Built hidden inside parent.
  static std::unique_ptr<PobbleLogin> make(App& app, const engine::Ref<engine::Group>& parent, Options options);
  ~PobbleLogin();
  PobbleLogin(const PobbleLogin&) = delete;
  PobbleLogin& operator=(const PobbleLogin&) = delete;

  void show();
  void hide();
  // Removes the two text fields and the Login button; replies still on their way do nothing.
  void clean();

  void handleLoginClicked();

  // As sent in the last attempt.
  const std::string& loginUsername() const { return loginUsername_; }
  const std::string& loginPassword() const { return loginPassword_; }
  bool requestRunning() const { return running_; }

  const engine::Ref<engine::Group>& group() const { return group_; }
  const engine::Ref<engine::TextField>& usernameField() const { return username_; }
  const engine::Ref<engine::TextField>& passwordField() const { return password_; }
  const engine::Ref<engine::Text>& loginFailedMsg() const { return loginFailedMsg_; }

 private:
  PobbleLogin(App& app, Options options) : app_(app), options_(std::move(options)) {}
  void build(const engine::Ref<engine::Group>& parent);
  void onLoginCB(const engine::Json& result, uint64_t attempt);

  App& app_;
  Options options_;
  engine::Ref<engine::Group> group_;
  engine::Ref<engine::TextField> username_;
  engine::Ref<engine::TextField> password_;
  engine::Ref<engine::Text> loginFailedMsg_;
  engine::Ref<engine::Button> loginBtn_;
  engine::Ref<engine::Button> closeBtn_;
  std::string loginUsername_;
  std::string loginPassword_;
  bool running_ = false;
  uint64_t attempt_ = 0;  // a reply or time-out of an older attempt does nothing
  engine::Scope scope_;   // last
};

}  // namespace quarrimo
