#pragma once
// What every screen keeps: its timers and tweens in named sets and a scope for its callbacks,
// all released when it leaves. A screen derives from Scene and is its own root group, so the
// scene manager's ownership of the group is the screen's lifetime.
//
// Leaving: a screen asks for the next one with app().gotoScene(...). The scene manager then
// calls onExit(), which runs the screen's own onLeave() and releases the rest (scope, timers,
// tweens, the back-key hook, then the parts of the screen that are groups), before the next
// scene is built. No screen releases anything by hand before a change.
#include <optional>
#include <string>

#include "engine/core/scope.hpp"
#include "engine/core/timers.hpp"
#include "engine/display/group.hpp"
#include "engine/tween/tweens.hpp"
#include "src/app/app.hpp"
#include "src/app/sceneNames.hpp"

namespace quarrimo {

class Scene : public engine::Group {
 public:
  App& app() { return app_; }

  void onExit() final {
    onLeave();
    scope_.reset();
    timers_.cancelAll();
    tweens_.cancelAll();
    app_.navigation().ON_BACK_BUTTON = nullptr;
    engine::Group::onExit();
  }

 protected:
  explicit Scene(App& app) : app_(app), timers_(app.timers()), tweens_(app.tweens()) {}

  // What this screen does when it leaves, beyond what every screen does: stop its music,
  // leave its room, drop its listeners and slots, raise its scene counter. Runs as the change
  // away begins, while the screen is still whole and its scope still alive.
  virtual void onLeave() {}

  // The App outlives every scene it builds (the scene manager stops changing scenes first).
  App& app_;
  engine::TimerSet timers_;
  engine::TweenSet tweens_;
  engine::Scope scope_;  // callbacks bound through it do nothing once the screen has left
};

}  // namespace quarrimo
