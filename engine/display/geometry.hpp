#pragma once
// Points, rectangles, affine transforms and colours of the display tree.
#include <algorithm>
#include <cmath>

namespace engine {

struct Point {
  double x = 0;
  double y = 0;
};

// An axis-aligned rectangle by its edges (Corona's contentBounds shape).
struct Bounds {
  double xMin = 0;
  double yMin = 0;
  double xMax = 0;
  double yMax = 0;

  static Bounds ofSize(double left, double top, double width, double height) {
    return {left, top, left + width, top + height};
  }
  double width() const { return xMax - xMin; }
  double height() const { return yMax - yMin; }
  Point center() const { return {(xMin + xMax) / 2, (yMin + yMax) / 2}; }
  bool empty() const { return !(xMax > xMin && yMax > yMin); }
  // Edges count as inside, so a tap on a button's border still hits it.
  bool contains(Point p) const { return p.x >= xMin && p.x <= xMax && p.y >= yMin && p.y <= yMax; }
  Bounds united(const Bounds& o) const {
    return {std::min(xMin, o.xMin), std::min(yMin, o.yMin), std::max(xMax, o.xMax), std::max(yMax, o.yMax)};
  }
  Bounds intersected(const Bounds& o) const {
    return {std::max(xMin, o.xMin), std::max(yMin, o.yMin), std::min(xMax, o.xMax), std::min(yMax, o.yMax)};
  }
};

// p' = (a*x + c*y + tx, b*x + d*y + ty)
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  // this * o: apply o first, then this.
  Affine operator*(const Affine& o) const {
    return {a * o.a + c * o.b, b * o.a + d * o.b,        a * o.c + c * o.d,
            b * o.c + d * o.d, a * o.tx + c * o.ty + tx, b * o.tx + d * o.ty + ty};
  }
  double determinant() const { return a * d - b * c; }
  // A transform with a zero scale has no inverse; every point then maps to no point
  // (the caller treats that as "not hit").
  bool invertible() const { return std::abs(determinant()) > 1e-12; }
  Affine inverse() const {
    double det = determinant();
    if (std::abs(det) <= 1e-12) return {0, 0, 0, 0, 0, 0};
    double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    return {ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
  }
  // The axis-aligned box around the transformed rectangle.
  Bounds apply(const Bounds& r) const {
    Point p[4] = {apply(Point{r.xMin, r.yMin}), apply(Point{r.xMax, r.yMin}), apply(Point{r.xMin, r.yMax}),
                  apply(Point{r.xMax, r.yMax})};
    Bounds out{p[0].x, p[0].y, p[0].x, p[0].y};
    for (const Point& q : p) out = out.united({q.x, q.y, q.x, q.y});
    return out;
  }
};

// Channels are 0..1. The game speaks 0..255; rgb255 converts.
struct Color {
  float r = 0, g = 0, b = 0, a = 1;

  static Color rgb255(int r, int g, int b, int a = 255) { return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f}; }
  static Color black() { return {0, 0, 0, 1}; }
  static Color white() { return {1, 1, 1, 1}; }
  bool operator==(const Color&) const = default;
};

}  // namespace engine
