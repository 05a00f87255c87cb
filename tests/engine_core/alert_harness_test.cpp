/*
 * Checks the scene harness together with the runtime it drives: taps, alerts, keys, the frame loop
 * and simulated time. Most tests share a fixture with one button on the stage and a tap counter,
 * so a touch that gets through shows up in the count. Time moves only when a test steps frames or
 * advances the clock, which makes frame counts and firing times exact. A tap on an object that a
 * finger could not reach throws, so such a test fails at the tap itself.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/display/shapes.hpp"
#include "engine/display/sprite.hpp"
#include "engine/testing/harness.hpp"

namespace engine {
namespace {

// The button covers x 110 to 210 and y 220 to 260, so a touch at its centre (160, 240) hits it
// unless something lies above. The listener captures `this`, which is sound because the fixture
// outlives the test body.
struct HarnessFixture : ::testing::Test {
  testing::SceneHarness h;
  Ref<Rect> button = Rect::make(100, 40);
  int taps = 0;
  void SetUp() override {
    button->id = "btn";
    button->placeAt(ReferencePoint::Center, 160, 240);
    button->addTapListener([this](const TapEvent&) {
      ++taps;
      return true;
    });
    h.runtime().stage()->insert(button);
  }
};

TEST_F(HarnessFixture, AlertButtonsReportTheirIndexAndSwallowTouchesBelow) {
  std::vector<int> pressed;
  auto alert = h.runtime().alerts().show("Pobble Social", "Are you sure?", {"Cancel", "OK"},
                                         [&](int i) { pressed.push_back(i); });
  EXPECT_TRUE(h.hasText("Pobble Social"));
  EXPECT_TRUE(h.hasText("Are you sure?"));
  EXPECT_TRUE(h.hasId("alert_button_1"));
  EXPECT_TRUE(h.hasId("alert_button_2"));
  // Below the alert nothing can be tapped.
  EXPECT_THROW(h.tap(button), std::runtime_error);
  // Both touches count as handled although no alert button is there: one lies over the stage
  // button, the other in an empty corner. The unchanged tap count shows that the alert kept them.
  EXPECT_TRUE(h.touch(160, 240));
  EXPECT_TRUE(h.touch(5, 5));
  EXPECT_EQ(taps, 0);
  h.tapId("alert_button_2");
  // Button indices start at 1, as in the ids, so "OK", the second label, reports 2.
  EXPECT_EQ(pressed, (std::vector<int>{2}));
  EXPECT_FALSE(alert->isOpen());
  EXPECT_FALSE(h.hasText("Pobble Social"));
  h.tap(button);
  EXPECT_EQ(taps, 1);
}

TEST_F(HarnessFixture, AlertLiesAboveTheStageInTheNativeLayer) {
  auto alert = h.runtime().alerts().show("T", "M");
  EXPECT_EQ(alert->view()->parent(), h.runtime().nativeLayer());
  // With no labels given, the alert gets a single "OK" button.
  EXPECT_EQ(alert->buttons(), (std::vector<std::string>{"OK"}));
  // Something raised to the front of the stage still stays under the alert.
  auto top = Rect::make(320, 480);
  // The rectangle covers the whole stage and would take the tap if the alert shared its layer.
  top->addTapListener([](const TapEvent&) { return true; });
  h.runtime().stage()->insert(top);
  h.tapText("OK");
  EXPECT_EQ(h.runtime().alerts().openCount(), 0u);
  EXPECT_TRUE(h.runtime().alerts().show("again", "")->isOpen());
  EXPECT_TRUE(h.runtime().alerts().cancel(h.runtime().alerts().top()));
}

TEST_F(HarnessFixture, TappingFailsLoudlyOnHiddenCoveredOrClippedObjects) {
  button->isVisible = false;
  EXPECT_THROW(h.tap(button), std::runtime_error);
  button->isVisible = true;
  button->alpha = 0;
  EXPECT_THROW(h.tapId("btn"), std::runtime_error);  // not found: alpha 0 is not shown
  button->alpha = 1;

  auto cover = Rect::make(320, 480);
  // A listener that returns true makes the cover take the touch, and that is what makes the button
  // unreachable.
  cover->addTouchListener([](const TouchEvent&) { return true; });
  h.runtime().stage()->insert(cover);
  try {
    h.tap(button);
    FAIL() << "expected a throw";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("covered"), std::string::npos) << e.what();
  }
  // The cover has to go before the next tap, which would otherwise fail for this reason rather
  // than test the decoration.
  cover->removeSelf();

  auto decoration = Rect::make(320, 480);  // no listener: a finger goes through it
  h.runtime().stage()->insert(decoration);
  h.tap(button);
  EXPECT_EQ(taps, 1);

  auto clipper = Group::make();
  clipper->setClip(Bounds::ofSize(0, 0, 10, 10));
  h.runtime().stage()->insert(clipper);
  // Inserting moves the button off the stage into the clipper. Only the area from (0, 0) to (10,
  // 10) shows there, and the button starts at x 110, so all of it is cut away.
  clipper->insert(button);
  EXPECT_THROW(h.tap(button), std::runtime_error);

  auto loose = Rect::make(10, 10);
  EXPECT_THROW(h.tap(loose), std::runtime_error);  // on no tree
  EXPECT_THROW(h.byId("nothing"), std::runtime_error);
}

TEST_F(HarnessFixture, KeysAndSystemEventsReachTheirListeners) {
  std::vector<std::string> seen;
  h.runtime().input().addKeyListener([&](const KeyEvent& e) {
    seen.push_back(e.keyName + ":" + keyPhaseName(e.phase));
    return true;
  });
  h.runtime().input().addSystemListener([&](const SystemEvent& e) { seen.push_back(e.type); });
  // One pressKey sends both phases, down and then up.
  EXPECT_TRUE(h.pressKey("back"));
  h.systemEvent("applicationExit");
  EXPECT_EQ(seen, (std::vector<std::string>{"back:down", "back:up", "applicationExit"}));
}

// The runtime's loop runs every facility: queued input, timers, HTTP completions, tweens
// and the sprites in its tree.
TEST_F(HarnessFixture, TheRuntimeLoopDrivesEveryFacility) {
  auto& rt = h.runtime();
  std::vector<std::string> order;
  // Posted touches wait in a queue. Both phases arrive in the single frame stepped below and
  // together make one tap.
  rt.input().postTouch(TouchPhase::Began, 160, 240);
  rt.input().postTouch(TouchPhase::Ended, 160, 240);
  rt.timers().after(0, [&] { order.push_back("timer"); });
  HttpRequest req;
  req.url = "http://example.test/x";
  rt.services().http->request(req, [&](const HttpResponse& r) { order.push_back("http:" + r.body); });
  // The reply is set after the request was made but before any frame runs, so the completion is
  // delivered within the loop.
  h.fakes().http->replyTo("example.test", "hello");
  TweenParams p;
  p.x = 0;
  // A duration of 0 lets the tween complete in the first frame, after the timer and the HTTP
  // reply.
  p.time = 0;
  p.onComplete = [&] { order.push_back("tween"); };
  rt.tweens().to(button, p);
  auto sprite = Sprite::make(SpriteSheet::make("s.png", 10, 10, 4), {{"s", 1, 4, 400, 0}});
  rt.stage()->insert(sprite);
  sprite->play();
  int draws = 0;
  rt.setRenderer([&] { ++draws; });

  h.stepFrames(1);
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(order, (std::vector<std::string>{"timer", "http:hello", "tween"}));
  EXPECT_EQ(draws, 1);
  // 200 ms are 6 frames at 30 a second, which with the first makes 7 draws. The sprite noted its
  // start in the first frame and shows each picture for 100 ms, so after 200 ms it is on its
  // third.
  h.advance(200);
  EXPECT_EQ(sprite->frame(), 3);
  EXPECT_EQ(draws, 7);
}

TEST_F(HarnessFixture, AdvanceUntilStopsAtTheFrameThatMadeItTrueOrAtTheLimit) {
  bool fired = false;
  h.runtime().timers().after(120, [&] { fired = true; });
  EXPECT_TRUE(h.advanceUntil([&] { return fired; }, 1000));
  // Frames fall at about 33, 67, 100 and 133 ms. The timer due at 120 therefore fires in the
  // fourth, and the clock stops there.
  EXPECT_EQ(h.now(), 133);
  EXPECT_FALSE(h.advanceUntil([] { return false; }, 100));
  // A condition that never holds uses up the full limit: 133 + 100.
  EXPECT_EQ(h.now(), 233);
}

// A button holding the focus that is removed hears "cancelled" at the next frame.
TEST_F(HarnessFixture, FocusedObjectRemovedHearsCancelledAtTheNextFrame) {
  std::vector<std::string> phases;
  button->addTouchListener([&](const TouchEvent& e) {
    phases.push_back(touchPhaseName(e.phase));
    if (e.phase == TouchPhase::Began) h.runtime().input().setFocus(button);
    return true;
  });
  h.touchBegan(160, 240);
  // The button has left the tree, yet the focus still leads the closing phase to it; without that
  // it would be left in a touch that never ends.
  button->removeSelf();
  h.stepFrames(1);
  EXPECT_EQ(phases, (std::vector<std::string>{"began", "cancelled"}));
  EXPECT_EQ(h.runtime().input().focus(), nullptr);
}

TEST(Harness, WorksOnARuntimeItDoesNotOwn) {
  auto fakes = testing::makeFakeServices();
  // The runtime takes the services, and the harness takes the rest of the fakes, through which the
  // test still reaches the fake HTTP client.
  Runtime runtime(std::move(fakes.services));
  testing::SceneHarness h(runtime, std::move(fakes));
  auto r = Rect::make(10, 10);
  int taps = 0;
  // Counts the tap and returns true at once, since the count is above 0 from the first tap on.
  r->addTapListener([&](const TapEvent&) { return ++taps > 0; });
  runtime.stage()->insert(r);
  h.tap(r);
  h.advance(100);
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(runtime.clock().nowMs(), 100);
  EXPECT_NE(h.fakes().http, nullptr);

  Services real;
  real.clock = std::make_unique<RealClock>();
  Runtime onRealTime(std::move(real));
  // The harness refuses a runtime that runs on the real clock.
  EXPECT_THROW(testing::SceneHarness bad(onRealTime), std::invalid_argument);
}

TEST(Runtime, StageBelowNativeLayerAndConfigurableSize) {
  testing::SceneHarness h(RuntimeConfig{480, 320, 60});
  auto& rt = h.runtime();
  EXPECT_EQ(rt.root()->child(0), rt.stage());
  EXPECT_EQ(rt.root()->child(1), rt.nativeLayer());
  EXPECT_EQ(rt.width(), 480);
  EXPECT_EQ(rt.loop().fps(), 60);
  // One second at the configured 60 frames a second gives exactly 60 frames.
  h.advance(1000);
  EXPECT_EQ(rt.loop().frameCount(), 60u);
}

}  // namespace
}  // namespace engine
