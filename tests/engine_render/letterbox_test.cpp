/*
 * Checks two calculations that need no window: fitting the logical screen of 320 x 480 into a
 * window, and choosing the @2x twin of an image. Fixed cases pin the letterbox's scale and
 * offsets, and round trips show that toLogical undoes toWindow. For images, twinPath builds the
 * name, and chooseImageFile decides from the scale and an existence test passed in by the caller.
 */
#include <gtest/gtest.h>

#include <set>

#include "engine/render/image_file.hpp"
#include "engine/render/letterbox.hpp"

namespace engine {
namespace {

TEST(Letterbox, FitsTheWholeScreenKeepingItsProportions) {
  struct Case {
    int w, h;
    double scale, offsetX, offsetY;
  };
  // The scale is the smaller of w / 320 and h / 480, and the rest is split between two bars: 1000
  // x 960 gives min(3.125, 2) = 2 and (1000 - 640) / 2 = 180.
  const Case cases[] = {
      {320, 480, 1, 0, 0},    {640, 960, 2, 0, 0},  {1000, 960, 2, 180, 0},  // bars left and right
      {640, 1200, 2, 0, 120}, {480, 480, 1, 80, 0}, {960, 640, 4.0 / 3, 266, 0}, {160, 240, 0.5, 0, 0},
  };
  for (const Case& c : cases) {
    Letterbox lb = Letterbox::fit(c.w, c.h);
    EXPECT_DOUBLE_EQ(lb.scale, c.scale) << c.w << "x" << c.h;
    // Offsets are whole pixels, rounded down: at 960 x 640 half the rest is 266.67 and the bar is
    // 266.
    EXPECT_DOUBLE_EQ(lb.offsetX, c.offsetX) << c.w << "x" << c.h;
    EXPECT_DOUBLE_EQ(lb.offsetY, c.offsetY) << c.w << "x" << c.h;
    // The screen lies inside the window and touches two of its sides.
    EXPECT_LE(lb.offsetX * 2 + 320 * lb.scale, c.w + 1e-9);
    EXPECT_LE(lb.offsetY * 2 + 480 * lb.scale, c.h + 1e-9);
    EXPECT_TRUE(std::abs(320 * lb.scale - c.w) < 1e-9 || std::abs(480 * lb.scale - c.h) < 1e-9);
  }
}

TEST(Letterbox, InverseMappingReturnsTheLogicalPoint) {
  const int sizes[][2] = {{640, 960}, {1000, 960}, {333, 777}, {1920, 1080}, {100, 100}};
  // The last two points lie outside the screen. The mapping does not clamp, so places on the bars
  // survive the round trip too.
  const double pts[][2] = {{0, 0}, {320, 480}, {160, 240}, {12.5, 470.25}, {-30, -45}, {350, 525}};
  for (auto& s : sizes) {
    Letterbox lb = Letterbox::fit(s[0], s[1]);
    for (auto& p : pts) {
      Point w = lb.toWindow(p[0], p[1]);
      Point back = lb.toLogical(w.x, w.y);
      EXPECT_NEAR(back.x, p[0], 1e-9);
      EXPECT_NEAR(back.y, p[1], 1e-9);
    }
  }
}

TEST(Letterbox, BarsShowWhatLiesBeyondTheScreen) {
  // A 380 x 570 background centred on the screen covers the bars of common phone shapes.
  Letterbox lb = Letterbox::fit(1080, 1920);  // taller than 2:3
  // The width decides: 1080 / 320 = 3.375. That leaves (1920 - 1620) / 2 = 150 pixels above and
  // below, or 44.4 logical points, just within the 45 that the art covers.
  EXPECT_NEAR(lb.visibleLeft(), 0, 1e-9);
  EXPECT_LT(lb.visibleTop(), 0);
  EXPECT_GE(lb.visibleTop(), -45);  // (570 - 480) / 2: still on the background art
  // Holds when both bars are equal: twice -44.4 plus a visible height of 568.9.
  EXPECT_NEAR(lb.visibleTop() * 2 + lb.visibleHeight(), 480, 1e-6);
}

TEST(ImageFile, TwinNameCarriesTheSuffixBeforeTheExtension) {
  EXPECT_EQ(twinPath("images/btn_up.png"), "images/btn_up@2x.png");
  // Only a dot in the last part of the path starts an extension, and a leading dot there does not,
  // so "noext" and ".hidden" get the suffix at their end.
  EXPECT_EQ(twinPath("a.b/c.png"), "a.b/c@2x.png");
  EXPECT_EQ(twinPath("a.b/noext"), "a.b/noext@2x");
  EXPECT_EQ(twinPath("plain"), "plain@2x");
  EXPECT_EQ(twinPath("images/.hidden"), "images/.hidden@2x");
}

TEST(ImageFile, UsesTheTwinFromScaleOnePointEightWhereItExists) {
  const std::set<std::string> files = {"a.png", "a@2x.png", "b.png"};
  // Stands in place of the disk, so the choice is tested without any image files.
  auto exists = [&](const std::string& f) { return files.count(f) != 0; };
  struct Case {
    std::string path;
    double scale;
    std::string chosen;
  };
  const Case cases[] = {
      {"a.png", 1.0, "a.png"},    {"a.png", 1.79, "a.png"}, {"a.png", 1.8, "a@2x.png"},
      {"a.png", 3.0, "a@2x.png"}, {"b.png", 2.0, "b.png"},  // no twin: the image itself
      {"c.png", 2.0, "c.png"},                              // missing altogether: left to the loader
  };
  for (const Case& c : cases)
    EXPECT_EQ(chooseImageFile(c.path, c.scale, exists), c.chosen) << c.path << " @" << c.scale;
}

}  // namespace
}  // namespace engine
