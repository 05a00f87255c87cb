/*
 * Computes the single scale and the centring offsets that place the logical screen in a window.
 */
#include "engine/render/letterbox.hpp"

#include <algorithm>
#include <cmath>

namespace engine {

Letterbox Letterbox::fit(int windowWidth, int windowHeight, double logicalWidth, double logicalHeight) {
  Letterbox lb;
  lb.windowWidth = std::max(windowWidth, 1);
  lb.windowHeight = std::max(windowHeight, 1);
  lb.logicalWidth = logicalWidth > 0 ? logicalWidth : 320;
  lb.logicalHeight = logicalHeight > 0 ? logicalHeight : 480;
  // The smaller ratio lets both sides fit: 1080x1920 over 320x480 gives min(3.375, 4) = 3.375, and
  // offsetY = (1920 - 1620) / 2 = 150.
  lb.scale = std::min(lb.windowWidth / lb.logicalWidth, lb.windowHeight / lb.logicalHeight);
  lb.offsetX = std::floor((lb.windowWidth - lb.logicalWidth * lb.scale) / 2);
  lb.offsetY = std::floor((lb.windowHeight - lb.logicalHeight * lb.scale) / 2);
  return lb;
}

}  // namespace engine
