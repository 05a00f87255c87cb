/*
 * Runs the sign-in flow as a chain of pop-ups over one background. build() picks the first step
 * from the parameters, each pop-up reports back with a JSON record, and onSignInClosed or
 * onSocialWindowClosed chooses what follows: the social window, the strip again or the menu. A
 * successful record first passes through takeSession and reloadSocialModel, so that the next
 * screen finds the new account. goToMenu is the way out, and its leaving_ flag stops pop-ups and
 * guest requests from starting afterwards. Pop-up and strip callbacks are bound to the scene's
 * scope.
 */
#include "src/account/accountScene.hpp"

#include <memory>

#include "src/account/accountKit.hpp"
#include "src/account/accountScenes.hpp"
#include "src/account/pobbleSigninGroup.hpp"
#include "src/app/scene.hpp"
#include "src/socialui/socialui.hpp"

namespace quarrimo {

namespace {

constexpr double kDimAlpha = 0.7;
constexpr double kStripAlpha = 100;

class AccountScene final : public Scene {
 public:
  // Built in two steps because build() calls self(), and shared_from_this() works only once a
  // shared reference owns the scene, which is not yet so in the constructor.
  static engine::Ref<AccountScene> make(App& app, const Json& params) {
    engine::Ref<AccountScene> scene(new AccountScene(app, params));
    scene->build();
    return scene;
  }
  ~AccountScene() override { stopListening(); }

 private:
  // Parameters that are not an object become an empty one, so the lookups in build() fall back to
  // their defaults and the social window opens.
  AccountScene(App& app, const Json& params)
      : Scene(app), params_(params.is_object() ? params : Json::object()), bus_(*app.services().bus) {}

  engine::Ref<engine::Group> self() { return std::static_pointer_cast<engine::Group>(shared_from_this()); }

  void build();
  void openLogin(bool fromStrip);
  void openSignup(bool fromStrip);
  void openSocialWindow();
  void onGuest();
  void onSignInClosed(const Json& record, bool fromStrip);
  void onSocialWindowClosed(const Json& record);
  void takeSession(const Json& reply);
  void reloadSocialModel();
  void goToMenu();
  void stopListening();
  void bindBackKey();
  void onLeave() override { stopListening(); }

