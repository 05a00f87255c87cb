#pragma once
// Fitting the logical screen into a window of any size, keeping its proportions.
//
// The logical screen is scaled by one factor and centred; the bars left over still show what
// lies beyond the logical screen (background art is larger than the screen). Touches come back
// through the inverse mapping, so a tap lands on what is drawn under it.

#include "engine/display/geometry.hpp"

namespace engine {

struct Letterbox {
  int windowWidth = 0;
  int windowHeight = 0;
  double logicalWidth = 320;
  double logicalHeight = 480;
  double scale = 1;    // window pixels per logical point
  double offsetX = 0;  // window pixel of logical x = 0 (whole pixels, so edges stay sharp)
  double offsetY = 0;

  static Letterbox fit(int windowWidth, int windowHeight, double logicalWidth = 320, double logicalHeight = 480);

  Point toWindow(double x, double y) const { return {offsetX + x * scale, offsetY + y * scale}; }
  Point toLogical(double px, double py) const { return {(px - offsetX) / scale, (py - offsetY) / scale}; }
  // The part of the logical plane the whole window shows, bars included.
  double visibleLeft() const { return -offsetX / scale; }
  double visibleTop() const { return -offsetY / scale; }
  double visibleWidth() const { return windowWidth / scale; }
  double visibleHeight() const { return windowHeight / scale; }
};

}  // namespace engine
