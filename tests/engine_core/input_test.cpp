/*
 * Drives touch, key and system event dispatch over a small display tree and checks who hears an
 * event, in what order and when it stops. The fixture gives a test a hand-moved clock, a root
 * group and an Input reading both; helpers add rectangles and listeners that write to a shared
 * log. A touch is hit-tested from the top of the tree down until a listener returns true, unless
 * an object has taken the focus. Taps are worked out from a Began and Ended pair plus the clock.
 * Posted events sit in a queue until processQueued runs.
 */
#include "engine/input/input.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/display/group.hpp"
#include "engine/display/shapes.hpp"

namespace engine {
namespace {

struct InputFixture : ::testing::Test {
  ManualClock clock;
  Ref<Group> root = Group::make();
  // Members are initialised in declaration order, so this has to stay below clock and root, which
  // its initialiser uses.
  Input input{clock, root};
  std::vector<std::string> log;

  // Insertion order is stacking order: a rectangle made later lies above the earlier ones and is
  // hit first.
  Ref<Rect> rect(const std::string& id, double x, double y, double w, double h) {
    auto r = Rect::make(w, h);
    r->x = x;
    r->y = y;
    r->id = id;
    root->insert(r);
    return r;
  }
  // `consume` is the listener's answer to dispatch: true stops the event there, false lets it go
  // on to the next object below.
  void listen(const Ref<DisplayObject>& o, bool consume) {
    // The id, not the object: an object holding itself in its listener would never be freed.
    o->addTouchListener([this, id = o->id, consume](const TouchEvent& e) {
      log.push_back(id + ":" + touchPhaseName(e.phase));
      return consume;
    });
  }
};

TEST_F(InputFixture, TouchGoesTopmostFirstAndPropagatesUntilConsumed) {
  auto back = rect("back", 0, 0, 100, 100);
  auto mid = rect("mid", 0, 0, 100, 100);
  auto front = rect("front", 0, 0, 100, 100);
  listen(back, true);
  listen(mid, false);
  listen(front, false);
  rect("deco", 0, 0, 100, 100);  // on top, no listener: touches pass it by
  EXPECT_TRUE(input.dispatchTouch(TouchPhase::Began, 10, 10));
  EXPECT_EQ(log, (std::vector<std::string>{"front:began", "mid:began", "back:began"}));
  log.clear();
  // Swaps mid's answer from false to true. Nobody holds the focus, so Ended is hit-tested afresh
  // and now stops at mid, and back stays silent.
  mid->removeAllListeners();
  listen(mid, true);
  EXPECT_TRUE(input.dispatchTouch(TouchPhase::Ended, 10, 10));
  EXPECT_EQ(log, (std::vector<std::string>{"front:ended", "mid:ended"}));
  log.clear();
  EXPECT_FALSE(input.dispatchTouch(TouchPhase::Began, 200, 200));
  EXPECT_TRUE(log.empty());
}

TEST_F(InputFixture, GroupListenersHearTouchesOnTheirChildren) {
  auto g = Group::make();
  g->id = "button";
  auto face = Rect::make(50, 20);
  g->insert(face);
  // The child keeps its own x of 0, so on the stage it covers 100 to 150. The touch at 110 hits it
  // only if the group's offset is applied.
  g->x = 100;
  root->insert(g);
  listen(g, true);
  TouchEvent seen;
  // Second listener on the same object. The one before it returns true, so this one is not run and
  // `seen` keeps its default null target.
  g->addTouchListener([&](const TouchEvent& e) {
    seen = e;
    return true;
  });
  input.dispatchTouch(TouchPhase::Began, 110, 10);
  EXPECT_EQ(log, (std::vector<std::string>{"button:began"}));
  EXPECT_EQ(seen.target, nullptr) << "the first listener consumed it";
}

TEST_F(InputFixture, FocusSendsEveryLaterPhaseToTheFocusedObject) {
  auto button = rect("button", 0, 0, 50, 50);
  auto other = rect("other", 100, 0, 50, 50);
  listen(other, true);
  std::vector<std::string> seen;
  button->addTouchListener([&](const TouchEvent& e) {
    // Logs x and then xStart: after the move to 120 the entry reads "moved@120,10", since the
    // start stays where the touch began.
    seen.push_back(std::string(touchPhaseName(e.phase)) + "@" + std::to_string(int(e.x)) + "," +
                   std::to_string(int(e.xStart)));
    // Taking the focus while Began is being handled ties the rest of this touch to the button,
    // even when the finger is over another object.
    if (e.phase == TouchPhase::Began) input.setFocus(button);
    return true;
  });
  input.dispatchTouch(TouchPhase::Began, 10, 10);
  input.dispatchTouch(TouchPhase::Moved, 120, 10);  // over `other`, still the button's
  input.dispatchTouch(TouchPhase::Ended, 120, 10);
  EXPECT_EQ(seen, (std::vector<std::string>{"began@10,10", "moved@120,10", "ended@120,10"}));
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(input.focus(), nullptr);
  // The focus ended with the touch: the next touch is hit-tested again.
  input.dispatchTouch(TouchPhase::Began, 120, 10);
  EXPECT_EQ(log, (std::vector<std::string>{"other:began"}));
}

TEST_F(InputFixture, FocusedObjectRemovedGetsCancelledAndTheTouchGoesNowhere) {
  auto button = rect("button", 0, 0, 50, 50);
  auto under = rect("under", 0, 0, 50, 50);
  // It was inserted last and would lie on top; moved to the back, it leaves Began to the button,
  // yet is still there to catch the later phases if they leaked through.
  under->toBack();
  listen(under, true);
  std::vector<std::string> seen;
  button->addTouchListener([&](const TouchEvent& e) {
    seen.push_back(touchPhaseName(e.phase));
    if (e.phase == TouchPhase::Began) input.setFocus(button);
    return true;
  });
  input.dispatchTouch(TouchPhase::Began, 10, 10);
  button->removeSelf();
  input.dispatchTouch(TouchPhase::Moved, 12, 10);
  input.dispatchTouch(TouchPhase::Ended, 12, 10);
  EXPECT_EQ(seen, (std::vector<std::string>{"began", "cancelled"}));
  EXPECT_TRUE(log.empty()) << "the rest of a cancelled touch reaches nobody";
}

TEST_F(InputFixture, TapsCountUpAndNeedAShortMove) {
  auto r = rect("r", 0, 0, 100, 100);
  std::vector<int> taps;
  r->addTapListener([&](const TapEvent& e) {
    taps.push_back(e.numTaps);
    return true;
  });
  input.dispatchTouch(TouchPhase::Began, 10, 10);
  // A move of 2 still counts as a tap. The rectangle has no touch listener, so the true comes from
  // the tap listener consuming the tap.
  EXPECT_TRUE(input.dispatchTouch(TouchPhase::Ended, 12, 10));
  clock.advance(200);
  input.dispatchTouch(TouchPhase::Began, 10, 10);
  input.dispatchTouch(TouchPhase::Ended, 10, 10);
  // The tap 200 ms after the first raised the count to 2; a gap of 1000 ms is too long, so
  // counting starts again at 1.
  clock.advance(1000);
  input.dispatchTouch(TouchPhase::Began, 10, 10);
  input.dispatchTouch(TouchPhase::Ended, 10, 10);
  EXPECT_EQ(taps, (std::vector<int>{1, 2, 1}));
  input.dispatchTouch(TouchPhase::Began, 10, 10);
  input.dispatchTouch(TouchPhase::Ended, 60, 10);  // a drag, not a tap
  input.dispatchTouch(TouchPhase::Began, 10, 10);
  input.dispatchTouch(TouchPhase::Cancelled, 10, 10);
  EXPECT_EQ(taps.size(), 3u);
}

// The tap of a touch that began on a layer that has gone since (a scene change's touch
// blocker) reaches nobody that was not under the finger when it came down.
TEST_F(InputFixture, TapNeedsTheObjectUnderTheFingerAtBothEnds) {
  auto scene = rect("scene", 0, 0, 100, 100);
  int sceneTaps = 0;
  // The incremented count is above 0, so this both counts the tap and consumes it.
  scene->addTapListener([&](const TapEvent&) { return ++sceneTaps > 0; });
  auto blocker = rect("blocker", 0, 0, 100, 100);
  blocker->addTapListener([](const TapEvent&) { return true; });
  blocker->addTouchListener([](const TouchEvent&) { return true; });
  input.dispatchTouch(TouchPhase::Began, 10, 10);
  blocker->removeSelf();
  input.dispatchTouch(TouchPhase::Ended, 10, 10);
  EXPECT_EQ(sceneTaps, 0);
  auto late = rect("late", 0, 0, 100, 100);  // appeared during the touch
  // Returns false, so the tap passes on to the scene below. Both were under the finger at Began
  // and at Ended, which brings sceneTaps to 1.
  late->addTapListener([](const TapEvent&) { return false; });
  input.dispatchTouch(TouchPhase::Began, 10, 10);
  input.dispatchTouch(TouchPhase::Ended, 10, 10);
  EXPECT_EQ(sceneTaps, 1);
}

TEST_F(InputFixture, QueuedEventsWaitForProcessAndThoseItPostsWaitAgain) {
  auto r = rect("r", 0, 0, 100, 100);
  int n = 0;
  r->addTouchListener([&](const TouchEvent&) {
    ++n;
    // Posts again on each call, so a processQueued that also handled events added while it runs
    // would not come to an end here. One pass takes what was queued at its start and leaves the
    // new event, hence queued() is 1.
    input.postTouch(TouchPhase::Ended, 5, 5);
    return true;
  });
  input.postTouch(TouchPhase::Began, 5, 5);
  EXPECT_EQ(n, 0);
  input.processQueued();
  EXPECT_EQ(n, 1);
  EXPECT_EQ(input.queued(), 1u);
  input.processQueued();
  EXPECT_EQ(n, 2);
}

TEST_F(InputFixture, KeysGoNewestFirstUntilConsumedAndSystemEventsToAll) {
  std::vector<std::string> keys;
  ListenerId old = input.addKeyListener([&](const KeyEvent& e) {
    keys.push_back("old:" + e.keyName + ":" + keyPhaseName(e.phase));
    return true;
  });
  ListenerId overlay = input.addKeyListener([&](const KeyEvent& e) {
    keys.push_back("overlay:" + e.keyName);
    // Consumes "back" alone; "volumeUp" falls through to the older listener, which takes whatever
    // reaches it.
    return e.keyName == "back";
  });
  EXPECT_TRUE(input.dispatchKey({"back", KeyPhase::Up}));
  EXPECT_TRUE(input.dispatchKey({"volumeUp", KeyPhase::Down}));
  EXPECT_EQ(keys, (std::vector<std::string>{"overlay:back", "overlay:volumeUp", "old:volumeUp:down"}));
  EXPECT_TRUE(input.removeListener(overlay));
  EXPECT_TRUE(input.removeListener(old));
  EXPECT_FALSE(input.dispatchKey({"back", KeyPhase::Up}));

  std::vector<std::string> sys;
  // These listeners return nothing, so they have no way to stop an event, and they run in the
  // order they were added.
  input.addSystemListener([&](const SystemEvent& e) { sys.push_back("a:" + e.type); });
  input.addSystemListener([&](const SystemEvent& e) { sys.push_back("b:" + e.type); });
  input.postSystem("applicationExit");
  input.processQueued();
  EXPECT_EQ(sys, (std::vector<std::string>{"a:applicationExit", "b:applicationExit"}));
}

TEST_F(InputFixture, ListenerRemovingItsObjectDuringDispatchIsSafe) {
  auto r = rect("r", 0, 0, 100, 100);
  auto under = rect("under", 0, 0, 100, 100);
  under->toBack();
  listen(under, true);
  // The listener is stored in the rectangle, so a strong reference in its capture would keep the
  // rectangle alive and the final expired() check would fail.
  std::weak_ptr<Rect> weak = r;
  r->addTouchListener([this, weak](const TouchEvent&) {
    if (auto self = weak.lock()) self->removeSelf();
    // The object has just left the tree, but the touch is not consumed and must still reach
    // `under`.
    return false;
  });
  r.reset();  // only the tree holds it now
  EXPECT_TRUE(input.dispatchTouch(TouchPhase::Began, 5, 5));
  EXPECT_EQ(log, (std::vector<std::string>{"under:began"}));
  EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace engine
