/*
 * Queues raw events and hands them to listeners in processQueued(), or at once when a dispatch
 * method is called directly. Each finger has a record in touches_ from its first event until it
 * ends or is cancelled; dispatchTouch() takes the focus from it and may turn the finished touch
 * into a tap. Listeners may call back into this class, so the touch, key and system dispatchers
 * look entries up again by id after running one.
 */
#include "engine/input/input.hpp"

#include <algorithm>
#include <cmath>

#include "engine/display/find.hpp"

namespace engine {

const char* touchPhaseName(TouchPhase phase) {
  switch (phase) {
    case TouchPhase::Began:
      return "began";
    case TouchPhase::Moved:
      return "moved";
    case TouchPhase::Ended:
      return "ended";
    case TouchPhase::Cancelled:
      return "cancelled";
  }
  return "";
}

const char* keyPhaseName(KeyPhase phase) { return phase == KeyPhase::Down ? "down" : "up"; }

Input::Input(const Clock& clock, Ref<DisplayObject> root) : clock_(clock), root_(std::move(root)) {}

void Input::postTouch(TouchPhase phase, double x, double y, int64_t touchId) {
  queue_.push_back(QueuedTouch{phase, x, y, touchId});
}
void Input::postKey(const std::string& keyName, KeyPhase phase) { queue_.push_back(KeyEvent{keyName, phase}); }
void Input::postSystem(const std::string& type) { queue_.push_back(SystemEvent{type}); }

void Input::processQueued() {
  // A focused object removed since the last frame hears "cancelled" now, not at the next touch.
  checkFocus();
  // Only what was queued before this frame: events posted by handlers wait for the next one.
  size_t n = queue_.size();
  // The empty() test matters when a handler calls processQueued() itself and drains the queue
  // under this loop.
  for (size_t i = 0; i < n && !queue_.empty(); ++i) {
    Queued q = std::move(queue_.front());
    queue_.pop_front();
    if (auto* t = std::get_if<QueuedTouch>(&q)) {
      dispatchTouch(t->phase, t->x, t->y, t->id);
    } else if (auto* k = std::get_if<KeyEvent>(&q)) {
      dispatchKey(*k);
    } else if (auto* s = std::get_if<SystemEvent>(&q)) {
      dispatchSystem(*s);
    }
  }
}

bool Input::onScreen(const DisplayObject& obj) const { return obj.treeRoot() == root_.get(); }

void Input::checkFocus() {
  for (auto& [id, rec] : touches_) {
    if (!rec.focused) continue;
    auto obj = rec.focus.lock();
    if (obj && onScreen(*obj)) continue;
    // `focused` stays true with an empty focus, so dispatchTouch() finds no object and does not
    // fall back to hit testing. Clearing it before the callback also keeps a nested checkFocus()
    // from sending "cancelled" twice.
    rec.focus.reset();  // the rest of this touch goes nowhere
    if (obj) {
      TouchEvent ev;
      ev.phase = TouchPhase::Cancelled;
      // The record keeps no latest position, so the event carries the point where the touch began.
      ev.x = rec.xStart;
      ev.y = rec.yStart;
      ev.xStart = rec.xStart;
      ev.yStart = rec.yStart;
      ev.id = id;
      ev.timeMs = clock_.nowMs();
      int64_t saved = currentTouch_;
      currentTouch_ = id;
      obj->dispatchTouch(ev);
      currentTouch_ = saved;
    }
  }
}

bool Input::dispatchTouch(TouchPhase phase, double x, double y, int64_t touchId) {
  checkFocus();
  if (phase == TouchPhase::Began) {
    // A repeated "began" for the same id starts a fresh record and drops the old focus. The tap
    // target is taken before any touch listener can change the tree.
    touches_[touchId] = TouchRec{x, y, {}, false, topTapTarget(x, y)};
    lastBegan_ = touchId;
  }
  auto recIt = touches_.find(touchId);
  // The record made here has no tap target, so such a touch never becomes a tap.
  if (recIt == touches_.end()) {
    // A move or end without a start (the finger came from outside the window): treat it as
    // starting here.
    recIt = touches_.emplace(touchId, TouchRec{x, y, {}, false, {}}).first;
  }
  TouchEvent ev;
  ev.phase = phase;
  ev.x = x;
  ev.y = y;
  ev.xStart = recIt->second.xStart;
  ev.yStart = recIt->second.yStart;
  ev.id = touchId;
  ev.timeMs = clock_.nowMs();

  // Saved and restored, not reset to -1, because a listener may dispatch another touch inside this
  // one, and setFocus() without an id relies on the value.
  int64_t saved = currentTouch_;
  currentTouch_ = touchId;
  bool consumed = false;
  if (recIt->second.focused) {
    if (auto obj = recIt->second.focus.lock()) consumed = obj->dispatchTouch(ev);
  } else {
    for (auto& obj : hitTest(root_, {x, y})) {
      if (!obj->hasTouchListeners()) continue;
      if (obj->dispatchTouch(ev)) {
        consumed = true;
        break;
      }
      // A listener that took the focus gets the touch from now on; nobody below it does.
      auto it = touches_.find(touchId);
      if (it != touches_.end() && it->second.focused) break;
    }
  }
  currentTouch_ = saved;

  if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
    // Looked up again, since a listener may have ended the same touch in a nested dispatch.
    auto it = touches_.find(touchId);
    double sx = ev.xStart, sy = ev.yStart;
    Ref<DisplayObject> tapTarget;
    if (it != touches_.end()) {
      tapTarget = it->second.tapTarget.lock();
      // Erased before the tap listeners run: a setFocus() on this touch from one of them finds no
      // record and does nothing.
      touches_.erase(it);
    }
    // The limit is inclusive: 6 across and 8 down is exactly 10 and still a tap. dispatchTap()
    // stands left of the || so that it runs even when the touch was already consumed.
    if (phase == TouchPhase::Ended && tapTarget && std::hypot(x - sx, y - sy) <= kTapSlop)
      consumed = dispatchTap(x, y, tapTarget) || consumed;
  }
  return consumed;
}

