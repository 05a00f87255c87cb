#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/display/display_object.hpp"

namespace engine {

// Children are drawn in order: the last child is on top. A group owns its children; taking
// one out (remove, or inserting it elsewhere) detaches it.
class Group : public DisplayObject {
 public:
  static Ref<Group> make() { return Ref<Group>(new Group()); }
  DisplayKind kind() const override { return DisplayKind::Group; }

  // On top of the other children. An object that is in another group moves here.
  // Throws std::invalid_argument for null or for an ancestor of this group.
  void insert(const Ref<DisplayObject>& child);
  // At index (0 = bottom); an index past the end puts it on top.
  void insert(size_t index, const Ref<DisplayObject>& child);
  bool remove(const DisplayObject& child);
  Ref<DisplayObject> removeAt(size_t index);
  void removeAll();
  void toFront(const DisplayObject& child);
  void toBack(const DisplayObject& child);
  // The group itself, within its own parent.
  using DisplayObject::toBack;
  using DisplayObject::toFront;

  size_t numChildren() const { return children_.size(); }
  Ref<DisplayObject> child(size_t index) const { return index < children_.size() ? children_[index] : nullptr; }
  const std::vector<Ref<DisplayObject>>& children() const { return children_; }
  // -1 when it is not a child.
  int indexOf(const DisplayObject& child) const;

  // Clipping, in the group's local coordinates: children are drawn and hit only inside.
  void setClip(Bounds localRect);
  // A mask image clips to the rectangle it covers (the image's drawn size placed at
  // `localRect`); the renderer may also use the image's own alpha.
  void setMask(std::string imagePath, Bounds localRect);
  void clearClip();
  const std::optional<Bounds>& clip() const { return clip_; }
  const std::string& maskImage() const { return maskImage_; }

  // The union of the children's boxes in this group's coordinates; an empty box at the
  // origin when there are none.
  Bounds localBounds() const override;

  // The leave hook. The scene manager calls it on a scene (or popup) as the change away from
  // it begins, before the next one is built, and removes the group later (at the swap). The
  // default passes it on to the child groups, in order; an override does its own leaving
  // first and then calls Group::onExit(), so that parts of a screen can leave with it.
  virtual void onExit();

 protected:
  Group() = default;
  bool referenceFollowsSize() const override { return false; }

 private:
  void adopt(size_t index, const Ref<DisplayObject>& child);
  std::vector<Ref<DisplayObject>> children_;
  std::optional<Bounds> clip_;
  std::string maskImage_;
};

}  // namespace engine
