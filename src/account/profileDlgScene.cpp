/*
 * Waits until friends and news are loaded, or the time limit is over, and then opens the social
 * window once. The bus message, the model's own listener and the timer all lead to check(), and
 * the first call that may open the window ends the waiting. Closing runs the other way: the
 * window's onClose cleans it a frame later and hands the close record to the opener.
 */
#include "src/account/profileDlgScene.hpp"

#include <memory>

#include "src/account/accountKit.hpp"
#include "src/account/accountScenes.hpp"
#include "src/account/popupScene.hpp"
#include "src/social/socialModel.hpp"
#include "src/socialui/socialWindow.hpp"
#include "src/socialui/socialui.hpp"

namespace quarrimo {

namespace {

class ProfileDlgScene final : public PopupScene {
 public:
  static engine::Ref<ProfileDlgScene> make(App& app) {
    // build() cannot run in the constructor: it may reach self(), and shared_from_this() needs a
    // shared pointer that already owns the scene.
    engine::Ref<ProfileDlgScene> scene(new ProfileDlgScene(app));
    scene->build();
    return scene;
  }
  ~ProfileDlgScene() override { stopListening(); }

 private:
  explicit ProfileDlgScene(App& app) : PopupScene(app), bus_(*app.services().bus) {}

  void build() {
    id = kProfileDlgScene;
    modelListener_ = bus_.add("modelInitialized", scope_.bind([this](const Json&) { check(false); }));
    auto model = app_.socialModel().mySocialData();
    if (!model || !model->onDataReady.loadedFriends || !model->onDataReady.loadedNews) {
      ModelListener listener;
      listener.onModelInit = scope_.bind([this](const Json&) { check(false); });
      app_.socialModel().initializeData(app_.settings().getAllSettings(), std::move(listener));
    } else {
      check(false);
    }
    // A request that never comes back must not leave the player on an empty screen: the window
    // then opens with whatever has arrived.
    timers_.after(kProfileWaitMs, scope_.bind([this] { check(true); }));
    takeBackKey([this] {
      if (window_) window_->touchCloseBtn();
    });
  }

  void check(bool timeUp) {
    if (window_) return;
    auto model = app_.socialModel().mySocialData();
    // After the time limit the model may still be null or half loaded, and the window gets it as
    // it is.
    const bool loaded = model && model->onDataReady.loadedFriends && model->onDataReady.loadedNews;
    if (!loaded && !timeUp) return;
    stopListening();
    socialui::ProfileDialogOptions o;
    o.onClose = scope_.bind([this] { onWindowClosed(); });
    o.state = model;
    o.hasAccount = app_.settings().getValue("user_status") != "GUEST";
    o.orientation = "portrait";
    window_ = socialui::newProfileDialog(app_, self(), std::move(o));
    window_->show();
  }

  void onWindowClosed() {
    // The window's own close button runs this: close a frame later, outside its handler.
    timers_.after(0, scope_.bind([this] {
      stopListening();
      if (window_) window_->clean();
      closeWith(account::closedRecord());
    }));
  }

  void onLeave() override {
    stopListening();
    if (window_) window_->clean();
  }

  void stopListening() {
    if (modelListener_) bus_.remove(modelListener_);
    // Zero means "not listening", so the calls from check(), onLeave() and the destructor can
    // follow one another.
    modelListener_ = 0;
  }

  engine::NotificationBus& bus_;  // the runtime's: outlives the scene
  engine::ListenerId modelListener_ = 0;
  std::shared_ptr<SocialUiNormal> window_;
};

}  // namespace

engine::Ref<engine::Group> makeProfileDlgScene(App& app, const engine::Json&) { return ProfileDlgScene::make(app); }

}  // namespace quarrimo
