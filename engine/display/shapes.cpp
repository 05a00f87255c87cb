/*
 * Seeds a line's box with its first point, because a default box would pull in the origin.
 */
#include "engine/display/shapes.hpp"

namespace engine {

Bounds Line::localBounds() const {
  if (points_.empty()) return {};
  Bounds b{points_[0].x, points_[0].y, points_[0].x, points_[0].y};
  for (const Point& p : points_) b = b.united({p.x, p.y, p.x, p.y});
  double h = strokeWidth / 2;
  return {b.xMin - h, b.yMin - h, b.xMax + h, b.yMax + h};
}

}  // namespace engine
