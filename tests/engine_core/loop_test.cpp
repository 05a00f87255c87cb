/*
 * Checks when frames fall and what runs inside them, on a clock that moves only when told to. Loop
 * works out frame times from its frame rate, moves the clock to them and calls the FrameSteps
 * callbacks in a fixed order. Timers and Tweens read the same clock but do their work only when a
 * step calls their update, so their callbacks land on frame times. The last test calls Timers
 * directly, without a loop.
 */
#include "engine/core/loop.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/timers.hpp"
#include "engine/display/group.hpp"
#include "engine/display/shapes.hpp"
#include "engine/tween/tweens.hpp"

namespace engine {
namespace {

TEST(Loop, FramesLandOnTheRoundedGrid) {
  ManualClock clock;
  std::vector<int64_t> times;
  // The timers step serves as a probe here, noting the clock at each frame. At 30 frames a second
  // frame n is due at n * 1000 / 30, rounded: 33.3 gives 33, 66.7 gives 67.
  Loop loop(clock, 30, FrameSteps{.timers = [&] { times.push_back(clock.nowMs()); }});
  loop.runFor(200);
  EXPECT_EQ(times, (std::vector<int64_t>{33, 67, 100, 133, 167, 200}));
  EXPECT_EQ(clock.nowMs(), 200);
  // The clock still moves the full 20 ms, so the time asked for is not lost when no frame falls in
  // it.
  loop.runFor(20);  // no frame due in (200, 220]
  EXPECT_EQ(times.size(), 6u);
  EXPECT_EQ(clock.nowMs(), 220);
  loop.runFor(13);  // 233 is due
  EXPECT_EQ(times.back(), 233);
  EXPECT_EQ(clock.nowMs(), 233);
}

TEST(Loop, ThirtyFramesASecondWithoutDrift) {
  ManualClock clock;
  Loop loop(clock, 30);
  // Adding a rounded 33 ms per frame would put frame 300 at 9900. Working from the frame number
  // puts it at 10000, the last moment of the run, which counts.
  loop.runFor(10000);
  EXPECT_EQ(loop.frameCount(), 300u);
  EXPECT_EQ(loop.frameTime(300), 10000);
  Loop sixty(clock, 60);  // origin 10000
  sixty.runFor(1000);
  EXPECT_EQ(sixty.frameCount(), 60u);
}

TEST(Loop, StepMovesTheClockToTheNextFrameAndSkipsPassedOnes) {
  ManualClock clock;
  Loop loop(clock, 30);
  loop.step();
  EXPECT_EQ(clock.nowMs(), 33);
  clock.advance(100);  // 133: frames 67 and 100 have passed
  loop.step();
  EXPECT_EQ(clock.nowMs(), 133);  // 133 itself is a frame time not yet run
  loop.step();
  EXPECT_EQ(clock.nowMs(), 167);
  // Counts the frames that ran, at 33, 133 and 167, not the two skipped.
  EXPECT_EQ(loop.frameCount(), 3u);
}

TEST(Loop, RunForNeedsAManualClock) {
  RealClock clock;
  Loop loop(clock, 30);
  // runFor moves the clock itself, which real time does not allow, so it throws instead of
  // waiting.
  EXPECT_THROW(loop.runFor(10), std::logic_error);
}

TEST(Loop, PhasesRunInTheirOrder) {
  ManualClock clock;
  std::vector<std::string> order;
  FrameSteps steps{
      .input = [&] { order.push_back("input"); },
      .timers = [&] { order.push_back("timers"); },
      .http = [&] { order.push_back("http"); },
      .tweens = [&] { order.push_back("tweens"); },
      .sprites = [&] { order.push_back("sprites"); },
      .draw = [&] { order.push_back("draw"); },
  };
  Loop loop(clock, 30, steps);
  loop.step();
  EXPECT_EQ(order, (std::vector<std::string>{"input", "timers", "http", "tweens", "sprites", "draw"}));
}

// A repeating timer shorter than a frame fires once per frame, never twice in one.
TEST(Loop, ShortTimerFiresOncePerFrame) {
  ManualClock clock;
  Timers timers(clock);
  Loop loop(clock, 30, FrameSteps{.timers = [&] { timers.update(); }});
  std::vector<int64_t> fired;
  // Due at 10, 20 and 30 before the first frame at 33, yet that frame fires it once and the missed
  // turns are not made up.
  timers.every(10, 0, [&](int) { fired.push_back(clock.nowMs()); });
  loop.runFor(1000);
  EXPECT_EQ(fired.size(), 30u);
  for (size_t i = 1; i < fired.size(); ++i) EXPECT_GT(fired[i], fired[i - 1]);
}

TEST(Loop, TimerDueBetweenFramesFiresAtTheNextFrame) {
  ManualClock clock;
  Timers timers(clock);
  Loop loop(clock, 30, FrameSteps{.timers = [&] { timers.update(); }});
  int64_t at = -1;
  timers.after(50, [&] { at = clock.nowMs(); });
  // Stops at 66, one short of the second frame. The timer has been due since 50, but no frame has
  // run to fire it.
  loop.runFor(66);
  EXPECT_EQ(at, -1);
  loop.runFor(1);
  EXPECT_EQ(at, 67);
}

// A timer callback that starts a tween: the tweens phase of the same frame already steps it
// (timers come before tweens), at progress 0.
TEST(Loop, TimersRunBeforeTweensInAFrame) {
  ManualClock clock;
  Timers timers(clock);
  Tweens tweens(clock);
  Loop loop(clock, 30, FrameSteps{.timers = [&] { timers.update(); }, .tweens = [&] { tweens.update(); }});
  auto r = Rect::make(10, 10);
  bool done = false;
  timers.after(100, [&] {
    TweenParams p;
    p.x = 100;
    // With no duration the tween ends at its first update. That comes in the frame at 100, where
    // the timer fires; were tweens stepped first, `done` would still be false when the run stops.
    p.time = 0;
    p.onComplete = [&] { done = true; };
    tweens.to(r, p);
  });
  loop.runFor(100);
  EXPECT_TRUE(done);
  EXPECT_EQ(r->x, 100);
}

TEST(Timers, AddedDuringUpdateWaitsForNextFrameAndCancelledIsSkipped) {
  ManualClock clock;
  Timers timers(clock);
  std::vector<std::string> log;
  // Declared ahead because the first callback captures it by reference; the real id is assigned
  // before update runs that callback.
  TimerId second = 0;
  timers.after(0, [&] {
    log.push_back("first");
    // Both timers are due in this same update, so a cancel must also hold for one whose turn is
    // still to come in the current pass.
    timers.cancel(second);
    timers.after(0, [&] { log.push_back("added"); });
  });
  second = timers.after(0, [&] { log.push_back("second"); });
  timers.update();
  EXPECT_EQ(log, (std::vector<std::string>{"first"}));
  timers.update();
  EXPECT_EQ(log, (std::vector<std::string>{"first", "added"}));
}

}  // namespace
}  // namespace engine
