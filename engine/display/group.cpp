/*
 * Keeps the ordered child list of a group together with each child's parent link and the
 * playing-sprite totals. Both insert() forms end in adopt(), and remove() ends in removeAt();
 * these two change list, link and count together. The list order is the stacking order, with the
 * last child in front.
 */
#include "engine/display/group.hpp"

#include <algorithm>
#include <stdexcept>

namespace engine {

void Group::insert(const Ref<DisplayObject>& child) { insert(children_.size(), child); }

void Group::insert(size_t index, const Ref<DisplayObject>& child) {
  if (!child) throw std::invalid_argument("Group::insert: null object");
  // Both checks come before any change, so a refused insert leaves the tree as it was.
  if (child.get() == this || isDescendantOf(*child))
    throw std::invalid_argument("Group::insert: an object cannot go inside itself");
  // Keep it alive while it moves from its old parent (possibly this group).
  Ref<DisplayObject> keep = child;
  if (auto old = child->parent()) {
    int at = old->indexOf(*child);
    // Taking the child out shifts later slots down by one. In A, B, C, insert(3, A) lowers the
    // index to 2, and after the removal A lands behind C: B, C, A.
    if (old.get() == this && at >= 0 && static_cast<size_t>(at) < index) --index;
    old->remove(*child);
  }
  adopt(std::min(index, children_.size()), keep);
}

void Group::adopt(size_t index, const Ref<DisplayObject>& child) {
  children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(index), child);
  // shared_from_this() needs a group that a shared_ptr already owns, so children cannot be added
  // in a constructor.
  child->parent_ = std::static_pointer_cast<Group>(shared_from_this());
  countPlayingSprites(child->playingSprites_);
}

bool Group::remove(const DisplayObject& child) {
  int i = indexOf(child);
  if (i < 0) return false;
  removeAt(static_cast<size_t>(i));
  return true;
}

Ref<DisplayObject> Group::removeAt(size_t index) {
  if (index >= children_.size()) return nullptr;
  // This Ref keeps the child alive past the erase, for the two steps below and the caller.
  Ref<DisplayObject> c = children_[index];
  children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(index));
  c->parent_.reset();
  countPlayingSprites(-c->playingSprites_);
  return c;
}

void Group::onExit() {
  // A copy: a child may take itself out while it leaves.
  const std::vector<Ref<DisplayObject>> children = children_;
  for (const auto& c : children)
    if (auto g = std::dynamic_pointer_cast<Group>(c)) g->onExit();
}

void Group::removeAll() {
  auto old = std::move(children_);
  children_.clear();
  int playing = 0;
  for (auto& c : old) {
    c->parent_.reset();
    playing += c->playingSprites_;
  }
  // One walk up the ancestors with the sum, instead of one per child.
  countPlayingSprites(-playing);
}

void Group::toFront(const DisplayObject& child) {
  int i = indexOf(child);
  if (i < 0) return;
  auto c = children_[i];
  children_.erase(children_.begin() + i);
  children_.push_back(c);
}

void Group::toBack(const DisplayObject& child) {
  int i = indexOf(child);
  if (i < 0) return;
  auto c = children_[i];
  children_.erase(children_.begin() + i);
  children_.insert(children_.begin(), c);
}

int Group::indexOf(const DisplayObject& child) const {
  for (size_t i = 0; i < children_.size(); ++i)
    if (children_[i].get() == &child) return static_cast<int>(i);
  return -1;
}

void Group::setClip(Bounds localRect) {
  clip_ = localRect;
  maskImage_.clear();
}

void Group::setMask(std::string imagePath, Bounds localRect) {
  clip_ = localRect;
  maskImage_ = std::move(imagePath);
}

void Group::clearClip() {
  clip_.reset();
  maskImage_.clear();
}

Bounds Group::localBounds() const {
  bool any = false;
  Bounds out;
  for (const auto& c : children_) {
    Bounds b = c->localTransform().apply(c->localBounds());
    // The first box replaces the default one, which would otherwise pull (0, 0) into the union.
    out = any ? out.united(b) : b;
    any = true;
  }
  if (any && clip_) {
    out = out.intersected(*clip_);
    // A clip that misses the children gives crossed edges: x 0..10 against 20..30 yields xMin 20,
    // xMax 10. Raising xMax to 20 makes the width 0, not -10.
    out.xMax = std::max(out.xMax, out.xMin);
    out.yMax = std::max(out.yMax, out.yMin);
  }
  return out;
}

}  // namespace engine
