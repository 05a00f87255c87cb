/*
 * Wraps the registration flow in a pop-up and turns its outcome into one closing record. The
 * flow's success handler starts a login with the name, id and password that the flow holds, and
 * only an accepted login is filed and closes the scene with a "register" record. Leaving early
 * closes it with the closed record instead, and both ways out end in exitPopup.
 */
#include "src/account/signupDlgScene.hpp"

#include <memory>

#include "src/account/accountKit.hpp"
#include "src/account/accountScenes.hpp"
#include "src/account/popupScene.hpp"
#include "src/account/signupFlow.hpp"
#include "src/app/session.hpp"
#include "src/app/util.hpp"
#include "src/social/socialComm.hpp"
#include "src/social/socialModel.hpp"
#include "src/socialui/socialui.hpp"

namespace quarrimo {

namespace {

class SignupDlgScene final : public PopupScene {
 public:
  static engine::Ref<SignupDlgScene> make(App& app) {
    engine::Ref<SignupDlgScene> scene(new SignupDlgScene(app));
    scene->build();
    return scene;
  }

 private:
  explicit SignupDlgScene(App& app) : PopupScene(app) {}

  void build() {
    id = kSignupDlgScene;
    SignupFlow::Options o;
    o.onClose = [this] { exitPopup(account::closedRecord()); };
    o.onRegisterSuccess = [this](const Json& mesg) { onRegistered(mesg); };
    o.onRegisterFailure = [](const Json&) {};  // the flow has said why; the player stays on its screen
    // The flow's handlers run from its own buttons and replies, which it drops when cleaned.
    flow_ = socialui::newSignupDialog(app_, self(), std::move(o));
    flow_->show();
    // The back key takes the cross's route, so once the account exists it logs in instead of
    // abandoning it.
    takeBackKey([this] { flow_->touchCloseBtn(); });
  }

  void onRegistered(const Json&) {
    // One login runs at a time; a refusal clears the flag so that the next press can retry.
    if (loggingIn_) return;
    loggingIn_ = true;
    const std::string password = flow_->proposedPassword();
    const Json userId = flow_->accountUserId();
    Json idNumber = userId;
    // When userIdOf yields nothing, the id goes to the login as it came.
    if (auto n = userIdOf(userId)) idNumber = *n;
    app_.socialComm().login(flow_->newAvatarName(), idNumber, password,
                            scope_.bind([this, password](const Json& reply) {
                              loggingIn_ = false;
                              // Refused: the last screen stays, and "LET'S GO!" tries again.
                              if (!SocialComm::isOk(reply)) return;
                              app_.socialComm().onLoginSuccessDefault(reply, password);
                              app_.socialModel().writeGamePlayed(util::field(util::field(reply, "data"), "user_id"));
                              exitPopup(account::successRecord("register", reply, password));
                            }));
  }

  void exitPopup(const Json& record) {
    // The flow is cleaned but not destroyed here, because the call can come from its own close
    // button.
    if (flow_) flow_->clean();
    closeWith(record);
  }

  std::unique_ptr<SignupFlow> flow_;
  bool loggingIn_ = false;
};

}  // namespace

engine::Ref<engine::Group> makeSignupDlgScene(App& app, const engine::Json&) { return SignupDlgScene::make(app); }

}  // namespace quarrimo
