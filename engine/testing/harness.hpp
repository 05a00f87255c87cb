#pragma once
// The scene-test harness: a Runtime on a manual clock with fake services, and the hands of a
// tester: find by id or text, tap like a finger, press keys, let time pass.
//
// Touches and keys are dispatched at once (as the next frame's input phase would), without
// moving the clock. Misuse fails loudly: finding nothing, or tapping an object that is
// hidden, clipped away or covered by another object that takes touches, throws
// std::runtime_error with a message that says what was wrong.
#include <functional>
#include <memory>
#include <string>

#include "engine/display/find.hpp"
#include "engine/runtime/runtime.hpp"
#include "engine/testing/fakes.hpp"

namespace engine::testing {

class SceneHarness {
 public:
  explicit SceneHarness(RuntimeConfig config = {});
  explicit SceneHarness(FakeServices fakes, RuntimeConfig config = {});
  // Works on a runtime someone else owns (an App built on fake services). Its clock must be a
  // ManualClock; `fakes` keeps the fakes' pointers (its `services` already moved away).
  explicit SceneHarness(Runtime& runtime, FakeServices fakes = {});

  Runtime& runtime() { return *runtime_; }
  // The fakes' pointers (http, mixer, ...); their `services` member has moved into the runtime.
  FakeServices& fakes() { return fakes_; }
  ManualClock& clock() { return *fakes_.clock; }
  int64_t now() const { return fakes_.clock->nowMs(); }

  // Topmost shown object; throws when there is none.
  Ref<DisplayObject> byId(const std::string& id) const;
  Ref<Text> byText(const std::string& text) const;
  // Null when there is none.
  Ref<DisplayObject> findId(const std::string& id) const;
  Ref<Text> findText(const std::string& text) const;
  bool hasId(const std::string& id) const { return findId(id) != nullptr; }
  bool hasText(const std::string& text) const { return findText(text) != nullptr; }

  // A finger down and up at the centre of the object's content bounds. Throws when the
  // object is not shown, not in the runtime's tree, or the touch would not reach it.
  void tap(const Ref<DisplayObject>& object);
  void tapId(const std::string& id) { tap(byId(id)); }
  void tapText(const std::string& text) { tap(byText(text)); }
  // A plain touch (began and ended) at a point; true when something consumed it.
  bool touch(double x, double y);
  bool touchBegan(double x, double y, int64_t touchId = 0);
  bool touchMoved(double x, double y, int64_t touchId = 0);
  bool touchEnded(double x, double y, int64_t touchId = 0);
  // Down and up; true when a listener consumed the "up".
  bool pressKey(const std::string& keyName);
  void systemEvent(const std::string& type);

  // Lets time pass frame by frame (Loop::runFor).
  void advance(int64_t ms) { runtime_->loop().runFor(ms); }
  void stepFrames(int n) { runtime_->loop().runFrames(static_cast<uint64_t>(n)); }
  // Steps frames until `done` holds (checked before each frame) or maxMs have passed; returns
  // whether it held.
  bool advanceUntil(const std::function<bool()>& done, int64_t maxMs);

  // Why a tap at the object's centre would not reach it; "" when it would.
  std::string whyNotTappable(const Ref<DisplayObject>& object) const;

 private:
  FakeServices fakes_;
  std::unique_ptr<Runtime> owned_;
  Runtime* runtime_ = nullptr;
};

}  // namespace engine::testing
