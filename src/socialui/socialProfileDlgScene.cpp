/*
 * Opens the profile dialog as a popup scene once friends and news are loaded. build either finds
 * the data ready or starts loading it, and each path ends in check, which makes the window at most
 * once. Closing is put off to a timer, and onLeave takes down whatever exists by then.
 */
#include "src/socialui/socialProfileDlgScene.hpp"

#include "src/app/scene.hpp"
#include "src/socialui/socialWindow.hpp"
#include "src/socialui/socialui.hpp"

namespace quarrimo {

namespace {

class SocialProfileDlgScene final : public Scene {
 public:
  explicit SocialProfileDlgScene(App& app) : Scene(app) {}

  void build() {
    id = socialui::kSocialProfileDlgScene;
    auto& bus = *app_.services().bus;
    // Registered before loading starts, so that an event sent during initializeData is not missed.
    listener_ = bus.add("modelInitialized", scope_.bind([this](const Json&) { check(); }));
    auto model = app_.socialModel().mySocialData();
    const bool sample = app_.config().value("social", Json::object()).value("debug_fake_socialprofile_data", false);
    if (!sample && (!model || !model->onDataReady.loadedFriends || !model->onDataReady.loadedNews)) {
      ModelListener l;
      l.onModelInit = scope_.bind([this](const Json&) { check(); });
      app_.socialModel().initializeData(app_.settings().getAllSettings(), std::move(l));
    } else {
      check();
    }
    // Set on both paths, so the back button also closes the scene while data is still loading.
    app_.navigation().ON_BACK_BUTTON = scope_.bind([this] { close(); });
  }

  const std::shared_ptr<SocialUiNormal>& window() const { return window_; }

 private:
  void check() {
    // The bus event and onModelInit can both lead here; the second call must not build another
    // window.
    if (window_) return;
    auto model = app_.socialModel().mySocialData();
    const bool sample = app_.config().value("social", Json::object()).value("debug_fake_socialprofile_data", false);
    if (!sample && (!model || !model->onDataReady.loadedFriends || !model->onDataReady.loadedNews)) return;
    stopListening();
    socialui::ProfileDialogOptions o;
    o.onClose = scope_.bind([this] { close(); });
    o.state = model;
    // Only the exact text "GUEST" counts as having no account; a missing status counts as having
    // one.
    o.hasAccount = app_.settings().getValue("user_status") != "GUEST";
    window_ = socialui::newProfileDialog(app_, std::static_pointer_cast<engine::Group>(shared_from_this()),
                                         std::move(o));
    window_->show();
  }

  void close() {
    // The flag is never reset, so repeated taps ask for one hidePopup only.
    if (closing_) return;
    closing_ = true;
    // Next frame: the close button that asked is still handling its touch now.
    timers_.after(0, scope_.bind([this] { app_.scenes().hidePopup(Json{{"type", "close"}}); }));
  }

  void stopListening() {
    // Zero means not registered, which makes a second call harmless when onLeave follows check.
    if (listener_) app_.services().bus->remove(listener_);
    listener_ = 0;
  }

  void onLeave() override {
    stopListening();
    if (window_) window_->clean();
  }

  engine::ListenerId listener_ = 0;
  std::shared_ptr<SocialUiNormal> window_;
  bool closing_ = false;
};

}  // namespace

engine::Ref<engine::Group> makeSocialProfileDlgScene(App& app, const engine::Json&) {
  auto scene = std::make_shared<SocialProfileDlgScene>(app);
  // Kept out of the constructor because check may run at once and calls shared_from_this, which
  // needs the shared_ptr to exist already.
  scene->build();
  return scene;
}

}  // namespace quarrimo
