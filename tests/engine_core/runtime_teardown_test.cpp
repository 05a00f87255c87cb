#include <gtest/gtest.h>

#include <memory>

#include "engine/display/group.hpp"
#include "engine/display/shapes.hpp"
#include "engine/runtime/runtime.hpp"
#include "engine/testing/fakes.hpp"
#include "engine/tween/tweens.hpp"

namespace engine {
namespace {

// A screen as the game writes them: it owns a tween set and a timer set, and cancels them in
// its destructor.
class Screen : public Group {
 public:
  Screen(Runtime& rt, bool* destroyed) : tweens_(rt.tweens()), timers_(rt.timers()), destroyed_(destroyed) {}
  ~Screen() override {
    tweens_.cancelAll();
    timers_.cancelAll();
    *destroyed_ = true;
  }
  TweenSet tweens_;
  TimerSet timers_;

 private:
  bool* destroyed_;
};

// The current scene (and anything in the native layer) goes before the facilities it cancels
// into. Under the sanitizer build the wrong order is a use-after-free.
TEST(RuntimeTeardown, TheCurrentSceneGoesBeforeTheTweensAndTimersItCancels) {
  bool sceneGone = false, overlayGone = false;
  std::weak_ptr<Screen> watched;
  {
    auto fakes = testing::makeFakeServices();
    Runtime rt(std::move(fakes.services));
    rt.stage()->insert(rt.scenes().view());
    rt.scenes().registerScene("s", [&](const Json&) -> Ref<Group> {
      auto screen = std::make_shared<Screen>(rt, &sceneGone);
      auto box = Rect::make(10, 10);
      screen->insert(box);
      screen->tweens_.to(box, TweenParams{.x = 100, .time = 10000});
      screen->timers_.every(100, 0, [](int) {});
      watched = screen;
      return screen;
    });
    rt.scenes().gotoScene(Json(), "s", "", Color{});
    rt.loop().runFor(200);
    ASSERT_FALSE(watched.expired());

    auto overlay = std::make_shared<Screen>(rt, &overlayGone);
    overlay->timers_.after(5000, [] {});
    rt.nativeLayer()->insert(overlay);
  }
  EXPECT_TRUE(sceneGone);
  EXPECT_TRUE(overlayGone);
  EXPECT_TRUE(watched.expired());
}

}  // namespace
}  // namespace engine
