// The game screen when the network drops for a while: a kind line instead of leaving, the
// player's moves kept and sent once, the room's state brought back, and the lobby with a kind
// line when the room went on without the player.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "src/game/roomProtocol.hpp"
#include "tests/multi/roomRig.hpp"

namespace quarrimo::testing {
namespace {

constexpr const char* kReconnecting = "Hold on! Reconnecting...";
constexpr const char* kLeftBehind = "The game went on without you.";

// Every request fails while the network is down; otherwise the rig's own answers.
void setDown(RoomRig& rig, bool down) {
  if (!down) return rig.http().setResponder(RoomRig::acceptPublishes);
  rig.http().setResponder([](const engine::HttpRequest&) -> std::optional<engine::testing::FakeHttp::Answer> {
    return engine::testing::FakeHttp::Answer{engine::testing::FakeHttp::networkFailure(), 0};
  });
}

// The network goes: the poll that the server holds breaks, and so does everything after it.
void drop(RoomRig& rig) {
  setDown(rig, true);
  ASSERT_NE(rig.http().failTo("/pubsub/subscribe/"), 0u);
  rig.advance(200);
  ASSERT_TRUE(rig.room().reconnecting());
}

// The network is back: the next poll finds the server, with what the log still held.
void comeBack(RoomRig& rig, Json missed = Json::array()) {
  setDown(rig, false);
  rig.h().advanceUntil([&] { return !rig.pendingWith("/pubsub/subscribe/").empty(); }, 2000);
  rig.deliver(std::move(missed));
}

Json state(Json data) { return RoomRig::message("moxel_state", kMe, std::move(data)); }

Json twoPlayers() { return Json::array({player(kMe, 1), player(kOther, 2)}); }

// testGrid() with these pairs taken: {row, col, row, col, uid}.
Json gridWith(std::vector<std::array<int64_t, 5>> taken) {
  Json g = testGrid();
  for (const auto& t : taken)
    for (int k : {0, 2}) {
      Json& cell = g[static_cast<size_t>(t[k] - 1)][static_cast<size_t>(t[k + 1] - 1)];
      cell["matched"] = true;
      cell["uid"] = t[4];
    }
  return g;
}

int scoreOf(RoomRig& rig, int64_t user) {
  for (const auto& p : rig.room().players().players())
    if (p.userId == user) return p.score;
  return -1;
}

TEST(DroppedConnection, AKindLineShowsAndAMoveMadeMeanwhileGoesOutOnceWhenTheRoomAnswersAgain) {
  RoomRig rig;
  rig.openRunningGame();
  drop(rig);
  EXPECT_TRUE(rig.h().hasText(kReconnecting));
  // The board stays in play: a pair turned now waits for the server like any other.
  rig.room().tapTile(1, 3);
  rig.room().tapTile(1, 4);
  rig.advance(5000);
  EXPECT_EQ(rig.scene(), "multiRoom");
  EXPECT_TRUE(rig.room().secondSlot());

  rig.http().clearLog();
  comeBack(rig, Json::array({RoomRig::message("moxel_updateTiles", "clients", update(kOther, 1, 1, 1, 2))}));
  EXPECT_FALSE(rig.room().reconnecting());
  EXPECT_FALSE(rig.h().hasText(kReconnecting));
  EXPECT_TRUE(rig.room().board()->at(1, 1).matched) << "a message missed meanwhile, from the channel's log";
  rig.advance(4000);
  const auto matches = rig.published("moxel_match");
  ASSERT_EQ(matches.size(), 1u) << "sent once, not lost and not again";
  EXPECT_EQ(matches[0]["data"], quarrimo::room::matchData(1, 4, 1, 3, 1));
  EXPECT_EQ(rig.published("moxel_get_state").size(), 1u);

  // The server's answer to it comes as for any match.
  rig.deliver(RoomRig::message("moxel_updateTiles", "clients", update(kMe, 1, 3, 1, 4)));
  rig.advance(1500);
  EXPECT_FALSE(rig.room().firstSlot());
  EXPECT_EQ(scoreOf(rig, kMe), 75);
}

TEST(DroppedConnection, TheRoomsStateMakesTheScreenTheRooms) {
  struct Case {
    const char* name;
    Json data;
    std::function<void(RoomRig&)> check;
  } cases[] = {
      {"the same game, two pairs taken while away (the log had moved on)",
       {{"inRoom", true},
        {"players", twoPlayers()},
        {"start", true},
        {"id", 1},
        {"grid", gridWith({{1, 1, 1, 2, kOther}, {4, 1, 4, 2, kMe}})}},
       [](RoomRig& rig) {
         ASSERT_TRUE(rig.room().board());
         EXPECT_EQ(rig.room().board()->unmatched(), 12);
         EXPECT_EQ(rig.room().board()->at(1, 2).uid, std::optional<int64_t>(kOther));
         EXPECT_EQ(scoreOf(rig, kOther), 75);
         EXPECT_EQ(scoreOf(rig, kMe), 5);
         EXPECT_FALSE(rig.h().hasId("cover_1_1"));
         EXPECT_TRUE(rig.h().hasId("cover_1_3"));
         EXPECT_TRUE(rig.room().running()) << "the game goes on, without a new start";
       }},
      {"another game meanwhile, and a newcomer",
       {{"inRoom", true},
        {"players", Json::array({player(kMe, 1), player(kOther, 2), player(kThird, 3)})},
        {"start", true},
        {"id", 2},
        {"grid", gridWith({{1, 1, 1, 2, kThird}})}},
       [](RoomRig& rig) {
         ASSERT_TRUE(rig.room().board());
         EXPECT_EQ(rig.room().board()->gameId(), 2);
         EXPECT_TRUE(rig.h().hasText("STARTING!"));
         EXPECT_EQ(rig.room().players().players().size(), 3u);
         rig.advance(750 + 4000 + 4000 + 100);
         EXPECT_TRUE(rig.room().running());
         EXPECT_EQ(scoreOf(rig, kThird), 75);
         EXPECT_EQ(scoreOf(rig, kMe), 0);
       }},
      {"the other player left meanwhile",
       {{"inRoom", true}, {"players", Json::array({player(kMe, 1)})}, {"start", false}},
       [](RoomRig& rig) {
         EXPECT_FALSE(rig.room().board());
         EXPECT_TRUE(rig.h().hasText("WAITING FOR PLAYERS"));
         EXPECT_EQ(rig.room().players().players().size(), 1u);
       }},
      {"the game ended meanwhile: the break before the next",
       {{"inRoom", true},
        {"players", twoPlayers()},
        {"start", true},
        {"nextGame", {{"grid", testGrid()}, {"id", 2}, {"startsIn", 6}}}},
       [](RoomRig& rig) {
         EXPECT_TRUE(rig.h().hasText("NEW ROUND!"));
         rig.advance(6000 + 100);
         ASSERT_TRUE(rig.room().board());
         EXPECT_EQ(rig.room().board()->gameId(), 2);
       }},
      {"out of the room",
       {{"inRoom", false}},
       [](RoomRig& rig) {
         rig.advance(600);
         EXPECT_EQ(rig.scene(), "multi");
         EXPECT_TRUE(rig.h().hasText(kLeftBehind));
         EXPECT_FALSE(rig.comm().room());
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    RoomRig rig;
    rig.openRunningGame();
    drop(rig);
    comeBack(rig);
    ASSERT_EQ(rig.published("moxel_get_state").size(), 1u);
    rig.deliver(state(c.data));
    c.check(rig);
  }
}

TEST(DroppedConnection, TheGameGivesUpAfterItsWindowAndTheBackArrowStillLeaves) {
  RoomRig rig;
  rig.openRunningGame();
  drop(rig);
  rig.advance(29000);
  EXPECT_EQ(rig.scene(), "multiRoom");
  rig.advance(1600);
  EXPECT_EQ(rig.scene(), "multi");
  EXPECT_TRUE(rig.h().hasText(kLeftBehind));

  RoomRig leaving;
  leaving.openRunningGame();
  drop(leaving);
  leaving.room().tapTile(1, 1);
  leaving.room().tapTile(1, 2);
  leaving.h().tapId("backArrow");
  leaving.advance(600);
  EXPECT_EQ(leaving.scene(), "multi");
  EXPECT_FALSE(leaving.h().hasText(kLeftBehind)) << "the player chose to leave";
  // Back online later: nothing held for the room is sent after it was left.
  setDown(leaving, false);
  leaving.http().clearLog();
  leaving.advance(5000);
  EXPECT_TRUE(leaving.published("moxel_match").empty());
  EXPECT_TRUE(leaving.published("moxel_get_state").empty());
}

}  // namespace
}  // namespace quarrimo::testing
