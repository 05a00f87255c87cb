#include "engine/render/shelf_packer.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

namespace engine {
namespace {

struct Placed {
  int x, y, w, h;
};

// Every rectangle inside the square and none overlapping another.
::testing::AssertionResult sound(const std::vector<Placed>& live, int size) {
  for (size_t i = 0; i < live.size(); ++i) {
    const Placed& a = live[i];
    if (a.x < 0 || a.y < 0 || a.x + a.w > size || a.y + a.h > size)
      return ::testing::AssertionFailure() << "rectangle " << i << " leaves the square";
    for (size_t j = i + 1; j < live.size(); ++j) {
      const Placed& b = live[j];
      if (a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h)
        return ::testing::AssertionFailure()
               << "rectangles " << i << " and " << j << " overlap at " << b.x << "," << b.y;
    }
  }
  return ::testing::AssertionSuccess();
}

// Lines of a scrolled list come and go; what is kept at once is far less than the square, so
// every one finds room and none lands on another that is still kept.
TEST(ShelfPacker, TurnoverFindsRoomAndNeverOverlaps) {
  struct Case {
    const char* name;
    std::vector<int> heights;  // drawn from at random
    int maxWidth;
    size_t kept;       // the oldest goes when more are kept
    bool randomOrder;  // gone in any order, not oldest first
  };
  const Case cases[] = {
      {"lines of three sizes, oldest first", {28, 30, 36}, 400, 60, false},
      {"lines of three sizes, any order", {28, 30, 36}, 400, 60, true},
      {"lines, boxes and pictures", {20, 36, 64, 120}, 300, 40, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShelfPacker packer(1024);
    std::mt19937 rng(7);
    std::deque<Placed> kept;
    for (int n = 0; n < 5000; ++n) {
      const int h = c.heights[rng() % c.heights.size()];
      const int w = 20 + static_cast<int>(rng() % static_cast<unsigned>(c.maxWidth - 20));
      ShelfPacker::Place p;
      ASSERT_TRUE(packer.add(w, h, p)) << "rectangle " << n << " found no room";
      kept.push_back({p.x, p.y, w, h});
      if (kept.size() > c.kept) {
        const size_t gone = c.randomOrder ? rng() % kept.size() : 0;
        packer.remove({kept[gone].x, kept[gone].y}, kept[gone].w, kept[gone].h);
        kept.erase(kept.begin() + static_cast<long>(gone));
      }
      if (n % 50 == 0) {
        ASSERT_TRUE(sound({kept.begin(), kept.end()}, 1024)) << "after rectangle " << n;
      }
    }
    ASSERT_TRUE(sound({kept.begin(), kept.end()}, 1024));
    for (const Placed& p : kept) packer.remove({p.x, p.y}, p.w, p.h);
    EXPECT_EQ(packer.shelves(), 0);
    EXPECT_EQ(packer.unusedRows(), 1024);
  }
}

TEST(ShelfPacker, FreeShelvesAreJoinedForATallerRectangle) {
  ShelfPacker packer(100);
  std::vector<ShelfPacker::Place> rows(10);
  for (auto& p : rows) ASSERT_TRUE(packer.add(100, 10, p));  // ten full shelves fill the square
  ShelfPacker::Place p;
  EXPECT_FALSE(packer.add(10, 25, p));
  // Shelves 3, 4 and 5 free: together 30 high, where no one of them would do.
  for (int i : {3, 4, 5}) packer.remove(rows[i], 100, 10);
  ASSERT_TRUE(packer.add(10, 25, p));
  EXPECT_EQ(p.y, 30);
  std::vector<Placed> live = {{p.x, p.y, 10, 25}};
  for (int i : {0, 1, 2, 6, 7, 8, 9}) live.push_back({rows[i].x, rows[i].y, 100, 10});
  EXPECT_TRUE(sound(live, 100));
  // A gap given back within a shelf in use takes what fits in it, joined with the gaps beside it.
  ShelfPacker shelf(100);
  ShelfPacker::Place a, b, c, d;
  ASSERT_TRUE(shelf.add(30, 100, a));
  ASSERT_TRUE(shelf.add(30, 100, b));
  ASSERT_TRUE(shelf.add(40, 100, c));
  EXPECT_FALSE(shelf.add(50, 100, d));
  shelf.remove(a, 30, 100);
  EXPECT_FALSE(shelf.add(50, 100, d));
  shelf.remove(b, 30, 100);
  ASSERT_TRUE(shelf.add(50, 100, d));
  EXPECT_EQ(d.x, 0);
  EXPECT_TRUE(sound({{c.x, c.y, 40, 100}, {d.x, d.y, 50, 100}}, 100));
}

TEST(ShelfPacker, GivingBackWhatIsNotInUseChangesNothing) {
  ShelfPacker packer(100);
  ShelfPacker::Place a, b, c;
  ASSERT_TRUE(packer.add(40, 20, a));
  ASSERT_TRUE(packer.add(40, 20, b));
  const struct {
    const char* name;
    ShelfPacker::Place at;
    int w, h;
  } wrong[] = {
      {"on no shelf", {0, 50}, 40, 20},
      {"beyond the shelf's rectangles", {80, 0}, 20, 20},
      {"taller than its shelf", a, 40, 30},
      {"reaching out of the square", {90, 0}, 40, 20},
  };
  for (const auto& w : wrong) packer.remove(w.at, w.w, w.h);
  packer.remove(a, 40, 20);
  packer.remove(a, 40, 20);  // twice: b must stay where it is
  ASSERT_TRUE(packer.add(60, 20, c));
  EXPECT_TRUE(sound({{b.x, b.y, 40, 20}, {c.x, c.y, 60, 20}}, 100)) << "c at " << c.x << "," << c.y;
  for (const auto& [w, h] : {std::pair{0, 10}, std::pair{10, 0}, std::pair{101, 10}, std::pair{10, 101}}) {
    EXPECT_FALSE(packer.add(w, h, c)) << w << "x" << h;
  }
}

}  // namespace
}  // namespace engine
