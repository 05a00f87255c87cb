/*
 * Checks the board geometry and the choice of tile pictures as plain calculations, with no scene
 * running. The first test pins the numbers that BoardGeometry::forSize gives for boards of 4 and 6
 * tiles a side. The second hands such a geometry to pictureFor and checks paths, sizes and frame
 * data for several kinds of tile.
 */
#include <gtest/gtest.h>

#include "src/game/singleLayout.hpp"

namespace quarrimo {
namespace {

TEST(BoardGeometry, FillsTheSameBoxOnBothSizes) {
  struct Case {
    int n;
    double tile, v, pitWidth, pitHeight;
  };
  // The tile size follows from the width: n tiles with n - 1 gaps of a tenth of a tile fill 320 -
  // 2 * 12 = 296 points. For n = 4 that is 296 / 4.3 = 68.8372, for n = 6 it is 296 / 6.5 =
  // 45.5385.
  for (const Case& c : {Case{4, 68.8372, 68.0930, 71, 71.5}, Case{6, 45.5385, 45.0462, 47.3333, 47.6667}}) {
    SCOPED_TRACE(c.n);
    const auto g = BoardGeometry::forSize(c.n);
    EXPECT_NEAR(g.tile, c.tile, 1e-3);
    EXPECT_NEAR(g.pitch, 1.1 * c.tile, 1e-3);
    EXPECT_NEAR(g.v, c.v, 1e-3);
    EXPECT_NEAR(g.left, 12, 1e-9);
    EXPECT_NEAR(g.tileTopLeft(1, 1).y, 50, 1e-9);
    EXPECT_NEAR(g.bottom(), 346, 1e-9);
    // The last column ends 12 points from the right edge.
    EXPECT_NEAR(g.tileTopLeft(c.n, c.n).x + g.tile, 320 - 12, 1e-9);
    EXPECT_NEAR(g.pitWidth, c.pitWidth, 1e-3);
    EXPECT_NEAR(g.pitHeight, c.pitHeight, 1e-3);
  }
}

TEST(TilePictures, FollowTheKindAndScaleWithTheTile) {
  const auto g = BoardGeometry::forSize(6);
  const double side = 0.75 * g.tile;

  auto ruby = pictureFor({TYPE_GEM, "Ruby", {}}, g, 1, 1);
  EXPECT_EQ(ruby.path, "images/Ruby.png");
  EXPECT_FALSE(ruby.animated);
  EXPECT_DOUBLE_EQ(ruby.width, side);
  EXPECT_DOUBLE_EQ(ruby.displayXScale(), 1);

  auto rocket = pictureFor({TYPE_PWRUP, "speed_up", {}}, g, 1, 1);
  EXPECT_EQ(rocket.path, "images/speed_up.png");

  // Both super gems take the board's look, whatever their own number.
  auto star = pictureFor({TYPE_GEM, "Super", 3}, g, 1, 2);
  EXPECT_EQ(star.path, "images/sprites/supergem2.png");
  EXPECT_TRUE(star.animated);
  EXPECT_TRUE(star.playsAtOnce);
  EXPECT_EQ(star.frames, 16);
  EXPECT_DOUBLE_EQ(star.displayXScale(), side / 100);

  auto snail = pictureFor({TYPE_PWRUP, "slow_down", {}}, g, 1, 1);
  EXPECT_EQ(snail.path, "images/sprites/snail.png");
  EXPECT_EQ(snail.frameWidth, 102);
  EXPECT_EQ(snail.frames, 8);
  EXPECT_FALSE(snail.playsAtOnce);
  auto dynamite = pictureFor({TYPE_PWRUP, "dynamite", {}}, g, 1, 1);
  EXPECT_EQ(dynamite.path, "images/sprites/dynamite-fuse.png");
  EXPECT_EQ(dynamite.frames, 10);

  auto fish = pictureFor({TYPE_DIRT, {}, {}}, g, 1, 1);
  EXPECT_EQ(fish.path, "images/junk-01.png");
  EXPECT_DOUBLE_EQ(fish.width, side * 94 / 99);
  auto apple = pictureFor({TYPE_DIRT, {}, {}}, g, 2, 1);
  EXPECT_EQ(apple.path, "images/junk-02.png");
  // The apple keeps its 91 to 98 shape: the height fills the side and the width shrinks with it.
  EXPECT_DOUBLE_EQ(apple.width, side * 91 / 98);
  EXPECT_DOUBLE_EQ(apple.height, side);
}

}  // namespace
}  // namespace quarrimo
