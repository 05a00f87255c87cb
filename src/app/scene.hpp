#pragma once
// What every screen keeps: its timers and tweens in named sets, a scope for its callbacks,
// and the leave routine that releases them and clears the back-key hook before the next
// scene is asked for. A screen derives from Scene and is its own root group, so the scene
// manager's ownership of the group is the screen's lifetime.
#include <optional>
#include <string>

#include "engine/core/scope.hpp"
#include "engine/core/timers.hpp"
#include "engine/display/group.hpp"
#include "engine/tween/tweens.hpp"
#include "src/app/app.hpp"

namespace quarrimo {

class Scene : public engine::Group {
 public:
  App& app() { return app_; }

 protected:
  explicit Scene(App& app) : app_(app), timers_(app.timers()), tweens_(app.tweens()) {}

  // Releases everything the screen started and clears ON_BACK_BUTTON.
  virtual void leave() {
    scope_.reset();
    timers_.cancelAll();
    tweens_.cancelAll();
    app_.constants().ON_BACK_BUTTON = nullptr;
  }
  // leave(), then the change.
  bool leaveTo(const Json& params, const std::string& name, const std::string& effect = "",
               std::optional<engine::Color> fadeColor = std::nullopt) {
    leave();
    return app_.gotoScene(params, name, effect, fadeColor);
  }

  // The App outlives every scene it builds (the scene manager stops changing scenes first).
  App& app_;
  engine::TimerSet timers_;
  engine::TweenSet tweens_;
  engine::Scope scope_;  // callbacks bound through it do nothing once the screen has left
};

}  // namespace quarrimo
