#pragma once
// The application: owns the process-wide modules (configuration, device profile and
// constants, navigation state, settings, sounds, drawing kit, room layer, social client and model, analytics,
// install tracking) on one engine::Runtime, runs the start-up, and handles hardware keys and
// system events for the whole run. Nothing of it is global: a test builds a fresh App on a
// harness runtime.
//
// Screens register themselves by name (registerScene, usually from registerScenes() in
// sceneList.cpp) with a factory that receives the App, through which they reach everything:
//   app.settings().getValue("soundOn");  app.sounds().playSound(Sounds::Effect::tapSound);
//   app.config()["game"]["firstScene"];  app.navigation().ON_BACK_BUTTON = ...;
//   app.displayUtil().newText(...);      app.gotoScene(nullptr, sceneNames::kMenu, "fade");
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/ref.hpp"
#include "engine/program/program.hpp"
#include "engine/runtime/runtime.hpp"
#include "engine/widget/text_field.hpp"
#include "src/app/deviceProfile.hpp"
#include "src/app/navigation.hpp"
#include "src/app/sceneNames.hpp"
#include "src/app/session.hpp"
#include "src/app/settings.hpp"
#include "src/app/socialSettings.hpp"
#include "src/app/sounds.hpp"
#include "src/multi/communications.hpp"
#include "src/promo/analytics.hpp"
#include "src/promo/installTracking.hpp"
#include "src/social/contentLists.hpp"
#include "src/social/socialComm.hpp"
#include "src/social/socialModel.hpp"
#include "src/ui/displayUtil.hpp"
#include "src/ui/linkOut.hpp"

namespace quarrimo {

class App final : public engine::Application {
 public:
  // A scene's constructor: builds the scene anew and returns its root group. params is null
  // when the change passed none.
  using SceneFactory = std::function<engine::Ref<engine::Group>(App& app, const Json& params)>;

  static constexpr const char* kFirstScene = sceneNames::kSplash;

  // application: the configuration tree, already read (loadConfig). Runs the start-up up to
  // the first scene; start() or openScene() then opens one. Every service of the runtime
  // must be present.
  App(engine::Runtime& runtime, Json application);
  ~App() override;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // --- engine::Application ---
  void start() override;
  bool openScene(const std::string& name, const Json& params) override;
  std::shared_ptr<engine::Keyboard> keyboard() const override { return keyboard_; }

  // --- scenes ---
  void registerScene(const std::string& name, SceneFactory factory);
  bool hasScene(const std::string& name) const;
  // effect: "fade" or "" (none). False when the change did not start (another is running,
  // or the scene could not be built: the manager then shows its alert).
  bool gotoScene(const Json& params, const std::string& name, const std::string& effect = "",
                 std::optional<engine::Color> fadeColor = std::nullopt);
  engine::SceneManager& scenes() { return runtime_.scenes(); }
  // The top-level group that holds the scene manager's view.
  const engine::Ref<engine::Group>& topGroup() const { return top_; }

  // --- the process-wide modules ---
  engine::Runtime& runtime() { return runtime_; }
  engine::Services& services() { return runtime_.services(); }
  engine::Timers& timers() { return runtime_.timers(); }
  engine::Tweens& tweens() { return runtime_.tweens(); }
  const engine::Clock& clock() { return runtime_.clock(); }
  const Json& config() const { return config_; }
  const DeviceFlags& flags() const { return flags_; }
  const DeviceConstants& constants() const { return constants_; }
  Navigation& navigation() { return navigation_; }
  // The signed-in session: written by the social client, read by the room layer.
  Session& session() { return session_; }
  Settings& settings() { return *settings_; }
  Sounds& sounds() { return *sounds_; }
  DisplayUtil& displayUtil() { return *displayUtil_; }
  Communications& communications() { return *communications_; }
  SocialComm& socialComm() { return *socialComm_; }
  SocialModel& socialModel() { return *socialModel_; }
  SocialSettings& socialSettings() { return *socialSettings_; }
  TandrelAnalytics& analytics() { return *analytics_; }
  TandrelInstallTracking& installTracking() { return *installTracking_; }
  // The profile choices, news templates and name words the server also checks against.
  const ContentLists& contentLists() const { return contentLists_; }
  // Every link out of the game opens here, behind the parent gate.
  LinkOut& linkOut() { return *linkOut_; }

  // The room layer's stop operation, run by the exit handler before the settings are saved.
  // Defaults to communications().stop(); a test or another room layer may replace it.
  void setRoomLayerStop(std::function<void()> stop) { roomLayerStop_ = std::move(stop); }

  // The two handlers the entry installs (public for tools; the runtime's input calls them).
  bool onKey(const engine::KeyEvent& event);
  void onSystemEvent(const engine::SystemEvent& event);

 private:
  engine::Runtime& runtime_;
  Json config_;
  // Before the modules that keep a reference to it.
  Session session_;
  ContentLists contentLists_ = ContentLists::shipped();
  std::unique_ptr<Settings> settings_;
  std::unique_ptr<SocialSettingsOfStore> socialSettings_;
  std::unique_ptr<Communications> communications_;
  DeviceFlags flags_;
  DeviceConstants constants_;
  Navigation navigation_;
  std::unique_ptr<TandrelAnalytics> analytics_;
  std::unique_ptr<TandrelInstallTracking> installTracking_;
  std::unique_ptr<Sounds> sounds_;
  std::unique_ptr<DisplayUtil> displayUtil_;
  std::unique_ptr<SocialComm> socialComm_;
  std::unique_ptr<SocialModel> socialModel_;
  std::unique_ptr<LinkOut> linkOut_;
  std::shared_ptr<engine::Keyboard> keyboard_;
  std::function<void()> roomLayerStop_;
  engine::ListenerId keyListener_ = 0;
  engine::ListenerId systemListener_ = 0;
  engine::Ref<engine::Group> top_;
};

}  // namespace quarrimo
