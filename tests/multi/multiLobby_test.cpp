// The lobby on a fake room service: the room-entering sequence in both orders, refusals and
// errors.
#include <gtest/gtest.h>

#include "engine/widget/button.hpp"
#include "tests/multi/roomRig.hpp"

namespace quarrimo::testing {
namespace {

// Every test starts in an open lobby with no room joined. The helpers play the server's side, so a
// test chooses in which order the join's answer and the player list arrive.
class MultiLobbyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig.app().openScene("multi", nullptr));
    rig.advance(100);
    ASSERT_EQ(rig.scene(), "multi");
  }
  std::string label(const std::string& id) {
    return std::dynamic_pointer_cast<engine::Button>(rig.h().byId(id))->label();
  }
  // EASY up to the join request: room name, listen, the server's echo.
  void pressEasyUntilJoin() {
    // The button's label follows the steps, so each label checked here shows which answer the
    // lobby is waiting for.
    rig.h().tapId("easyBtn");
    EXPECT_EQ(label("easyBtn"), "Getting room...");
    rig.answer("/moxel/auto_join/4", {{"status", 200}, {"room", "moxel-4-1"}});
    EXPECT_EQ(label("easyBtn"), "Listening...");
    // Time for the lobby to start listening before the echo is delivered. The join is sent only
    // after that echo, which proves that the channel is heard.
    rig.advance(150);
    rig.deliver(RoomRig::message("moxel_test", kMe));
    EXPECT_EQ(label("easyBtn"), "Joining...");
    ASSERT_EQ(rig.published("_join").size(), 1u);
  }
  // Answers the first pending join, found by its percent-encoded name in the URL, and fails the
  // test if there is none. The verdict is the HTTP reply itself, while the player list comes
  // separately as a channel message.
  void answerJoin(const Json& reply) {
    for (auto* c : rig.http().pending())
      if (c->request.url.find("%22%5Fjoin%22") != std::string::npos) {
        rig.http().reply(c->id, reply.dump());
        rig.advance(40);
        return;
      }
    FAIL() << "no join pending";
  }
  // A game already running: the other player is listed first, and the grid and game id come along.
  Json joinMessage() {
    return RoomRig::message("moxel_join", "clients",
                            {{"players", Json::array({player(kOther, 1), player(kMe, 2)})},
                             {"start", true},
                             {"grid", testGrid()},
                             {"id", 3}});
  }

  RoomRig rig;
};

TEST_F(MultiLobbyTest, ThePlayerListBeforeTheOkEntersTheGameWhenTheOkComes) {
  pressEasyUntilJoin();
  rig.deliver(joinMessage());
  rig.advance(500);
  EXPECT_EQ(rig.scene(), "multi") << "not before the join is accepted";
  answerJoin({{"status", 200}, {"code", "ok"}});
  rig.advance(600);
  ASSERT_EQ(rig.scene(), "multiRoom");
  EXPECT_EQ(rig.room().board()->gameId(), 3);
  EXPECT_EQ(rig.room().players().players().size(), 2u);
  // The player's own colour, not the 1 of the player listed first.
  EXPECT_EQ(rig.comm().color(), 2);
}

TEST_F(MultiLobbyTest, TheOkBeforeThePlayerListEntersTheGameWhenTheListComes) {
  pressEasyUntilJoin();
  answerJoin({{"status", 200}, {"code", "ok"}});
  EXPECT_EQ(label("easyBtn"), "Joined!");
  rig.advance(500);
  EXPECT_EQ(rig.scene(), "multi");
  rig.deliver(joinMessage());
  rig.advance(600);
  EXPECT_EQ(rig.scene(), "multiRoom");
  // Counted once for the press, however many steps the joining takes.
  EXPECT_EQ(rig.rig.fakes().analytics->count("MultiPlayerEasyClicked"), 1u);
}

TEST_F(MultiLobbyTest, ARefusedJoinLeavesTheRoomAndGivesTheControlsBack) {
  struct Case {
    Json reply;
    const char* status;
  };
  // The server's detail is shown with three more exclamation marks: "This room is full!" ends in
  // four. A lost connection has no detail and gets the general line.
  const std::vector<Case> cases = {
      {{{"status", 200}, {"code", "err"}, {"detail", "This room is full!"}}, "This room is full!!!!"},
      {{{"failure", "Connection Lost"}}, "ROOM JOIN ERROR!"},
  };
  // Both cases run in the same lobby, so the second also proves that EASY works after a refusal.
  for (const auto& c : cases) {
    pressEasyUntilJoin();
    rig.h().tapId("hardBtn");  // a second press while joining does nothing
    EXPECT_EQ(rig.http().count("/moxel/auto_join/6"), 0u);
    answerJoin(c.reply);
    EXPECT_TRUE(rig.h().hasText(c.status)) << c.reply.dump();
    EXPECT_EQ(label("easyBtn"), "EASY");
    EXPECT_EQ(rig.h().byId("backArrow")->alpha, 1);
    EXPECT_FALSE(rig.comm().room());
    EXPECT_EQ(rig.published("moxel_leave").size(), 1u);
    // The helper expects exactly one join and the check above exactly one leave, so each round
    // needs an empty log.
    rig.http().clearLog();
  }
  // Both work again.
  rig.h().tapId("hardBtn");
  EXPECT_EQ(rig.http().count("/moxel/auto_join/6"), 1u);
}

TEST_F(MultiLobbyTest, ARoomErrorShowsTheStatusAndGoesToTheStartUpFlowTwoSecondsLater) {
  rig.h().tapId("easyBtn");
  ASSERT_NE(rig.http().failTo("/moxel/auto_join/4"), 0u);
  rig.advance(40);
  EXPECT_TRUE(rig.h().hasText("ROOM JOIN ERROR!"));
  // 40 + 1800 ms is still short of two seconds; the 600 ms after it cover the rest and the change
  // of scene.
  rig.advance(1800);
  EXPECT_EQ(rig.scene(), "multi");
  rig.advance(600);
  EXPECT_EQ(rig.scene(), "splashScene");
  // No listener of the lobby may stay behind, or later room events would reach a scene that is
  // gone.
  EXPECT_TRUE(rig.comm().onError.empty());
  EXPECT_TRUE(rig.comm().onPlayerJoin.empty());
}

TEST_F(MultiLobbyTest, TheBackArrowLeavesTheRoomLayerAndGoesToTheMenu) {
  // Pressed with no room asked for, so this is the plain way out.
  rig.h().tapId("backArrow");
  rig.advance(600);
  EXPECT_EQ(rig.scene(), "menu");
}

}  // namespace
}  // namespace quarrimo::testing