  Json params_;
  engine::NotificationBus& bus_;  // the runtime's: outlives the scene
  engine::Ref<engine::Image> background_;
  engine::Ref<engine::Rect> dim_;
  std::unique_ptr<PobbleSigninGroup> strip_;
  // Zero means that no listener is registered.
  engine::ListenerId modelListener_ = 0;
  // True from the guest request until either of its callbacks, so a second tap sends nothing.
  bool guestRunning_ = false;
  // Set once in goToMenu and not cleared again.
  bool leaving_ = false;
};

void AccountScene::build() {
  id = kAccountScene;
  DisplayUtil& ui = app_.displayUtil();
  const double W = ui.W(), H = ui.H();
  auto [bgW, bgH] = ui.getBGDimensions();
  background_ = ui.newImageRect(self(), "images/bg-main1.png", W / 2, H / 2, bgW, bgH, RP_C);
  dim_ = ui._insertRect(self(), W / 2, H / 2, bgW, bgH, RP_C, 0, engine::Color::black(), engine::Color::black());
  dim_->alpha = kDimAlpha;
  // Stays hidden until a registration succeeds; onSignInClosed then darkens the background behind
  // the social window.
  dim_->isVisible = false;
  dim_->id = "account_dim";

  PobbleSigninGroup::Options strip;
  strip.x = W / 2;
  strip.y = 5 * H / 6;
  strip.alpha = kStripAlpha;
  strip.onLogin = scope_.bind([this] { openLogin(true); });
  strip.onSignup = scope_.bind([this] { openSignup(true); });
  strip.onGuest = scope_.bind([this] { onGuest(); });
  strip_ = socialui::makePobbleSigninGroup(app_, self(), std::move(strip));
  // The strip is built in every case but starts hidden, because the back key handler and
  // onSignInClosed use it whatever the parameters asked for.
  strip_->group()->isVisible = false;

  bindBackKey();

  if (params_.value("showNeedsAction", false) == true) {
    strip_->group()->isVisible = true;
    // The login dialog opens over the visible strip, and fromStrip is true so that closing it
    // unfinished returns to the strip and not to the menu.
    if (params_.contains("preFilledUser")) openLogin(true);
  } else if (params_.value("showLoginDialog", false) == true) {
    openLogin(false);
  } else if (params_.value("showSignupDialog", false) == true) {
    openSignup(false);
  } else {
    openSocialWindow();
  }
}

// fromStrip travels inside the close callback and decides where an unfinished login leads. The
// guard keeps to one pop-up at a time and opens none once the scene is leaving.
void AccountScene::openLogin(bool fromStrip) {
  if (leaving_ || app_.scenes().hasPopup()) return;
  app_.scenes().showPopup(params_, kLoginDlgScene,
                          scope_.bind([this, fromStrip](const Json& r) { onSignInClosed(r, fromStrip); }));
}

void AccountScene::openSignup(bool fromStrip) {
  if (leaving_ || app_.scenes().hasPopup()) return;
  app_.scenes().showPopup(params_, kSignupDlgScene,
                          scope_.bind([this, fromStrip](const Json& r) { onSignInClosed(r, fromStrip); }));
}

void AccountScene::openSocialWindow() {
  if (leaving_ || app_.scenes().hasPopup()) return;
  // The social window gets an empty object, while the login and signup dialogs receive this
  // scene's own parameters.
  app_.scenes().showPopup(Json::object(), kProfileDlgScene,
                          scope_.bind([this](const Json& r) { onSocialWindowClosed(r); }));
}

void AccountScene::onGuest() {
  if (leaving_ || guestRunning_ || app_.scenes().hasPopup()) return;
  guestRunning_ = true;
  SocialComm::GuestCallbacks cbs;
  cbs.onSuccess = scope_.bind([this](const Json& reply) {
    guestRunning_ = false;
    // The new guest is filed under its own id, as every signed-in account is.
    app_.socialComm().onLoginSuccessDefault(reply, std::nullopt);
    // Packed as a "login" success, so a new guest takes the same path as a typed login: session,
    // model, menu.
    onSignInClosed(account::successRecord("login", reply, app_.socialComm().getDeviceId()), false);
  });
  cbs.onError = scope_.bind([this](const Json&, const std::string&) {
    guestRunning_ = false;
    // After a failed guest request the login dialog counts as not coming from the strip, so
    // closing it unfinished goes to the menu.
    openLogin(false);
  });
  app_.socialComm().createGuestUser(std::move(cbs));
}

void AccountScene::bindBackKey() {
  // The back key leaves for the menu, except while the strip asks the player to choose.
  app_.navigation().ON_BACK_BUTTON = scope_.bind([this] {
    if (!app_.scenes().hasPopup() && !strip_->group()->isVisible) goToMenu();
  });
}

// A "login" success ends at the menu and a "register" success goes on to the social window.
// Anything else, such as {"type": "close"}, brings back the strip when the dialog came from it and
// otherwise goes to the menu. A record that is not an object changes nothing beyond the back key.
void AccountScene::onSignInClosed(const Json& record, bool fromStrip) {
  bindBackKey();  // the pop-up's leaving cleared it
  if (leaving_ || !record.is_object()) return;
  const std::string type = record.value("type", "");
  const bool success = record.value("result", "") == "success";
  if (type == "login" && success) {
    takeSession(record.value("mesg", Json::object()));
    reloadSocialModel();
    return goToMenu();
  }
  if (type == "register" && success) {
    dim_->isVisible = true;
    takeSession(record.value("mesg", Json::object()));
    reloadSocialModel();
    return openSocialWindow();
  }
  if (fromStrip) {
    strip_->group()->isVisible = true;
    return;
  }
  goToMenu();
}

void AccountScene::onSocialWindowClosed(const Json& record) {
  bindBackKey();
  dim_->isVisible = false;
  // Other types do not lead to the menu. One of them is "accountDeleted", with which
  // leaveAfterDeletion closes the pop-up before it goes to the splash scene itself.
  if (record.is_object() && record.value("type", "") == "close") goToMenu();
}

// A reply without a "user_id" in its "data" object leaves the current session as it was. A "sid"
// that is absent or not a string is passed on as no value, while the user id is still set.
void AccountScene::takeSession(const Json& reply) {
  const Json data = reply.is_object() ? reply.value("data", Json::object()) : Json::object();
  if (!data.is_object() || !data.contains("user_id")) return;
  std::optional<std::string> sid;
  if (reply.value("sid", Json()).is_string()) sid = reply["sid"].get<std::string>();
  app_.socialComm().setSession(data["user_id"], sid);
}

void AccountScene::reloadSocialModel() {
  // The scene itself does nothing with the announcement; the screens after it read the model.
  if (!modelListener_) modelListener_ = bus_.add("modelInitialized", [](const Json&) {});
  app_.socialModel().initializeData(app_.settings().getAllSettings(), ModelListener{});
}

void AccountScene::goToMenu() {
  if (leaving_) return;
  if (app_.scenes().isChanging()) {
    // The change into this scene is still fading; go once it is over.
    std::weak_ptr<engine::DisplayObject> weak = weak_from_this();
    app_.timers().after(engine::SceneManager::kFadeMs, [weak] {
      if (auto self = std::static_pointer_cast<AccountScene>(weak.lock())) self->goToMenu();
    });
    return;
  }
  // Set before the strip is taken down, so that nothing started from here on can open a pop-up
  // over the leaving scene.
  leaving_ = true;
  socialui::cleanPobbleSigninGroup(strip_.get());
  stopListening();
  isVisible = false;
  app_.gotoScene(Json::object(), sceneNames::kMenu, "fade", engine::Color::black());
}

// Reached from goToMenu, onLeave and the destructor; zeroing the id turns the later calls into
// no-ops.
void AccountScene::stopListening() {
  if (modelListener_) bus_.remove(modelListener_);
  modelListener_ = 0;
}

}  // namespace

engine::Ref<engine::Group> makeAccountScene(App& app, const engine::Json& params) {
  return AccountScene::make(app, params);
}

}  // namespace quarrimo
