#pragma once
// Looking things up in the tree, for tests and tools, and hit testing for input.
#include <string>
#include <vector>

#include "engine/display/group.hpp"
#include "engine/display/text.hpp"

namespace engine {

// Every object in the tree, children after their group: the draw order.
std::vector<Ref<DisplayObject>> drawOrder(const Ref<DisplayObject>& root);

// The topmost object (last drawn) with that id that is shown (isShown()); null when none.
Ref<DisplayObject> findById(const Ref<DisplayObject>& root, const std::string& id);
// The topmost shown Text whose text is exactly `text`.
Ref<Text> findByText(const Ref<DisplayObject>& root, const std::string& text);
// Every match, shown or not, in draw order.
std::vector<Ref<DisplayObject>> findAllById(const Ref<DisplayObject>& root, const std::string& id);
std::vector<Ref<Text>> findAllByText(const Ref<DisplayObject>& root, const std::string& text);

// Every object under a point of content coordinates, topmost first. A leaf is hit when the
// point is inside its box and it is shown (or isHitTestable), a group when one of its
// descendants is hit (it follows them in the list). Invisible groups hide their subtree;
// a group's clip cuts out what lies outside it.
std::vector<Ref<DisplayObject>> hitTest(const Ref<DisplayObject>& root, Point content);
// The first of hitTest(), or null.
Ref<DisplayObject> topmostHit(const Ref<DisplayObject>& root, Point content);

}  // namespace engine
