// Friends' rooms on a fake room service and a social model whose friends are set by the test.
#include "src/multi/friendList.hpp"

#include <gtest/gtest.h>

#include <set>

#include "engine/widget/button.hpp"
#include "tests/multi/roomRig.hpp"

namespace quarrimo::testing {
namespace {

// The id sits beside the profile, not inside it. Only the id and name differ between these
// friends, and the ids are what the rooms' user_ids are matched against.
Json friendEntry(int64_t id, const std::string& name) {
  return {{"friend_id", id}, {"friend_profile", {{"avatar_id", 3}, {"avatar_name", name}, {"background_id", 4}}}};
}

class FriendListTest : public ::testing::Test {
 protected:
  // A named player whose friends 11 to 15 are loaded.
  void SetUp() override {
    // The model is set up first and its friends are replaced afterwards, so the test's list is the
    // one that stands.
    rig.app().socialModel().initializeData(rig.app().settings().getAllSettings(), {});
    auto model = rig.app().socialModel().mySocialData();
    model->friends = Json::array();
    for (int i = 11; i <= 15; ++i) model->friends.push_back(friendEntry(i, "Friend" + std::to_string(i)));
    // The friends are put in by hand, so the flag that says they are loaded is set by hand too.
    model->onDataReady.loadedFriends = true;
    // Cleared last, so the request counts in the tests start from an empty log.
    rig.http().clearLog();
  }
  // A failed ASSERT in here ends only this helper; the failure is recorded, but the calling test
  // goes on.
  void open() {
    ASSERT_TRUE(rig.app().openScene("friendList", nullptr));
    rig.advance(100);
    ASSERT_EQ(rig.scene(), "friendList");
  }
  // The rows on screen, top to bottom, by room name.
  std::vector<std::string> rows() {
    // Sorted by top edge, so the result follows the screen and not the order of the group's
    // children. The prefix "friendRoom_" is 11 characters long, so "friendRoom_moxel-4-1" gives
    // "moxel-4-1". Call it only after a room list with friends in it was answered.
    std::vector<std::pair<double, std::string>> found;
    auto list = std::dynamic_pointer_cast<engine::Group>(rig.h().byId("friendRows"));
    for (const auto& child : list->children())
      if (child->id.rfind("friendRoom_", 0) == 0) found.push_back({child->contentBounds().yMin, child->id.substr(11)});
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& f : found) names.push_back(f.second);
    return names;
  }
  // Room i holds friend 10 + i and the stranger 99: moxel-4-1 has friend 11, moxel-4-5 has friend
  // 15. Each room therefore has one friend and qualifies for the list.
  static Json fiveRooms() {
    Json rooms = Json::object();
    for (int i = 1; i <= 5; ++i)
      rooms["moxel-4-" + std::to_string(i)] = {{"size", 4}, {"user_ids", Json::array({10 + i, 99})}};
    return rooms;
  }

  RoomRig rig;
};

TEST(FriendRooms, RoomsWithFriendsOnlyAndEveryFriendOfTheRoom) {
  // The friends' keys are strings, while a room's user_ids may mix strings and numbers: "12" and
  // 11 must both be found. User 50 is no friend, so r1 yields two entries and r2 is dropped.
  const Json friends = {{"11", {{"avatar_name", "A"}}}, {"12", {{"avatar_name", "B"}}}};
  const Json rooms = {{"r1", {{"size", 6}, {"user_ids", Json::array({"12", 50, 11})}}},
                      {"r2", {{"size", 4}, {"user_ids", Json::array({50, 51})}}}};
  const auto out = friendRooms(rooms, friends);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].name, "r1");
  EXPECT_EQ(out[0].size, 6);
  ASSERT_EQ(out[0].friends.size(), 2u);
  EXPECT_EQ(out[0].friends[0]["avatar_name"], "B");  // in the room's order
}

TEST_F(FriendListTest, FiveRoomsAreShownThreeAtATimeFromARandomStartWrappingRound) {
  const std::vector<std::string> order = {"moxel-4-1", "moxel-4-2", "moxel-4-3", "moxel-4-4", "moxel-4-5"};
  std::set<std::string> starts;
  // The start is random, so one visit proves nothing. The loop ends as soon as two different first
  // rows were seen; with five equally likely starts, 25 visits alike would have a chance of
  // (1/5)^24.
  for (int visit = 0; visit < 25 && starts.size() < 2; ++visit) {
    open();
    rig.answer("/moxel/list_rms", {{"status", 200}, {"rooms", fiveRooms()}});
    const auto shown = rows();
    ASSERT_EQ(shown.size(), 3u);
    // With moxel-4-4 on top, s is 3 and the rows must be 4, 5, 1. An unknown room gives s = 5,
    // which wraps to the first name and fails the comparison below.
    const size_t s = std::find(order.begin(), order.end(), shown[0]) - order.begin();
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(shown[i], order[(s + i) % 5]) << "visit " << visit;
    starts.insert(shown[0]);
    // Leaving the scene makes the next visit ask for the rooms again and choose a new start.
    rig.h().tapId("backArrow");
    rig.advance(600);
  }
  EXPECT_GE(starts.size(), 2u) << "the first row is always the same room";
}

