/*
 * Acts as a tester's hands on a Runtime: the finders search the tree from its root, and the touch
 * and key methods dispatch straight to its input. Both ways of building it, on an owned runtime or
 * on a borrowed one, end in runtime_, which the other methods go through. A tap first asks
 * whyNotTappable and only then sends a touch, so a blocked tap throws instead of landing on
 * something else.
 */
#include "engine/testing/harness.hpp"

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace engine::testing {

namespace {
// The names are indexed by the numeric value of DisplayKind, so they must stay in that enum's
// order and grow with it.
std::string describe(const DisplayObject& o) {
  std::ostringstream s;
  static const char* kinds[] = {"Group", "Rect", "RoundedRect", "Line", "Image", "Text", "Sprite"};
  s << kinds[static_cast<int>(o.kind())];
  if (!o.id.empty()) s << " id=\"" << o.id << "\"";
  if (o.kind() == DisplayKind::Text) s << " text=\"" << static_cast<const Text&>(o).text() << "\"";
  return s.str();
}
}  // namespace

SceneHarness::SceneHarness(RuntimeConfig config) : SceneHarness(makeFakeServices(), config) {}

SceneHarness::SceneHarness(FakeServices fakes, RuntimeConfig config) : fakes_(std::move(fakes)) {
  if (!fakes_.clock) throw std::invalid_argument("SceneHarness: the fake services have no manual clock");
  // Only the services move into the runtime; the raw pointers stay in fakes_ for clock() and the
  // test to use.
  owned_ = std::make_unique<Runtime>(std::move(fakes_.services), config);
  runtime_ = owned_.get();
}

// owned_ stays empty here, so the caller's runtime must outlive the harness. The clock pointer is
// taken from that runtime, replacing whatever the passed fakes held.
SceneHarness::SceneHarness(Runtime& runtime, FakeServices fakes) : fakes_(std::move(fakes)), runtime_(&runtime) {
  auto* manual = dynamic_cast<ManualClock*>(&runtime.clock());
  if (!manual) throw std::invalid_argument("SceneHarness: the runtime's clock is not a ManualClock");
  fakes_.clock = manual;
}

Ref<DisplayObject> SceneHarness::findId(const std::string& id) const { return findById(runtime_->root(), id); }
Ref<Text> SceneHarness::findText(const std::string& text) const { return findByText(runtime_->root(), text); }

Ref<DisplayObject> SceneHarness::byId(const std::string& id) const {
  auto o = findId(id);
  if (!o) {
    bool hidden = !findAllById(runtime_->root(), id).empty();
    throw std::runtime_error("no shown object with id \"" + id + "\"" + (hidden ? " (there is a hidden one)" : ""));
  }
  return o;
}

Ref<Text> SceneHarness::byText(const std::string& text) const {
  auto t = findText(text);
  if (!t) {
    bool hidden = !findAllByText(runtime_->root(), text).empty();
    throw std::runtime_error("no shown text \"" + text + "\"" + (hidden ? " (there is a hidden one)" : ""));
  }
  return t;
}

std::string SceneHarness::whyNotTappable(const Ref<DisplayObject>& object) const {
  if (!object) return "no object";
  if (object->treeRoot() != runtime_->root().get()) return describe(*object) + " is not on the screen's tree";
  if (!object->isShown()) return describe(*object) + " is hidden (invisible or at alpha 0, or inside such a group)";
  Point c = object->contentBounds().center();
  auto hits = hitTest(runtime_->root(), c);
  bool reached = false;
  // The hit list is walked until the object, or a descendant of it, turns up. A hit without
  // listeners is passed over, so a plain label above a button doesn't block it, while a panel with
  // listeners does and is named in the message.
  for (auto& h : hits) {
    const bool related = h == object || h->isDescendantOf(*object);
    if (related) {
      reached = true;
      break;
    }
    if (h->hasListeners()) {
      std::ostringstream s;
      s << describe(*object) << " is covered at (" << c.x << ", " << c.y << ") by " << describe(*h);
      return s.str();
    }
  }
  if (!reached) {
    std::ostringstream s;
    s << describe(*object) << " is not hit at its centre (" << c.x << ", " << c.y << "): clipped or off its box";
    return s.str();
  }
  return "";
}

void SceneHarness::tap(const Ref<DisplayObject>& object) {
  std::string why = whyNotTappable(object);
  if (!why.empty()) throw std::runtime_error("cannot tap: " + why);
  Point c = object->contentBounds().center();
  touch(c.x, c.y);
}

bool SceneHarness::touch(double x, double y) {
  // Both calls run before the results are combined; writing them directly around || would skip the
  // "ended" phase whenever "began" was consumed.
  bool a = touchBegan(x, y);
  bool b = touchEnded(x, y);
  return a || b;
}

bool SceneHarness::touchBegan(double x, double y, int64_t touchId) {
  return runtime_->input().dispatchTouch(TouchPhase::Began, x, y, touchId);
}
bool SceneHarness::touchMoved(double x, double y, int64_t touchId) {
  return runtime_->input().dispatchTouch(TouchPhase::Moved, x, y, touchId);
}
bool SceneHarness::touchEnded(double x, double y, int64_t touchId) {
  return runtime_->input().dispatchTouch(TouchPhase::Ended, x, y, touchId);
}

bool SceneHarness::pressKey(const std::string& keyName) {
  runtime_->input().dispatchKey({keyName, KeyPhase::Down});
  return runtime_->input().dispatchKey({keyName, KeyPhase::Up});
}

bool SceneHarness::advanceUntil(const std::function<bool()>& done, int64_t maxMs) {
  const int64_t end = now() + maxMs;
  while (!done()) {
    // With now at 1000 and maxMs 100, a frame due at 1100 still runs, but one due at 1112 does
    // not: the clock is set to 1100 and the condition gets a last check. The max keeps the clock
    // from going back when it is already past the end.
    if (runtime_->loop().nextFrameTime() > end) {
      clock().set(std::max(now(), end));
      return done();
    }
    runtime_->loop().step();
  }
  return true;
}

void SceneHarness::systemEvent(const std::string& type) { runtime_->input().dispatchSystem({type}); }

}  // namespace engine::testing
