/*
 * Checks that a handler on a signal lives exactly as long as the handle returned for it, and that
 * a scope can hold such handles and wrapped callbacks for their owner. Handlers record their calls
 * in a local vector, so one comparison at the end proves both who ran and in which order.
 */
#include "engine/core/signal.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/scope.hpp"

namespace engine {
namespace {

TEST(Signal, AHandlerStaysExactlyAsLongAsItsSubscription) {
  Signal<const std::string&> s;
  std::vector<std::string> got;
  {
    Subscription a = s.subscribe([&](const std::string& v) { got.push_back("a" + v); });
    Subscription b = s.subscribe([&](const std::string& v) { got.push_back("b" + v); });
    s.emit("1");
    b.reset();
    s.emit("2");
    Subscription moved = std::move(a);  // the handle moves, the handler stays
    s.emit("3");
  }
  s.emit("4");  // every handle gone
  EXPECT_EQ(got, (std::vector<std::string>{"a1", "b1", "a2", "a3"}));
  EXPECT_TRUE(s.empty());
}

TEST(Signal, HandlersAddedOrEndedDuringAnEmit) {
  Signal<> s;
  std::vector<std::string> got;
  // Declared ahead of the first handler because that handler captures both by reference and
  // changes them while the signal is emitting.
  Subscription late, second;
  Subscription first = s.subscribe([&] {
    got.push_back("first");
    second.reset();                                                          // ended before its turn: skipped
    if (!late.active()) late = s.subscribe([&] { got.push_back("late"); });  // from the next emit on
  });
  second = s.subscribe([&] { got.push_back("second"); });
  s.emit();
  s.emit();
  // The first emit gives "first" alone, as second is dropped and late has just been added; the
  // second emit gives "first", then "late".
  EXPECT_EQ(got, (std::vector<std::string>{"first", "first", "late"}));
}

TEST(Signal, AHandleMayOutliveItsSignal) {
  Subscription h;
  {
    Signal<int> s;
    h = s.subscribe([](int) {});
  }
  h.reset();  // nothing to take off: no harm
  EXPECT_FALSE(h.active());
}

TEST(Scope, ResetEndsHeldSubscriptionsAndBoundCallbacks) {
  Signal<int> s;
  std::vector<int> got;
  auto scope = std::make_unique<Scope>();
  scope->subscribe(s, [&](int v) { got.push_back(v); });
  s.emit(1);
  scope->reset();
  EXPECT_TRUE(s.empty());
  s.emit(2);
  scope->subscribe(s, [&](int v) { got.push_back(10 * v); });  // works again after a reset
  s.emit(3);
  scope.reset();  // destroyed: ends them too
  s.emit(4);
  EXPECT_EQ(got, (std::vector<int>{1, 30}));
  EXPECT_TRUE(s.empty());
}

TEST(Scope, AnAnsweringCallbackGivesItsFallbackOnceTheScopeHasEnded) {
  auto scope = std::make_unique<Scope>();
  int runs = 0;
  std::function<bool(int)> listener = scope->bindOr(false, [&](int v) {
    ++runs;
    return v > 0;
  });
  EXPECT_TRUE(listener(1));
  EXPECT_FALSE(listener(-1));
  scope->reset();
  // The same argument gave true before the reset, so false here must be the fallback; runs staying
  // at 2 confirms that the callback was not entered.
  EXPECT_FALSE(listener(1));
  EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace engine
