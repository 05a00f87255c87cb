/*
 * Flattens the display tree into lists and tests points against it. Both walks recurse through
 * groups. collect() appends a group before its children, which gives draw order, and findById and
 * findByText scan that list from the back so that the object drawn last wins. hitWalk goes from
 * the last child to the first and appends a group after its hit descendants, carrying the inverse
 * transform and the alpha down as it goes.
 */
#include "engine/display/find.hpp"

namespace engine {

namespace {

void collect(const Ref<DisplayObject>& o, std::vector<Ref<DisplayObject>>& out) {
  out.push_back(o);
  if (o->kind() == DisplayKind::Group)
    for (const auto& c : static_cast<const Group&>(*o).children()) collect(c, out);
}

// Walks topmost first. `toLocal` maps content coordinates into the parent's coordinates;
// `alpha` is the parent's effective alpha. Returns whether anything in o was hit.
bool hitWalk(const Ref<DisplayObject>& o, const Affine& parentInverse, double alpha, Point content,
             std::vector<Ref<DisplayObject>>& out) {
  if (!o->isVisible && !o->isHitTestable) return false;
  Affine local = o->localTransform();
  // Without this test the all-zero matrix from inverse() would map every point to (0, 0), which a
  // leaf's box contains.
  if (!local.invertible()) return false;  // scaled to nothing
  // The right-hand matrix applies first: content to parent coordinates, then parent to local. With
  // unscaled objects, a parent at x = 100 and this one at x = 10, content x 115 becomes 15 and
  // then 5.
  Affine inv = local.inverse() * parentInverse;
  Point p = inv.apply(content);
  double a = alpha * o->alpha;
  if (o->kind() == DisplayKind::Group) {
    // An invisible group hides its whole subtree, whatever its children's flags.
    if (!o->isVisible) return false;
    const auto& g = static_cast<const Group&>(*o);
    if (g.clip() && !g.clip()->contains(p)) return false;
    bool any = false;
    const auto& kids = g.children();
    // The call stands before || so that it runs for each child; the other way round, the first hit
    // would end the search and objects underneath would be missing from the list.
    for (size_t i = kids.size(); i-- > 0;) any = hitWalk(kids[i], inv, a, content, out) || any;
    if (any) out.push_back(o);
    return any;
  }
  bool hittable = o->isHitTestable || (o->isVisible && a > 0);
  if (!hittable || !o->localBounds().contains(p)) return false;
  out.push_back(o);
  return true;
}

}  // namespace

std::vector<Ref<DisplayObject>> drawOrder(const Ref<DisplayObject>& root) {
  std::vector<Ref<DisplayObject>> out;
  if (root) collect(root, out);
  return out;
}

Ref<DisplayObject> findById(const Ref<DisplayObject>& root, const std::string& id) {
  auto all = drawOrder(root);
  for (size_t i = all.size(); i-- > 0;)
    if (all[i]->id == id && all[i]->isShown()) return all[i];
  return nullptr;
}

Ref<Text> findByText(const Ref<DisplayObject>& root, const std::string& text) {
  auto all = drawOrder(root);
  for (size_t i = all.size(); i-- > 0;) {
    if (all[i]->kind() != DisplayKind::Text) continue;
    auto t = std::static_pointer_cast<Text>(all[i]);
    if (t->text() == text && t->isShown()) return t;
  }
  return nullptr;
}

std::vector<Ref<DisplayObject>> findAllById(const Ref<DisplayObject>& root, const std::string& id) {
  std::vector<Ref<DisplayObject>> out;
  for (auto& o : drawOrder(root))
    if (o->id == id) out.push_back(o);
  return out;
}

std::vector<Ref<Text>> findAllByText(const Ref<DisplayObject>& root, const std::string& text) {
  std::vector<Ref<Text>> out;
  for (auto& o : drawOrder(root))
    if (o->kind() == DisplayKind::Text && static_cast<const Text&>(*o).text() == text)
      out.push_back(std::static_pointer_cast<Text>(o));
  return out;
}

std::vector<Ref<DisplayObject>> hitTest(const Ref<DisplayObject>& root, Point content) {
  std::vector<Ref<DisplayObject>> out;
  if (!root) return out;
  // The root's own parents (if any) count too: content coordinates are the whole tree's.
  Affine parentInverse;
  double alpha = 1;
  if (auto p = root->parent()) {
    parentInverse = p->contentTransform().inverse();
    alpha = p->effectiveAlpha();
  }
  hitWalk(root, parentInverse, alpha, content, out);
  return out;
}

Ref<DisplayObject> topmostHit(const Ref<DisplayObject>& root, Point content) {
  auto hits = hitTest(root, content);
  return hits.empty() ? nullptr : hits.front();
}

}  // namespace engine
