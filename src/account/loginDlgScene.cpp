/*
 * Puts the login box into a pop-up and turns its outcome into the record that the pop-up closes
 * with. build creates the box, shows it and takes the back key, which ends the scene just as the
 * close button does. Both that path and a successful login finish in exitPopup, which cleans the
 * box before the scene closes.
 */
#include "src/account/loginDlgScene.hpp"

#include <memory>

#include "src/account/accountKit.hpp"
#include "src/account/accountScenes.hpp"
#include "src/account/pobbleLogin.hpp"
#include "src/account/popupScene.hpp"
#include "src/app/util.hpp"
#include "src/socialui/socialui.hpp"

namespace quarrimo {

namespace {

class LoginDlgScene final : public PopupScene {
 public:
  static engine::Ref<LoginDlgScene> make(App& app, const Json& params) {
    engine::Ref<LoginDlgScene> scene(new LoginDlgScene(app));
    scene->build(params);
    return scene;
  }

 private:
  explicit LoginDlgScene(App& app) : PopupScene(app) {}

  void build(const Json& params) {
    id = kLoginDlgScene;
    PobbleLogin::Options o;
    o.onClose = [this] { exitPopup(account::closedRecord()); };
    o.onLoginSuccess = [this](const Json& reply) { onLogin(reply); };
    // Without this key the option stays null and the name field starts blank.
    if (params.is_object() && params.contains("preFilledUser")) o.preFilledUser = params["preFilledUser"];
    // The box's handlers run from its own buttons and replies, which it drops when cleaned.
    box_ = socialui::newPobbleLoginDialog(app_, self(), std::move(o));
    box_->show();
    takeBackKey([this] { exitPopup(account::closedRecord()); });
  }

  void onLogin(const Json& reply) {
    // Copied, not referenced, because the record below still needs it after exitPopup has cleaned
    // the box.
    const std::string password = box_->loginPassword();
    app_.socialComm().onLoginSuccessDefault(reply, password);
    app_.socialModel().writeGamePlayed(util::field(util::field(reply, "data"), "user_id"));
    exitPopup(account::successRecord("login", reply, password));
  }

  void exitPopup(const Json& record) {
    // Cleaning first removes the text fields and cuts off replies before the closing record goes
    // out.
    if (box_) box_->clean();
    closeWith(record);
  }

  std::unique_ptr<PobbleLogin> box_;
};

}  // namespace

engine::Ref<engine::Group> makeLoginDlgScene(App& app, const engine::Json& params) {
  return LoginDlgScene::make(app, params);
}

}  // namespace quarrimo
