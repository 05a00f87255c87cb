#pragma once
// The title animation of the start-up screen: a floating kite and the cloud with the game's
// name on light blue, then the badge. start() fades them in; stop() fades them out, removes
// the animation and only then calls back (the change of scene waits for it).
#include <functional>
#include <memory>
#include <string>

#include "engine/core/ref.hpp"
#include "engine/core/scope.hpp"
#include "engine/display/group.hpp"
#include "engine/display/shapes.hpp"
#include "engine/display/sprite.hpp"
#include "engine/tween/tweens.hpp"

namespace quarrimo {

class DisplayUtil;

class Splash {
 public:
  static constexpr int64_t kFadeInMs = 1250;  // the group, then the badge
  static constexpr int64_t kStopDelayMs = 600;
  static constexpr int64_t kFadeOutMs = 1000;
  static constexpr const char* kKiteSheet = "images/splash/kite_sprite.png";

  // orientation: "landscapeLeft" and "landscapeRight" choose the landscape layout.
  Splash(DisplayUtil& ui, engine::Tweens& tweens, const engine::Ref<engine::Group>& parent,
         const std::string& orientation, bool showTesting);
  ~Splash();
  Splash(const Splash&) = delete;
  Splash& operator=(const Splash&) = delete;

  void start(std::function<void()> onDone);
  void stop(std::function<void()> onDone);

  // The animation's own group; null once stop() has removed it.
  const engine::Ref<engine::Group>& view() const { return view_; }
  const engine::Ref<engine::Sprite>& kite() const { return kite_; }
  static bool isLandscape(const std::string& orientation);

 private:
  void finish(std::function<void()> onDone);

  engine::TweenSet tweens_;
  engine::Ref<engine::Group> view_;   // background, group, badge, testing text
  engine::Ref<engine::Group> group_;  // kite and cloud
  engine::Ref<engine::Image> badge_;
  engine::Ref<engine::Sprite> kite_;
  bool stopping_ = false;
  engine::Scope scope_;  // guards tween completions
};

}  // namespace quarrimo
