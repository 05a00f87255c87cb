#pragma once
// Scenes by name, the change between them, and the single popup.
//
// A change: the factory builds the new scene at once (an unknown name, a factory that throws
// or returns null shows an error alert with "OK" and changes nothing). Then, with "fade", a
// full-screen rectangle of the fade colour fades in over kFadeMs, the new scene replaces the
// old one, and the rectangle fades out over kFadeMs and is removed; with no effect the new
// scene replaces the old one after kSwapDelayMs. Until the change is over, further changes
// are ignored and an invisible full-screen layer over everything swallows all touches.
// While a popup is open the same layer lies just below it.
//
// Leaving, in this order: once the name is known and no other change is running, the scene
// on screen is told it leaves (Group::onExit: the scene first, then its child groups), then
// the next scene is built, then (after the fade or the delay) the old group is removed. A
// scene therefore releases its timers, tweens and listeners in its onExit and never by hand
// before asking for a change; a factory that fails leaves the old scene on screen, exited.
// A popup is told it leaves just before hidePopup removes it.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "engine/core/ref.hpp"
#include "engine/core/scope.hpp"
#include "engine/core/timers.hpp"
#include "engine/display/group.hpp"
#include "engine/display/shapes.hpp"
#include "engine/tween/tweens.hpp"
#include "engine/widget/alert.hpp"

namespace engine {

class SceneManager {
 public:
  // params is null when none was passed.
  using Factory = std::function<Ref<Group>(const Json& params)>;
  using OnClose = std::function<void(const Json& result)>;
  static constexpr int64_t kFadeMs = 200;
  static constexpr int64_t kSwapDelayMs = 50;

  SceneManager(Timers& timers, Tweens& tweens, Alerts& alerts, double screenWidth, double screenHeight);
  SceneManager(const SceneManager&) = delete;
  SceneManager& operator=(const SceneManager&) = delete;

  // The manager's root view; the application inserts it into its top-level group once.
  const Ref<Group>& view() const { return view_; }

  void registerScene(const std::string& name, Factory factory);
  bool hasScene(const std::string& name) const { return factories_.count(name) != 0; }

  // effect: "fade" or "" (none; any other name is treated as none). fadeColor: black when
  // not given. True when the change was started.
  bool gotoScene(const Json& params, const std::string& name, const std::string& effect = "",
                 std::optional<Color> fadeColor = std::nullopt);

  // True when the popup was opened. A second popup shows the error alert and fails; a popup
  // named like the current scene is ignored.
  bool showPopup(const Json& params, const std::string& name, OnClose onClose = {});
  // Removes the popup, then calls its onClose with the result. False when none is open.
  bool hidePopup(const Json& result = nullptr);

  // The scene on screen (the old one until the swap); "" before the first.
  const std::string& currentScene() const { return current_; }
  const Ref<Group>& currentView() const { return currentView_; }
  // The scene a change is heading for; "" when none is in progress.
  const std::string& pendingScene() const { return pending_; }
  bool isChanging() const { return changing_; }
  bool hasPopup() const { return popupView_ != nullptr; }
  const std::string& popupName() const { return popupName_; }
  const Ref<Group>& popupView() const { return popupView_; }
  // The touch-swallowing layer, while it is in the view (for tests and tools).
  Ref<DisplayObject> blocker() const;

 private:
  Ref<Group> build(const std::string& name, const Json& params, const char* what);
  void swap();
  void finishChange();
  void placeBlocker();
  void showError(const std::string& message);

  Timers& timers_;
  Tweens& tweens_;
  Alerts& alerts_;
  double w_, h_;
  Ref<Group> view_ = Group::make();
  Ref<Rect> blocker_;
  Ref<Rect> fade_;
  std::map<std::string, Factory> factories_;

  std::string current_;
  Ref<Group> currentView_;
  std::string pending_;
  Ref<Group> pendingView_;
  bool changing_ = false;

  std::string popupName_;
  Ref<Group> popupView_;
  OnClose onClose_;

  Scope scope_;  // last: callbacks of timers and tweens do nothing once the manager is gone
};

}  // namespace engine
