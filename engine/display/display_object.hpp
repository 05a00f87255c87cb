#pragma once
// The retained display tree: every object on screen is a DisplayObject in a tree of Groups.
//
// Placement: an object's own box lives in its local coordinates; (x, y) is where its
// reference point (one of nine points of that box) sits in the parent's coordinates, and
// scale and rotation turn about that point:
//     parent = translate(x, y) * rotate(rotation) * scale(xScale, yScale) * (local - reference)
// Leaves (Rect, Image, Text, Sprite, ...) have the box (0, 0)-(width, height) and their
// reference point follows their size, so a centred text stays centred when its text changes.
// Groups and Lines have their origin as reference point until one is set; then it is frozen
// at that point of their current bounds (adding children later does not move the group).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/ref.hpp"
#include "engine/display/geometry.hpp"
#include "engine/input/events.hpp"

namespace engine {

class Group;

enum class ReferencePoint {
  TopLeft,
  TopCenter,
  TopRight,
  CenterLeft,
  Center,
  CenterRight,
  BottomLeft,
  BottomCenter,
  BottomRight
};
// (0, 0) for TopLeft .. (1, 1) for BottomRight.
Point referenceFraction(ReferencePoint p);
// The point p of a box.
Point pointOf(const Bounds& box, ReferencePoint p);

enum class DisplayKind { Group, Rect, RoundedRect, Line, Image, Text, Sprite };

class DisplayObject : public std::enable_shared_from_this<DisplayObject> {
 public:
  DisplayObject(const DisplayObject&) = delete;
  DisplayObject& operator=(const DisplayObject&) = delete;
  virtual ~DisplayObject() = default;

  virtual DisplayKind kind() const = 0;

  double x = 0;
  double y = 0;
  double xScale = 1;
  double yScale = 1;
  double rotation = 0;  // degrees; positive turns clockwise on screen (y grows downwards)
  double alpha = 1;     // 0..1, multiplied down the tree
  bool isVisible = true;
  // Receives touches even while invisible or at alpha 0 (the touch-swallowing layers).
  bool isHitTestable = false;
  std::string id;  // for tests and tools: "easyBtn", "alert_button_1"

  // --- placement ---
  ReferencePoint referencePoint() const { return reference_; }
  // Keeps the object where it is on screen; x and y then name the new point.
  void setReferencePoint(ReferencePoint p);
  // Places point p of the object's box at (x, y) of the parent.
  void placeAt(ReferencePoint p, double x, double y);
  // The reference point in local coordinates.
  Point referenceOffset() const;

  // The object's own box in local coordinates (for groups: their children's boxes).
  virtual Bounds localBounds() const = 0;
  double width() const { return localBounds().width(); }
  double height() const { return localBounds().height(); }

  Affine localTransform() const;    // local -> parent
  Affine contentTransform() const;  // local -> content (the root of the tree it is in)
  Point localToContent(Point local) const { return contentTransform().apply(local); }
  Point contentToLocal(Point content) const { return contentTransform().inverse().apply(content); }
  // The axis-aligned box of the object on screen, in content coordinates.
  Bounds contentBounds() const;
  double contentWidth() const { return contentBounds().width(); }
  double contentHeight() const { return contentBounds().height(); }

  // Alpha times every ancestor's alpha.
  double effectiveAlpha() const;
  // Visible itself and through every ancestor, with a non-zero effective alpha.
  bool isShown() const;

  // --- the tree ---
  Ref<Group> parent() const { return parent_.lock(); }
  // The topmost ancestor (the object itself when it has no parent).
  const DisplayObject* treeRoot() const;
  bool isDescendantOf(const DisplayObject& ancestor) const;  // false for the object itself
  // Detaches from the parent; a no-op when detached.
  void removeSelf();
  void toFront();  // within its parent
  void toBack();

  // --- touch and tap listeners (dispatched by engine::Input) ---
  // NOTE: a listener must not hold a Ref to its own object or an ancestor of it: that is a
  // cycle and the object is never freed. Use event.target, or capture a weak pointer.
  ListenerId addTouchListener(TouchListener fn);
  ListenerId addTapListener(TapListener fn);
  bool removeListener(ListenerId id);
  void removeAllListeners();
  bool hasTouchListeners() const;
  bool hasTapListeners() const;
  bool hasListeners() const { return hasTouchListeners() || hasTapListeners(); }
  // Calls this object's listeners in the order they were added until one consumes.
  // The event's target is set to this object.
  bool dispatchTouch(TouchEvent event);
  bool dispatchTap(TapEvent event);

  // Sprites playing in this object's subtree, itself included: the loop's sprite phase goes
  // only into groups that hold some, so a big still tree costs it nothing.
  int playingSprites() const { return playingSprites_; }

 protected:
  DisplayObject() = default;
  // Leaves keep their reference point at a fraction of their box; groups and lines freeze it.
  virtual bool referenceFollowsSize() const { return true; }
  // Sprites started (delta > 0) or stopped here: counted in this object and every ancestor.
  void countPlayingSprites(int delta);

 private:
  friend class Group;
  struct Listener {
    ListenerId id;
    TouchListener touch;
    TapListener tap;
  };
  std::weak_ptr<Group> parent_;
  ReferencePoint reference_ = ReferencePoint::TopLeft;
  Point frozenReference_;  // used when !referenceFollowsSize()
  std::vector<Listener> listeners_;
  ListenerId nextListener_ = 1;
  int playingSprites_ = 0;
};

}  // namespace engine
