#include "src/app/app.hpp"

#include <algorithm>
#include <stdexcept>

#include "src/app/configValues.hpp"
#include "src/app/sceneList.hpp"

namespace quarrimo {

namespace {

void require(bool present, const char* what) {
  if (!present) throw std::invalid_argument(std::string("the application needs the platform's ") + what);
}

}  // namespace

App::App(engine::Runtime& runtime, Json application) : runtime_(runtime), config_(std::move(application)) {
  engine::Services& s = runtime_.services();
  require(s.files && s.credentials != nullptr, "file and credential stores");
  require(s.http != nullptr, "HTTP client");
  require(s.mixer != nullptr, "audio mixer");
  require(s.device != nullptr, "device information");
  require(s.analytics != nullptr, "analytics service");
  require(s.log != nullptr, "debug log");
  require(s.bus != nullptr, "notification bus");

  // Start-up, in the order the entry first uses each part. The configuration is read and the
  // scene manager with its root view exists (the runtime made it) before this runs.
  settings_ = std::make_unique<Settings>(*s.files, *s.credentials, s.log.get());
  socialSettings_ = std::make_unique<SocialSettingsOfStore>(*settings_);

  communications_ =
      std::make_unique<Communications>(config_, *s.http, runtime_.timers(), runtime_.clock(), *s.log, session_);
  roomLayerStop_ = [this] { communications_->stop(); };

  const engine::DeviceInfo& device = s.device->info();
  flags_ = computeDeviceFlags(device, runtime_.width(), runtime_.height());
  constants_ = computeDeviceConstants(device);

  analytics_ = std::make_unique<TandrelAnalytics>(config_, device, *s.analytics);
  analytics_->start();

  installTracking_ = std::make_unique<TandrelInstallTracking>(config_, device, *s.http, *s.files, *s.log,
                                                              [&clock = *s.clock] { return clock.unixMs() / 1000; });
  installTracking_->trackInstall();

  s.device->hideStatusBar();

  // Both handlers live as long as the App; the destructor takes them off the input. The key
  // listener comes before the keyboard's, so that a focused text field (asked first, being
  // newer) still gets its keys.
  keyListener_ = runtime_.input().addKeyListener([this](const engine::KeyEvent& e) { return onKey(e); });
  systemListener_ = runtime_.input().addSystemListener([this](const engine::SystemEvent& e) { onSystemEvent(e); });
  keyboard_ = engine::Keyboard::make(runtime_.input());

  // Made here rather than on first use so that no screen meets a half-built App.
  sounds_ = std::make_unique<Sounds>(*s.mixer, *settings_, flags_.IS_IOS5);
  displayUtil_ = std::make_unique<DisplayUtil>(runtime_, flags_, constants_);
  socialComm_ = std::make_unique<SocialComm>(config_, *s.http, runtime_.timers(), *socialSettings_, session_);
  socialModel_ = std::make_unique<SocialModel>(config_, *socialComm_, *s.bus, *socialSettings_, runtime_.clock());

  top_ = engine::Group::make();
  top_->id = "app_top";
  top_->insert(runtime_.scenes().view());
  runtime_.stage()->insert(top_);
  linkOut_ = std::make_unique<LinkOut>(*this);

  registerScenes(*this);
}

App::~App() {
  runtime_.input().removeListener(keyListener_);
  runtime_.input().removeListener(systemListener_);
  keyboard_.reset();
  if (top_) top_->removeSelf();
}

void App::start() { gotoScene(nullptr, kFirstScene); }

bool App::openScene(const std::string& name, const Json& params) {
  if (!hasScene(name)) return false;
  return gotoScene(params, name);
}

void App::registerScene(const std::string& name, SceneFactory factory) {
  // The scene manager is the runtime's and outlives the App; no change of scene is asked for
  // once the App is gone (the program stops running frames first), so `this` stays valid.
  runtime_.scenes().registerScene(
      name, [this, factory = std::move(factory)](const Json& params) { return factory(*this, params); });
}

bool App::hasScene(const std::string& name) const { return runtime_.scenes().hasScene(name); }

bool App::gotoScene(const Json& params, const std::string& name, const std::string& effect,
                    std::optional<engine::Color> fadeColor) {
  return runtime_.scenes().gotoScene(params, name, effect, fadeColor);
}

bool App::onKey(const engine::KeyEvent& event) {
  // Every key is reported as handled, so the platform never acts on one by itself: in
  // particular "back" never closes the application unless a scene says so.
  if (event.phase != engine::KeyPhase::Up) return true;

  if (event.keyName == "back" && linkOut_->gate() && linkOut_->gate()->isOpen()) {
    linkOut_->gate()->cancel();  // the gate is on top of the screen whose hook this would be
    return true;
  }
  if (event.keyName == "back" && navigation_.ON_BACK_BUTTON) {
    // A copy: the hook may replace or clear itself while it runs.
    auto hook = navigation_.ON_BACK_BUTTON;
    hook();
  }
  if (services().device->info().platformName == "Android") {
    engine::Mixer& mixer = *services().mixer;
    float volume = mixer.masterVolume();
    if (event.keyName == "volumeUp") volume = std::min(1.0f, volume + 0.2f);
    if (event.keyName == "volumeDown") volume = std::max(0.0f, volume - 0.2f);
    mixer.setMasterVolume(volume);
  }
  return true;
}

void App::onSystemEvent(const engine::SystemEvent& event) {
  if (event.type != "applicationExit") return;
  if (roomLayerStop_) roomLayerStop_();
  settings_->saveData();
}

}  // namespace quarrimo
