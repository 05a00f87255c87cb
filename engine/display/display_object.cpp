/*
 * Turns position, scale, rotation and reference point into transforms, answers questions about the
 * object's place in the tree, and runs its listeners. localTransform() is the base of the
 * placement code: contentTransform() chains it through the parents and contentBounds() maps the
 * local box with the result. No transform is cached, so a changed field shows in the next call.
 * Walks up the tree lock the weak parent link at each step.
 */
#include "engine/display/display_object.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/display/group.hpp"

namespace engine {

Point referenceFraction(ReferencePoint p) {
  switch (p) {
    case ReferencePoint::TopLeft:
      return {0, 0};
    case ReferencePoint::TopCenter:
      return {0.5, 0};
    case ReferencePoint::TopRight:
      return {1, 0};
    case ReferencePoint::CenterLeft:
      return {0, 0.5};
    case ReferencePoint::Center:
      return {0.5, 0.5};
    case ReferencePoint::CenterRight:
      return {1, 0.5};
    case ReferencePoint::BottomLeft:
      return {0, 1};
    case ReferencePoint::BottomCenter:
      return {0.5, 1};
    case ReferencePoint::BottomRight:
      return {1, 1};
  }
  return {0, 0};
}

// The box need not start at (0, 0): with x from -10 to 30 and y from 0 to 20, Center gives (-10 +
// 0.5 * 40, 0 + 0.5 * 20) = (10, 10).
Point pointOf(const Bounds& box, ReferencePoint p) {
  Point f = referenceFraction(p);
  return {box.xMin + f.x * box.width(), box.yMin + f.y * box.height()};
}

Point DisplayObject::referenceOffset() const {
  if (!referenceFollowsSize()) return frozenReference_;
  return pointOf(localBounds(), reference_);
}

void DisplayObject::setReferencePoint(ReferencePoint p) {
  // The new point's place in the parent, under the current transform, becomes (x, y): the
  // transform is then unchanged, so the object does not move.
  Affine before = localTransform();
  Point newRef = pointOf(localBounds(), p);
  // localTransform() reads the reference point, so it had to run before the fields below change.
  // For an unscaled, unrotated 100 x 40 box with TopLeft at (10, 20), Center is (50, 20) locally
  // and x, y become 60, 40.
  Point at = before.apply(newRef);
  reference_ = p;
  frozenReference_ = newRef;
  x = at.x;
  y = at.y;
}

void DisplayObject::placeAt(ReferencePoint p, double px, double py) {
  reference_ = p;
  frozenReference_ = pointOf(localBounds(), p);
  x = px;
  y = py;
}

Affine DisplayObject::localTransform() const {
  Point r = referenceOffset();
  double rad = rotation * std::numbers::pi / 180.0;
  double cs = std::cos(rad), sn = std::sin(rad);
  // translate(x, y) * rotate * scale * translate(-r)
  Affine m;
  m.a = cs * xScale;
  m.b = sn * xScale;
  m.c = -sn * yScale;
  m.d = cs * yScale;
  // The translation is solved so that r lands exactly on (x, y). With rotation 90, scale 1, r =
  // (50, 20) and (x, y) = (60, 40), tx is 60 + 20 = 80 and ty is 40 - 50 = -10; r then maps to (80
  // - 20, 50 - 10) = (60, 40).
  m.tx = x - (m.a * r.x + m.c * r.y);
  m.ty = y - (m.b * r.x + m.d * r.y);
  return m;
}

Affine DisplayObject::contentTransform() const {
  Affine m = localTransform();
  // The parent goes on the left because the right operand of * is applied first.
  for (auto p = parent(); p; p = p->parent()) m = p->localTransform() * m;
  return m;
}

Bounds DisplayObject::contentBounds() const { return contentTransform().apply(localBounds()); }

double DisplayObject::effectiveAlpha() const {
  double a = alpha;
  for (auto p = parent(); p; p = p->parent()) a *= p->alpha;
  return a;
}

bool DisplayObject::isShown() const {
  if (!isVisible || alpha <= 0) return false;
  for (auto p = parent(); p; p = p->parent())
    if (!p->isVisible || p->alpha <= 0) return false;
  return true;
}

const DisplayObject* DisplayObject::treeRoot() const {
  const DisplayObject* o = this;
  for (auto p = parent(); p; p = p->parent()) o = p.get();
  return o;
}

bool DisplayObject::isDescendantOf(const DisplayObject& ancestor) const {
  for (auto p = parent(); p; p = p->parent())
    if (p.get() == &ancestor) return true;
  return false;
}

// Group passes a child's whole count here when it joins or leaves, which keeps every ancestor's
// total equal to the sum of its subtree.
void DisplayObject::countPlayingSprites(int delta) {
  if (delta == 0) return;
  playingSprites_ += delta;
  for (auto p = parent(); p; p = p->parent()) p->playingSprites_ += delta;
}

// The parent may hold the last Ref, so a caller that goes on using the object needs a Ref of its
// own.
void DisplayObject::removeSelf() {
  if (auto p = parent()) p->remove(*this);
}

void DisplayObject::toFront() {
  if (auto p = parent()) p->toFront(*this);
}

void DisplayObject::toBack() {
  if (auto p = parent()) p->toBack(*this);
}

ListenerId DisplayObject::addTouchListener(TouchListener fn) {
  ListenerId id = nextListener_++;
  // Each entry fills one of the two functions, and the dispatchers select by that. Ids only count
  // up, so an old id does not match a later listener.
  listeners_.push_back({id, std::move(fn), nullptr});
  return id;
}

ListenerId DisplayObject::addTapListener(TapListener fn) {
  ListenerId id = nextListener_++;
  listeners_.push_back({id, nullptr, std::move(fn)});
  return id;
}

bool DisplayObject::removeListener(ListenerId id) {
  auto it = std::find_if(listeners_.begin(), listeners_.end(), [id](const Listener& l) { return l.id == id; });
  if (it == listeners_.end()) return false;
  listeners_.erase(it);
  return true;
}

void DisplayObject::removeAllListeners() { listeners_.clear(); }

bool DisplayObject::hasTouchListeners() const {
  return std::any_of(listeners_.begin(), listeners_.end(), [](const Listener& l) { return bool(l.touch); });
}

bool DisplayObject::hasTapListeners() const {
  return std::any_of(listeners_.begin(), listeners_.end(), [](const Listener& l) { return bool(l.tap); });
}

bool DisplayObject::dispatchTouch(TouchEvent event) {
  // Keep ourselves alive and note the listeners first: a listener may remove us, or add
  // and remove listeners.
  auto self = shared_from_this();
  event.target = self;
  // Ids stay usable when a listener changes the vector, where iterators would not. Listeners added
  // during the dispatch wait for the next event, and removed ones fail the lookup below and are
  // skipped.
  std::vector<ListenerId> ids;
  for (const auto& l : listeners_)
    if (l.touch) ids.push_back(l.id);
  for (ListenerId id : ids) {
    auto it = std::find_if(listeners_.begin(), listeners_.end(), [id](const Listener& l) { return l.id == id; });
    if (it == listeners_.end()) continue;
    TouchListener fn = it->touch;  // a copy: the listener may remove itself
    if (fn(event)) return true;
  }
  return false;
}

bool DisplayObject::dispatchTap(TapEvent event) {
  // Throws std::bad_weak_ptr unless a shared_ptr owns the object.
  auto self = shared_from_this();
  event.target = self;
  std::vector<ListenerId> ids;
  for (const auto& l : listeners_)
    if (l.tap) ids.push_back(l.id);
  for (ListenerId id : ids) {
    auto it = std::find_if(listeners_.begin(), listeners_.end(), [id](const Listener& l) { return l.id == id; });
    if (it == listeners_.end()) continue;
    TapListener fn = it->tap;
    if (fn(event)) return true;
  }
  return false;
}

}  // namespace engine
