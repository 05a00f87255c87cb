/*
 * Checks that SimComm answers a practice game at once, inside the call, where a networked game
 * would have to wait. After start() its updates come through the callback given there, and getGrid
 * hands over boards of the size named there; before start() it deals nothing.
 */
#include <gtest/gtest.h>

#include "src/game/simComm.hpp"

namespace quarrimo {
namespace {

TEST(SimComm, StartReportsTheNewRoundBeforeReturning) {
  SeededRandom random(3);
  SimComm sim(random);
  EXPECT_EQ(sim.playerId(), "me");
  EXPECT_EQ(sim.room(), "Practice");
  EXPECT_EQ(sim.color(), (std::array<int, 3>{255, 0, 0}));

  std::vector<engine::Json> updates;
  // No timer or clock runs in this test, so the one update counted below must have come during
  // start() itself.
  sim.start([&](const engine::Json& u) { updates.push_back(u); }, gemCatalogue(), powerUpCatalogue(), 4, 4, "p1");
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0], (engine::Json{{"numTiles", 0}, {"sim", true}}));
  EXPECT_EQ(sim.playerId(), "p1");

  sim.sendMatch({1, 2}, {3, 4});
  ASSERT_EQ(updates.size(), 2u);
  // The match comes back under the player id given to start(), "p1", and no longer under the
  // initial "me".
  EXPECT_EQ(updates[1],
            engine::Json::parse(R"({"user":"p1","tiles":{"t1":{"row":1,"col":2},"t2":{"row":3,"col":4}}})"));
}

TEST(SimComm, GetGridDealsAfreshEachTimeAndNotBeforeStart) {
  SeededRandom random(11);
  SimComm sim(random);
  int calls = 0;
  // Refused with false, and the callback is not run either.
  EXPECT_FALSE(sim.getGrid([&](const Grid&) { ++calls; }));
  EXPECT_EQ(calls, 0);

  // A start without an update callback is allowed; the boards come through getGrid's own callback.
  sim.start(nullptr, gemCatalogue(), powerUpCatalogue(), 6, 6, "me");
  std::vector<Grid> grids;
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(sim.getGrid([&](const Grid& g) { grids.push_back(g); }));
  ASSERT_EQ(grids.size(), 2u);
  for (const Grid& g : grids) {
    EXPECT_EQ(g.rows(), 6);
    EXPECT_EQ(g.columns(), 6);
    EXPECT_EQ(g.unmatchedCount(), 36);
  }
  // Both boards come from one random sequence, the second from further along it, so they differ
  // although start() ran once. The fixed seed makes this repeatable.
  EXPECT_NE(grids[0].toJson(), grids[1].toJson());
}

}  // namespace
}  // namespace quarrimo
