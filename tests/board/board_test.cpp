/*
 * Tests how a board is dealt, how two tiles are compared and how a grid passes through JSON. The
 * deal tests build the catalogues, hand them with a random source to deal, and reduce the
 * resulting grid to a Census whose counts are held against the rules. Drawing sets a chosen flag
 * on catalogue entries, and the same vectors serve deal after deal, so the flags must be clear
 * again each time. Seeds are fixed, so the random tests repeat exactly, and ScriptedRandom stands
 * in where a test must know which entry a draw takes.
 */
#include "src/game/board.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>

namespace quarrimo {
namespace {

// Answers the draws from a script, to pin down which entry a given draw takes.
class ScriptedRandom final : public Random {
 public:
  std::deque<int> wholes;
  std::deque<double> fractions;
  std::vector<int> asked;  // the m of each wholeNumber call
  // Scripted values are returned without a check against m, so a test must keep each one within 1
  // to m itself.
  int wholeNumber(int m) override {
    asked.push_back(m);
    // An exhausted script goes on answering 1, so a test need script only the draws it cares
    // about.
    if (wholes.empty()) return 1;
    int v = wholes.front();
    wholes.pop_front();
    return v;
  }
  double fraction() override {
    if (fractions.empty()) return 0.0;
    double v = fractions.front();
    fractions.pop_front();
    return v;
  }
};

// Tallies of one dealt grid. The maps and dirt count tiles, while gemPairs counts distinct gem
// kinds, which equals the number of pairs only while every kind lies on exactly two tiles.
struct Census {
  int gemPairs = 0;
  std::map<std::string, int> gems;
  std::map<std::string, int> powerUps;
  int dirt = 0;
};

// Walks the grid with rows and columns from 1. A gem or power-up without a kind makes value()
// throw, which fails the test at once.
Census census(const Grid& grid) {
  Census c;
  for (int r = 1; r <= grid.rows(); ++r)
    for (int col = 1; col <= grid.columns(); ++col) {
      const auto& obj = grid.at(r, col).obj;
      if (obj.type == TYPE_GEM)
        ++c.gems[obj.kind.value()];
      else if (obj.type == TYPE_PWRUP)
        ++c.powerUps[obj.kind.value()];
      else if (obj.type == TYPE_DIRT) {
        EXPECT_FALSE(obj.kind.has_value());
        ++c.dirt;
      } else
        ADD_FAILURE() << "unknown type " << obj.type;
    }
  c.gemPairs = static_cast<int>(c.gems.size());
  return c;
}

// A kind drawn twice in one deal would show here as 4 tiles instead of 2.
void expectEveryKindPaired(const Census& c) {
  for (const auto& [kind, count] : c.gems) EXPECT_EQ(count, 2) << kind;
  for (const auto& [kind, count] : c.powerUps) EXPECT_EQ(count, 2) << kind;
}

// getRandObj passes over chosen entries, so a flag left set would shrink the pool of the next
// deal.
void expectFlagsClear(const std::vector<GemEntry>& gems, const std::vector<PowerUpEntry>& pwr) {
  for (const auto& g : gems) EXPECT_FALSE(g.chosen) << g.kind;
  for (const auto& p : pwr) EXPECT_FALSE(p.chosen) << p.kind;
}

TEST(BoardDeal, FourByFourDistribution) {
  auto gems = gemCatalogue();
  auto pwr = powerUpCatalogue();
  SeededRandom random(12345);
  const int deals = 20000;
  std::map<int, int> byPairs;
  for (int i = 0; i < deals; ++i) {
    Grid grid = deal(4, 4, gems, pwr, random);
    ASSERT_EQ(grid.rows(), 4);
    ASSERT_EQ(grid.columns(), 4);
    Census c = census(grid);
    EXPECT_EQ(c.dirt, 0);
    expectEveryKindPaired(c);
    // 16 tiles make 8 pairs and none is dirt, so 5 gem pairs leave 3 power-up pairs.
    EXPECT_EQ(static_cast<int>(c.powerUps.size()), 8 - c.gemPairs);
    EXPECT_EQ(grid.unmatchedCount(), 16);
    expectFlagsClear(gems, pwr);
    ++byPairs[c.gemPairs];
  }
  // The loop below sees only pair counts that occurred; this catches one that never did.
  ASSERT_EQ(byPairs.size(), 5u);
  for (const auto& [k, count] : byPairs) {
    EXPECT_GE(k, 4);
    EXPECT_LE(k, 8);
    // With 20000 deals the standard deviation of a share of 0.2 is about 0.003, so the tolerance
    // is roughly five of them.
    EXPECT_NEAR(static_cast<double>(count) / deals, 0.2, 0.015) << "k=" << k;
  }
}

TEST(BoardDeal, SixBySixDistribution) {
  auto gems = gemCatalogue();
  auto pwr = powerUpCatalogue();
  SeededRandom random(777);
  const int deals = 15000;
  std::map<int, int> byPairs;
  int superSeen = 0;
  for (int i = 0; i < deals; ++i) {
    Grid grid = deal(6, 6, gems, pwr, random);
    Census c = census(grid);
    expectEveryKindPaired(c);
    EXPECT_EQ(c.powerUps.size(), 4u);
    // Four power-up pairs take 8 tiles and dirt fills the rest: 9 gem pairs leave 36 - 18 - 8 =
    // 10, and 11 leave 6.
    EXPECT_EQ(c.dirt, 36 - 2 * c.gemPairs - 8);
    expectFlagsClear(gems, pwr);
    ++byPairs[c.gemPairs];
    // Eleven pairs use up the whole gem catalogue, so Super has to be among them.
    if (c.gemPairs == 11) {
      EXPECT_EQ(c.gems.count("Super"), 1u);
    }
    for (int r = 1; r <= 6; ++r)
      for (int col = 1; col <= 6; ++col) {
        const auto& obj = grid.at(r, col).obj;
        // Comparing with an optional lets dirt, which has no kind, simply come out unequal.
        if (obj.kind == std::optional<std::string>("Super")) {
          ++superSeen;
          ASSERT_TRUE(obj.number.has_value());
          EXPECT_GE(*obj.number, 1);
          EXPECT_LE(*obj.number, 3);
        } else {
          EXPECT_FALSE(obj.number.has_value());
        }
      }
  }
  // Without a single Super, the range checks on its number would have passed unexercised.
  EXPECT_GT(superSeen, 0);
  ASSERT_EQ(byPairs.size(), 3u);
  for (const auto& [k, count] : byPairs) {
    EXPECT_GE(k, 9);
    EXPECT_LE(k, 11);
    EXPECT_NEAR(static_cast<double>(count) / deals, 1.0 / 3, 0.02) << "k=" << k;
  }
}

TEST(BoardDeal, TwoDealsInOneRunAreIndependent) {
  auto gems = gemCatalogue();
  auto pwr = powerUpCatalogue();
  SeededRandom random(1);
  Grid a = deal(6, 6, gems, pwr, random);
  Grid b = deal(6, 6, gems, pwr, random);
  EXPECT_NE(a.toJson(), b.toJson());
}

TEST(BoardDeal, SameSeedSameBoard) {
  auto gems = gemCatalogue();
  auto pwr = powerUpCatalogue();
  // Each deal needs its own generator, since a shared one would carry on its sequence into the
  // second deal.
  SeededRandom r1(99), r2(99);
  EXPECT_EQ(deal(6, 6, gems, pwr, r1).toJson(), deal(6, 6, gems, pwr, r2).toJson());
}

TEST(BoardDeal, ShortPowerUpCatalogueFillsWithDirtPairs) {
  auto gems = gemCatalogue();
  std::vector<PowerUpEntry> pwr = {{"light", "x"}};
  SeededRandom random(5);
  for (int i = 0; i < 200; ++i) {
    Census c = census(deal(6, 6, gems, pwr, random));
    EXPECT_EQ(c.powerUps.size(), 1u);
    EXPECT_EQ(c.powerUps["light"], 2);
    // One power-up pair takes 2 tiles, so 9 gem pairs leave 36 - 18 - 2 = 16 for dirt, an even
    // number.
    EXPECT_EQ(c.dirt % 2, 0);
    EXPECT_FALSE(pwr[0].chosen);
  }
}

TEST(BoardDeal, GemPairCountFormula) {
  struct Case {
    int n, G;
    double u;
    int k;
  };
  // The cases fit a range of counts split evenly by u. For 16 tiles and 11 kinds the range is 4 to
  // 8, five values: 0.1999 * 5 stays below 1 and gives 4, while 0.2 * 5 reaches 1 and gives 5.
  const Case cases[] = {
      {16, 11, 0.0, 4},     {16, 11, 0.1999, 4},  {16, 11, 0.2, 5}, {16, 11, 0.9999, 8}, {36, 11, 0.0, 9},
      {36, 11, 0.34, 10},   {36, 11, 0.9999, 11}, {16, 3, 0.5, 3},  // fewer kinds than a quarter of the tiles
      {10, 11, 0.0, 3},     {10, 11, 0.9999, 5},                    // not a multiple of 4: q to 2q - 1
      {36, 20, 0.9999, 18},                                         // n <= 2G, multiple of 4: up to n/2
  };
  for (const auto& c : cases) EXPECT_EQ(gemPairCount(c.n, c.G, c.u), c.k) << c.n << " " << c.G << " " << c.u;
}

TEST(BoardDeal, GetRandObjTakesTheJthUndrawnEntryInCatalogueOrder) {
  auto gems = gemCatalogue();
  ScriptedRandom random;
  random.wholes = {2, 2, 9};
  EXPECT_EQ(getRandObj(gems, random), std::optional<std::string>("Sapphire"));
  // Sapphire is drawn now, so the second undrawn entry is Amethyst.
  EXPECT_EQ(getRandObj(gems, random), std::optional<std::string>("Amethyst"));
  EXPECT_EQ(getRandObj(gems, random), std::optional<std::string>("Super"));
  // The range asked for is the number of entries still undrawn, so it falls by one per draw; 9 out
  // of 9 therefore took the last entry.
  EXPECT_EQ(random.asked, (std::vector<int>{11, 10, 9}));
  // The script is used up, so these draws answer 1 and empty the remaining eight of the eleven
  // entries.
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(getRandObj(gems, random).has_value());
  EXPECT_FALSE(getRandObj(gems, random).has_value());
  for (const auto& g : gems) EXPECT_TRUE(g.chosen);
}

TEST(BoardDeal, LayoutTakesTilesFromTheFlatListInOrder) {
  // u = 0 gives 4 gem pairs on 4 x 4; every draw 1 takes the first undrawn kind and the first
  // tile left, so the board reads the flat list in order.
  auto gems = gemCatalogue();
  auto pwr = powerUpCatalogue();
  ScriptedRandom random;
  Grid grid = deal(4, 4, gems, pwr, random);
  const char* expected[] = {"Ruby",         "Ruby",         "Sapphire", "Sapphire", "Amethyst", "Amethyst",
                            "Crystal-Blue", "Crystal-Blue", "dynamite", "dynamite", "speed_up", "speed_up",
                            "slow_down",    "slow_down",    "light",    "light"};
  // Index 5 becomes row 5 / 4 + 1 = 2 and column 5 % 4 + 1 = 2.
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(grid.at(i / 4 + 1, i % 4 + 1).obj.kind, std::optional<std::string>(expected[i]));
}

// Type and kind must both agree, while the number a Super carries plays no part, so 1 matches 3.
TEST(BoardMatch, Rule) {
  auto gem = [](const char* k, std::optional<int> n = {}) { return TileContent{"gem", k, n}; };
  auto pwr = [](const char* k) { return TileContent{"pwrup", k, {}}; };
  const TileContent dirt{"dirt", {}, {}};
  struct Case {
    TileContent a, b;
    bool match;
  };
  const Case cases[] = {
      {dirt, dirt, true},
      {gem("Ruby"), gem("Ruby"), true},
      {gem("Ruby"), gem("Topaz"), false},
      {gem("Super", 1), gem("Super", 3), true},
      {pwr("light"), pwr("light"), true},
      {pwr("light"), pwr("dynamite"), false},
      {gem("light"), pwr("light"), false},
      {dirt, gem("Ruby"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tilesMatch(c.a, c.b), c.match) << toJson(c.a) << " " << toJson(c.b);
    // The result must not depend on which of the two tiles comes first.
    EXPECT_EQ(tilesMatch(c.b, c.a), c.match);
  }
}

TEST(BoardCatalogue, ValuesAndDescriptions) {
  EXPECT_EQ(gemCatalogue().size(), 11u);
  EXPECT_EQ(gemValue("Diamond"), 100);
  EXPECT_EQ(gemValue("Opal"), 50);
  EXPECT_EQ(gemValue("Super"), 150);
  EXPECT_EQ(gemValue("Teal"), 75);
  EXPECT_FALSE(gemValue("dirt").has_value());
  EXPECT_EQ(powerUpDescription("light"),
            std::optional<std::string>("Match the lamps to catch a glimpse of the entire grid!"));
  // Order counts as well as content, because draws count along the catalogue.
  EXPECT_EQ(powerUpCatalogue()[0].kind, "dynamite");
}

TEST(BoardJson, RoundTripAndWireForm) {
  auto gems = gemCatalogue();
  auto pwr = powerUpCatalogue();
  SeededRandom random(3);
  Grid grid = deal(6, 6, gems, pwr, random);
  grid.at(2, 3).matched = true;
  grid.at(2, 3).uid = 42;
  nlohmann::json j = grid.toJson();
  ASSERT_TRUE(j.is_array());
  ASSERT_EQ(j.size(), 6u);
  // Grid addresses start at 1 and JSON arrays at 0, so tile (2, 3) is j[1][2].
  EXPECT_EQ(j[1][2]["matched"], true);
  EXPECT_EQ(j[1][2]["uid"], 42);
  // A tile that nobody has been assigned to leaves the key out altogether.
  EXPECT_FALSE(j[0][0].contains("uid"));
  EXPECT_TRUE(j[0][0]["obj"].contains("type"));
  auto back = Grid::fromJson(j);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->toJson(), j);
  // One of the 36 tiles was marked as matched above.
  EXPECT_EQ(back->unmatchedCount(), 35);

  // A uid may also arrive as a string of digits and is read as the number; the next test has "x1"
  // refused.
  nlohmann::json textUid = j;
  textUid[1][2]["uid"] = "42";
  EXPECT_EQ(Grid::fromJson(textUid)->at(2, 3).uid, 42);
}

TEST(BoardJson, MalformedBoardsAreRefused) {
  using nlohmann::json;
  const json cell = {{"matched", false}, {"obj", {{"type", "dirt"}}}};
  const json cases[] = {
      json::object(),
      json::array(),
      json::array({json::array()}),
      json::array({json::array({cell, cell}), json::array({cell})}),  // ragged
      json::array({json::array({json{{"matched", false}}})}),         // no obj
      json::array({json::array({json{{"obj", {{"type", "lava"}}}}})}),
      json::array({json::array({json{{"matched", "no"}, {"obj", {{"type", "dirt"}}}}})}),
      json::array({json::array({json{{"obj", {{"type", "gem"}, {"kind", 3}}}}})}),
      json::array({json::array({json{{"uid", "x1"}, {"obj", {{"type", "dirt"}}}}})}),
  };
  for (const auto& c : cases) EXPECT_FALSE(Grid::fromJson(c).has_value()) << c;
  // The cell used in the ragged case is accepted on its own, so that case is refused for its
  // shape.
  EXPECT_TRUE(Grid::fromJson(json::array({json::array({cell})})).has_value());
}

TEST(BoardGrid, AddressingIsOneBased) {
  Grid grid(4, 4);
  EXPECT_TRUE(grid.contains(1, 1));
  EXPECT_TRUE(grid.contains(4, 4));
  EXPECT_FALSE(grid.contains(0, 1));
  EXPECT_FALSE(grid.contains(5, 1));
  EXPECT_FALSE(grid.contains(1, 5));
  // contains answers false for an address off the board, whereas at throws.
  EXPECT_THROW(grid.at(0, 0), std::out_of_range);
}

}  // namespace
}  // namespace quarrimo