TEST_F(FriendListTest, RefreshWhileLoadingDoesNothingAndALateReplyIsDropped) {
  open();
  EXPECT_TRUE(rig.h().hasId("loadingSpinner"));
  rig.h().tapId("refreshBtn");
  // Still the one request made on opening: the tap on refresh added none.
  EXPECT_EQ(rig.http().count("/moxel/list_rms"), 1u);
  rig.answer("/moxel/list_rms", {{"status", 200}, {"rooms", Json::object()}});
  EXPECT_TRUE(rig.h().hasId("noFriendsText"));
  // The empty row has no JOIN slot for its text to run into, and the text stays on the row.
  auto row = std::dynamic_pointer_cast<engine::Image>(rig.h().byId("noFriendsRow"));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->path(), "images/friends-room-empty.png");
  const engine::Bounds r = row->contentBounds(), t = rig.h().byId("noFriendsText")->contentBounds();
  EXPECT_TRUE(t.xMin >= r.xMin && t.xMax <= r.xMax && t.yMin >= r.yMin && t.yMax <= r.yMax);
  rig.h().tapId("refreshBtn");
  // This second request is left unanswered on purpose; it is the one whose reply comes late below.
  EXPECT_EQ(rig.http().count("/moxel/list_rms"), 2u);
  // Read before leaving, because the number goes up by one when the scene is left.
  const int sceneId = rig.app().navigation().FRIEND_SCENE_ID;
  rig.h().tapId("backArrow");
  rig.advance(600);
  EXPECT_EQ(rig.scene(), "menu");
  EXPECT_EQ(rig.app().navigation().FRIEND_SCENE_ID, sceneId + 1);
  // The reply comes with five good rooms while the menu is showing, so rows would appear here if
  // it were still listened to.
  rig.answer("/moxel/list_rms", {{"status", 200}, {"rooms", fiveRooms()}});
  EXPECT_FALSE(rig.h().hasId("friendRows"));
}

TEST_F(FriendListTest, ARowJoinRefusedSaysTheFriendLeftAndTheListWorksAgain) {
  open();
  rig.answer("/moxel/list_rms", {{"status", 200}, {"rooms", {{"moxel-4-1", {{"size", 4}, {"user_ids", {11}}}}}}});
  rig.h().tapId("join_moxel-4-1");
  // The arrow is dimmed while the join is under way and must be back at full strength after the
  // refusal.
  EXPECT_EQ(rig.h().byId("backArrow")->alpha, 0.6);
  rig.advance(150);
  // The join request goes out only after the server has echoed the player's own moxel_test.
  rig.deliver(RoomRig::message("moxel_test", kMe));
  // The join is found by its URL, where %22 is a quote and %5F an underscore. The quotes on both
  // sides keep "moxel_join" from matching.
  for (auto* c : rig.http().pending())
    if (c->request.url.find("%22%5Fjoin%22") != std::string::npos)
      rig.http().reply(c->id, Json({{"status", 200}, {"code", "err"}, {"detail", "This room is full!"}}).dump());
  rig.advance(40);
  // The server's own detail is not shown here; the lobby shows it for the same refusal.
  EXPECT_TRUE(rig.h().hasText("Friend must have left!"));
  EXPECT_EQ(rig.h().byId("backArrow")->alpha, 1);
  EXPECT_EQ(rig.published("moxel_leave").size(), 1u);
  rig.h().tapId("join_moxel-4-1");
  // Still the one from the first try, as the log was not cleared. The second goes out within the
  // next 150 ms.
  EXPECT_EQ(rig.published("moxel_test").size(), 1u);
  rig.advance(150);
  EXPECT_EQ(rig.published("moxel_test").size(), 2u) << "listens afresh";
}

TEST_F(FriendListTest, APrivateRoomLeadsToTheGameAndBackHere) {
  open();
  rig.h().tapId("easyBtn");
  EXPECT_EQ(std::dynamic_pointer_cast<engine::Button>(rig.h().byId("easyBtn"))->label(), "Making private room...");
  // One request at a time: while the easy room is being made, the other button must not ask for a
  // room of size 6.
  rig.h().tapId("hardBtn");
  EXPECT_EQ(rig.http().count("/moxel/make_private_room/6"), 0u);
  rig.answer("/moxel/make_private_room/4", {{"status", 200}, {"room", "moxel-4-p1"}});
  rig.advance(150);
  rig.deliver(RoomRig::message("moxel_test", kMe));
  for (auto* c : rig.http().pending())
    if (c->request.url.find("%22%5Fjoin%22") != std::string::npos)
      rig.http().reply(c->id, Json({{"status", 200}, {"code", "ok"}}).dump());
  rig.advance(40);
  // The player is alone and start is false, so the game screen opens waiting and needs no grid.
  rig.deliver(
      RoomRig::message("moxel_join", "clients", {{"players", Json::array({player(kMe, 1)})}, {"start", false}}));
  rig.advance(600);
  ASSERT_EQ(rig.scene(), "multiRoom");
  EXPECT_TRUE(rig.h().hasText("WAITING FOR PLAYERS"));
  rig.h().tapId("backArrow");
  rig.advance(600);
  // The game screen returns to the scene it was entered from, here the friend list and not the
  // lobby.
  EXPECT_EQ(rig.scene(), "friendList");
}

TEST_F(FriendListTest, AnyRoomErrorGoesStraightToTheStartUpFlow) {
  open();
  ASSERT_NE(rig.http().failTo("/moxel/list_rms"), 0u);
  // Unlike the lobby, which shows the error for two seconds first, this scene has already changed
  // after 600 ms.
  rig.advance(600);
  EXPECT_EQ(rig.scene(), "splashScene");
}

}  // namespace
}  // namespace quarrimo::testing
