#pragma once
// Touches, taps, hardware keys and system events.
//
// Touches: the renderer (or a test) posts raw touches; the loop's input phase dispatches
// them. A touch goes to the objects under it that have touch listeners, topmost first, until
// one consumes it (returns true). setFocus() during a touch sends every later phase of that
// touch to the focused object only; focus ends with the touch's "ended"/"cancelled", and an
// object that leaves the tree while focused gets "cancelled" and loses the focus.
// Taps: a touch that ends within kTapSlop points of where it began, on the same topmost
// tap-listening object as it began on, is also a tap: given to the objects under its end
// point that have tap listeners, topmost first, until one consumes it. (So a touch that began
// on a layer that has gone since, like a scene change's touch blocker, taps nothing.) Taps
// within kDoubleTapMs and kTapSlop of the previous one count up numTaps.
// Keys: key listeners are asked newest first until one consumes.
#include <cstdint>
#include <deque>
#include <map>
#include <variant>
#include <vector>

#include "engine/core/clock.hpp"
#include "engine/display/display_object.hpp"
#include "engine/input/events.hpp"

namespace engine {

class Input {
 public:
  static constexpr double kTapSlop = 10;
  static constexpr int64_t kDoubleTapMs = 300;

  // root: the whole drawn tree (the runtime's root: stage and native layer).
  Input(const Clock& clock, Ref<DisplayObject> root);
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // --- queued: handled by processQueued(), the loop's input phase, in arrival order ---
  void postTouch(TouchPhase phase, double x, double y, int64_t touchId = 0);
  void postKey(const std::string& keyName, KeyPhase phase);
  void postSystem(const std::string& type);
  void processQueued();
  size_t queued() const { return queue_.size(); }

  // --- immediate ---
  // True when some listener consumed the touch (or the tap it made).
  bool dispatchTouch(TouchPhase phase, double x, double y, int64_t touchId = 0);
  bool dispatchKey(const KeyEvent& event);
  void dispatchSystem(const SystemEvent& event);

  // --- focus ---
  // For the touch being dispatched now (or else the most recent touch that began).
  // Null releases that touch's focus.
  void setFocus(const Ref<DisplayObject>& object);
  void setFocus(const Ref<DisplayObject>& object, int64_t touchId);
  Ref<DisplayObject> focus(int64_t touchId = 0) const;
  // Cancels focus held by objects that have left the tree (also done before every dispatch).
  void checkFocus();

  // --- keys and system events ---
  ListenerId addKeyListener(KeyListener fn);
  ListenerId addSystemListener(SystemListener fn);
  bool removeListener(ListenerId id);

  // Touches currently down (began and not yet ended or cancelled).
  size_t activeTouches() const { return touches_.size(); }

 private:
  struct TouchRec {
    double xStart, yStart;
    std::weak_ptr<DisplayObject> focus;
    bool focused = false;                    // focus was set (and the object may since have gone)
    std::weak_ptr<DisplayObject> tapTarget;  // the topmost tap-listening object at "began"
  };
  struct QueuedTouch {
    TouchPhase phase;
    double x, y;
    int64_t id;
  };
  using Queued = std::variant<QueuedTouch, KeyEvent, SystemEvent>;

  bool onScreen(const DisplayObject& obj) const;
  bool dispatchTap(double x, double y, const Ref<DisplayObject>& tapTarget);
  Ref<DisplayObject> topTapTarget(double x, double y) const;

  const Clock& clock_;
  Ref<DisplayObject> root_;
  std::deque<Queued> queue_;
  std::map<int64_t, TouchRec> touches_;
  int64_t currentTouch_ = -1;  // -1 outside a dispatch
  int64_t lastBegan_ = 0;
  // for numTaps
  int64_t lastTapMs_ = -1000000;
  double lastTapX_ = 0, lastTapY_ = 0;
  int tapCount_ = 0;

  struct KeyEntry {
    ListenerId id;
    KeyListener key;
    SystemListener system;
  };
  std::vector<KeyEntry> listeners_;
  ListenerId nextListener_ = 1;
};

}  // namespace engine
