/*
 * Drives property tweens with a hand-set clock and compares the target's values at chosen times,
 * so no test waits in real time. A tween is registered first, then each frame sets the clock and
 * updates the tweens, which moves values and runs completions. Further cases cover cancelling,
 * targets that disappear, changes made from within a completion, and the shape of the easing
 * curves.
 */
#include <gtest/gtest.h>

#include "engine/display/shapes.hpp"
#include "engine/tween/tweens.hpp"

namespace engine {
namespace {

// The clock must be declared before tweens: members are built in declaration order, and tweens is
// constructed from the clock.
struct TweenFixture : ::testing::Test {
  ManualClock clock;
  Tweens tweens{clock};
  Ref<Rect> r = Rect::make(10, 10);
  // One frame at the given time.
  void at(int64_t ms) {
    clock.set(ms);
    tweens.update();
  }
};

TEST_F(TweenFixture, LinearTweenReachesItsValuesAtTheDurationAndCompletesOnce) {
  int done = 0;
  TweenParams p;
  p.x = 100;
  p.alpha = 0;
  p.time = 200;
  p.onComplete = [&] { ++done; };
  tweens.to(r, p);
  at(0);
  EXPECT_DOUBLE_EQ(r->x, 0);
  at(50);
  // 50 of 200 ms is a quarter of the way: x goes from 0 to 25, and alpha from 1 down to 0.75.
  EXPECT_DOUBLE_EQ(r->x, 25);
  EXPECT_DOUBLE_EQ(r->alpha, 0.75);
  at(199);
  EXPECT_EQ(done, 0);
  at(200);
  EXPECT_DOUBLE_EQ(r->x, 100);
  EXPECT_DOUBLE_EQ(r->alpha, 0);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(tweens.size(), 0u);
  at(300);
  EXPECT_EQ(done, 1);
}

TEST_F(TweenFixture, DefaultDurationIs500) {
  TweenParams p;
  p.y = 10;
  tweens.to(r, p);
  at(499);
  EXPECT_LT(r->y, 10);
  at(500);
  EXPECT_DOUBLE_EQ(r->y, 10);
}

// Start values are read when the delay is over, so a second tween queued behind the first
// on the same property starts from where the first ended.
TEST_F(TweenFixture, DelayedTweensReadTheirStartWhenTheyStart) {
  TweenParams up;
  up.alpha = 0;
  up.time = 100;
  tweens.to(r, up);
  TweenParams back;
  back.alpha = 1;
  back.time = 100;
  back.delay = 200;
  tweens.to(r, back);
  at(100);
  EXPECT_DOUBLE_EQ(r->alpha, 0);
  at(200);
  EXPECT_DOUBLE_EQ(r->alpha, 0);
  at(250);
  // The second tween starts at 200 and reads alpha as 0, so 50 of its 100 ms gives 0.5. Had it
  // read alpha when queued, it would run from 1 to 1.
  EXPECT_DOUBLE_EQ(r->alpha, 0.5);
  at(300);
  EXPECT_DOUBLE_EQ(r->alpha, 1);
}

TEST_F(TweenFixture, FromJumpsNowAndReturnsAndDeltaIsRelative) {
  r->xScale = 1;
  TweenParams p;
  p.xScale = 0.0001;
  p.time = 250;
  tweens.from(r, p);
  // Checked before any frame runs: from() itself sets the property, and the later frames bring it
  // back to the value it had.
  EXPECT_DOUBLE_EQ(r->xScale, 0.0001);
  at(250);
  EXPECT_DOUBLE_EQ(r->xScale, 1);

  r->x = 30;
  TweenParams d;
  d.x = 320;
  d.rotation = -90;
  // With no duration the whole change lands in the next frame. Delta adds to the start value, so x
  // becomes 30 + 320 = 350.
  d.time = 0;
  d.delta = true;
  tweens.to(r, d);
  at(260);
  EXPECT_DOUBLE_EQ(r->x, 350);
  EXPECT_DOUBLE_EQ(r->rotation, -90);
}

TEST_F(TweenFixture, CancelSinglyAndBySet) {
  bool done = false;
  TweenParams p;
  p.x = 100;
  p.time = 100;
  p.onComplete = [&] { done = true; };
  TweenId id = tweens.to(r, p);
  at(50);
  EXPECT_TRUE(tweens.cancel(id));
  EXPECT_FALSE(tweens.cancel(id));
  at(100);
  // Cancelling leaves the property where the last frame put it, halfway, instead of restoring the
  // start or jumping to the end.
  EXPECT_DOUBLE_EQ(r->x, 50);
  EXPECT_FALSE(done);

  auto other = Rect::make(1, 1);
  TweenId outside;
  {
    TweenSet set(tweens);
    set.to(r, p);
    set.to(other, p);
    // Shares a target with the set but is started directly on tweens, so neither cancelAll() nor
    // the set's destruction may touch it.
    outside = tweens.to(other, TweenParams{.y = 5, .time = 100});
    set.cancelAll();
    EXPECT_EQ(tweens.size(), 1u);
    set.to(r, p);
  }  // destroying the set cancels what it still holds
  EXPECT_EQ(tweens.size(), 1u);
  EXPECT_TRUE(tweens.pending(outside));
  EXPECT_FALSE(done);
  EXPECT_EQ(tweens.cancelAllOf(*other), 1u);
}

TEST_F(TweenFixture, TargetGoneEndsQuietly) {
  bool done = false;
  TweenParams p;
  p.x = 100;
  p.time = 100;
  p.onComplete = [&] { done = true; };
  tweens.to(r, p);
  // Drops the fixture's reference to the rectangle; a pending tween must not keep its target
  // alive, nor report completion for it.
  r.reset();
  at(100);
  EXPECT_FALSE(done);
  EXPECT_EQ(tweens.size(), 0u);
}

// A tween started from a completion runs from the next frame; one cancelled by an earlier
// completion in the same frame is skipped.
TEST_F(TweenFixture, TweensAddedOrCancelledDuringATick) {
  auto b = Rect::make(1, 1);
  // Captured by reference because the id is known only after the second tween is registered; the
  // completion reads it later, during a frame.
  TweenId victim = 0;
  TweenParams first;
  first.x = 10;
  first.time = 100;
  first.onComplete = [&] {
    tweens.cancel(victim);
    TweenParams chained;
    chained.x = 0;
    chained.time = 0;
    tweens.to(r, chained);
  };
  tweens.to(r, first);
  TweenParams second;
  second.y = 10;
  second.time = 100;
  victim = tweens.to(b, second);
  at(50);
  EXPECT_DOUBLE_EQ(b->y, 5);
  at(100);
  EXPECT_DOUBLE_EQ(r->x, 10);  // the chained tween has not run yet
  EXPECT_DOUBLE_EQ(b->y, 5);   // cancelled before its turn
  at(133);
  EXPECT_DOUBLE_EQ(r->x, 0);
}

struct EaseCase {
  const char* name;
  Easing fn;
};

TEST(Easing, EveryCurveStartsAtZeroAndEndsAtOne) {
  const EaseCase cases[] = {
      {"linear", easing::linear},         {"inQuad", easing::inQuad},         {"outQuad", easing::outQuad},
      {"inOutQuad", easing::inOutQuad},   {"inCubic", easing::inCubic},       {"outCubic", easing::outCubic},
      {"inOutCubic", easing::inOutCubic}, {"inSine", easing::inSine},         {"outSine", easing::outSine},
      {"inOutSine", easing::inOutSine},   {"inExpo", easing::inExpo},         {"outExpo", easing::outExpo},
      {"inOutExpo", easing::inOutExpo},   {"inBack", easing::inBack},         {"outBack", easing::outBack},
      {"inOutBack", easing::inOutBack},   {"outElastic", easing::outElastic}, {"outBounce", easing::outBounce},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(c.fn(0), 0, 1e-9);
    EXPECT_NEAR(c.fn(1), 1, 1e-9);
  }
  EXPECT_DOUBLE_EQ(easing::inOutQuad(0.5), 0.5);
  EXPECT_DOUBLE_EQ(easing::inOutExpo(0.5), 0.5);
  EXPECT_LT(easing::inBack(0.2), 0);   // swells back first
  EXPECT_GT(easing::outBack(0.8), 1);  // overshoots
  EXPECT_GT(easing::outQuad(0.5), 0.5);
  EXPECT_LT(easing::inQuad(0.5), 0.5);
}

TEST_F(TweenFixture, EasingShapesTheMiddle) {
  TweenParams p;
  p.x = 100;
  p.time = 100;
  p.easing = easing::inQuad;
  tweens.to(r, p);
  at(50);
  // inQuad squares the progress: 0.5 becomes 0.25, so x is 25 at half time where a linear tween
  // would give 50.
  EXPECT_DOUBLE_EQ(r->x, 25);
}

}  // namespace
}  // namespace engine