Ref<DisplayObject> Input::topTapTarget(double x, double y) const {
  for (auto& obj : hitTest(root_, {x, y}))
    if (obj->hasTapListeners()) return obj;
  return nullptr;
}

bool Input::dispatchTap(double x, double y, const Ref<DisplayObject>& tapTarget) {
  if (topTapTarget(x, y) != tapTarget) return false;
  int64_t now = clock_.nowMs();
  // Each tap is compared with the one before, not with the first: taps on one spot at 1000, 1250
  // and 1500 ms count 1, 2, 3.
  if (now - lastTapMs_ <= kDoubleTapMs && std::hypot(x - lastTapX_, y - lastTapY_) <= kTapSlop)
    ++tapCount_;
  else
    tapCount_ = 1;
  lastTapMs_ = now;
  lastTapX_ = x;
  lastTapY_ = y;
  TapEvent ev;
  ev.x = x;
  ev.y = y;
  ev.numTaps = tapCount_;
  for (auto& obj : hitTest(root_, {x, y})) {
    if (!obj->hasTapListeners()) continue;
    if (obj->dispatchTap(ev)) return true;
  }
  return false;
}

void Input::setFocus(const Ref<DisplayObject>& object) {
  setFocus(object, currentTouch_ >= 0 ? currentTouch_ : lastBegan_);
}

void Input::setFocus(const Ref<DisplayObject>& object, int64_t touchId) {
  auto it = touches_.find(touchId);
  if (it == touches_.end()) return;  // that touch is over
  if (object) {
    it->second.focus = object;
    it->second.focused = true;
  } else {
    // Clearing `focused` too sends the touch back to hit testing, unlike checkFocus(), which
    // leaves it set.
    it->second.focus.reset();
    it->second.focused = false;
  }
}

Ref<DisplayObject> Input::focus(int64_t touchId) const {
  auto it = touches_.find(touchId);
  return it == touches_.end() ? nullptr : it->second.focus.lock();
}

ListenerId Input::addKeyListener(KeyListener fn) {
  ListenerId id = nextListener_++;
  // Key and system listeners share one list and one id counter, so removeListener() needs only the
  // id. The empty function tells the dispatchers which kind an entry is.
  listeners_.push_back({id, std::move(fn), nullptr});
  return id;
}

ListenerId Input::addSystemListener(SystemListener fn) {
  ListenerId id = nextListener_++;
  listeners_.push_back({id, nullptr, std::move(fn)});
  return id;
}

bool Input::removeListener(ListenerId id) {
  auto it = std::find_if(listeners_.begin(), listeners_.end(), [id](const KeyEntry& e) { return e.id == id; });
  if (it == listeners_.end()) return false;
  listeners_.erase(it);
  return true;
}

bool Input::dispatchKey(const KeyEvent& event) {
  // Ids are collected first because a listener may add or remove others: one added now misses this
  // event, one removed before its turn is skipped.
  std::vector<ListenerId> ids;
  for (auto it = listeners_.rbegin(); it != listeners_.rend(); ++it)
    if (it->key) ids.push_back(it->id);
  for (ListenerId id : ids) {
    auto it = std::find_if(listeners_.begin(), listeners_.end(), [id](const KeyEntry& e) { return e.id == id; });
    if (it == listeners_.end()) continue;
    // The copy keeps the function alive if the listener removes itself or the list reallocates.
    KeyListener fn = it->key;
    if (fn(event)) return true;
  }
  return false;
}

void Input::dispatchSystem(const SystemEvent& event) {
  std::vector<ListenerId> ids;
  // Oldest first, the reverse of keys, and no listener can stop the event.
  for (const auto& e : listeners_)
    if (e.system) ids.push_back(e.id);
  for (ListenerId id : ids) {
    auto it = std::find_if(listeners_.begin(), listeners_.end(), [id](const KeyEntry& e) { return e.id == id; });
    if (it == listeners_.end()) continue;
    SystemListener fn = it->system;
    fn(event);
  }
}

}  // namespace engine
