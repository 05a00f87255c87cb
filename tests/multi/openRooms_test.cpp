// The practice screen's strip of open rooms, on a site of its own over the App's tree.
#include "src/game/openRooms.hpp"

#include <gtest/gtest.h>

#include "src/app/configValues.hpp"
#include "src/game/singleScene.hpp"
#include "tests/multi/roomRig.hpp"

namespace quarrimo::testing {
namespace {

// The friends are 11 to 15; other ids count as strangers.
TEST(OpenRoomEntries, FriendsFirstOneStrangerPerRoomAndOnlyThisSize) {
  Json friends = Json::object();
  for (int i = 11; i <= 15; ++i) friends[std::to_string(i)] = {{"avatar_name", "F" + std::to_string(i)}};
  struct Case {
    const char* name;
    Json rooms;
    std::vector<std::string> expected;  // user ids, "F" marks a friend
  };
  // The friends come out in the reverse of the order they were found in, and 15 is left out
  // because four are already there. In the second case 50 stands for its room, so 51 is dropped.
  // In the third, even friend 11 stays away, since that room has size 6.
  const std::vector<Case> cases = {
      {"five friends: four shown, all friends",
       {{"a", {{"size", 4}, {"user_ids", {11, 12, 13}}}}, {"b", {{"size", 4}, {"user_ids", {14, "15"}}}}},
       {"F14", "F13", "F12", "F11"}},
      {"a friend and two strangers: the friend, then one stranger",
       {{"a", {{"size", 4}, {"user_ids", {50, 11, 51}}}}},
       {"F11", "50"}},
      {"rooms of the other size never appear",
       {{"a", {{"size", 6}, {"user_ids", {11, 50}}}}, {"b", {{"size", 4}, {"user_ids", {60}}}}},
       {"60"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& e : openRoomEntries(c.rooms, 4, friends))
      got.push_back(e.friendProfile ? "F" + e.userId.dump() : e.userId.dump());
    // A user id may be a number or a string, and dumping a string adds quotes. Without them 15 and
    // "15" compare the same.
    for (auto& g : got) g.erase(std::remove(g.begin(), g.end(), '"'), g.end());
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// The strip reports to two lists instead of a real screen: the hand-over records of joined rooms,
// and the number of avatars after each refresh.
class OpenRoomsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The model has to be initialised first, since the friends are written into the data it then
    // holds.
    rig.app().socialModel().initializeData(rig.app().settings().getAllSettings(), {});
    auto model = rig.app().socialModel().mySocialData();
    model->friends = Json::array({{{"friend_id", 11}, {"friend_profile", {{"avatar_name", "Kit"}, {"avatar_id", 2}}}}});
    // With friends marked as loaded the strip can ask for rooms at once. One test below takes this
    // back to go the other way.
    model->onDataReady.loadedFriends = true;
    layer = engine::Group::make();
    rig.app().topGroup()->insert(layer);
    arrow = makeBackArrow(
        rig.app().runtime().input(), [] {}, scope);
    layer->insert(arrow);
    // Drops what the set-up has requested, so that the counts in the tests hold only the strip's
    // own requests.
    rig.http().clearLog();
  }
  void TearDown() override {
    // The strip's callbacks write to the lists of this fixture, so it is stopped while those still
    // exist. It may be null if a test ends before start().
    if (strip) strip->stop();
  }
  void start() {
    strip = std::make_unique<OpenRooms>(rig.app(),
                                        OpenRoomsSite{layer, arrow, 4, [this](const Json& p) { entered.push_back(p); },
                                                      [this](size_t n) { shownCounts.push_back(n); }});
    strip->start();
    rig.advance(40);
  }
  // Two rooms of the right size: friend 11 is shown as Kit, while 70 is nobody's friend and
  // appears as a guest.
  void listRooms() {
    rig.answer(
        "/moxel/list_rms",
        {{"status", 200},
         {"rooms",
          {{"moxel-4-1", {{"size", 4}, {"user_ids", {11}}}}, {"moxel-4-2", {{"size", 4}, {"user_ids", {70}}}}}}});
    // Leaves the avatars time to settle before a test taps or counts them.
    rig.advance(1100);
  }
  // The order matters: the strip first listens on the room, the server's echo confirms that, and
  // only then is the join published. The rig leaves joins unanswered, so the reply given here
  // decides the outcome.
  void echoAndJoin(const Json& reply) {
    rig.advance(150);
    rig.deliver(RoomRig::message("moxel_test", kMe));
    for (auto* c : rig.http().pending())
      if (c->request.url.find("%22%5Fjoin%22") != std::string::npos) rig.http().reply(c->id, reply.dump());
    rig.advance(40);
  }

  RoomRig rig;
  engine::Scope scope;
  engine::Ref<engine::Group> layer;
  engine::Ref<engine::Button> arrow;
  std::unique_ptr<OpenRooms> strip;
  std::vector<Json> entered;
  std::vector<size_t> shownCounts;
};

// The session is cleared before the start; without a user not even the list of rooms is requested.
TEST_F(OpenRoomsTest, APlayerWhoIsNotSignedInNeverSeesTheStrip) {
  rig.app().session().clear();
  start();
  rig.advance(5000);
  EXPECT_EQ(rig.http().count("/moxel/list_rms"), 0u);
}

TEST_F(OpenRoomsTest, AFriendsRoomIsJoinedAndTheJoinMessageBeforeTheOkLeadsToTheGame) {
  start();
  listRooms();
  EXPECT_TRUE(rig.h().hasId("carKit"));
  EXPECT_TRUE(rig.h().hasId("carGuest"));
  rig.h().tapId("carKit");
  EXPECT_EQ(arrow->alpha, 0.6);
  // While a join is under way the arrow is dimmed and dead, so the player cannot walk off halfway.
  EXPECT_FALSE(arrow->isActive());
  rig.advance(150);
  rig.deliver(RoomRig::message("moxel_test", kMe));
  rig.deliver(RoomRig::message("moxel_join", "clients",
                               {{"players", Json::array({player(11, 1), player(kMe, 2)})}, {"start", false}}));
  // The join message alone is not enough: the room is entered only when the server has also
  // accepted the request.
  EXPECT_TRUE(entered.empty());
  for (auto* c : rig.http().pending())
    if (c->request.url.find("%22%5Fjoin%22") != std::string::npos)
      rig.http().reply(c->id, Json({{"status", 200}, {"code", "ok"}}).dump());
  rig.advance(40);
  ASSERT_EQ(entered.size(), 1u);
  // The record handed to the screen combines the strip's own size with the players and start flag
  // of the join message.
  EXPECT_EQ(entered[0]["size"], 4);
  EXPECT_EQ(entered[0]["start"], false);
  EXPECT_EQ(entered[0]["players"].size(), 2u);
}

TEST_F(OpenRoomsTest, AStrangerIsJoinedThroughARandomRoomAndAnOkFirstWorksToo) {
  start();
  listRooms();
  rig.h().tapId("carGuest");
  // For a stranger the server picks the room. It answers with moxel-4-9, not the moxel-4-2 where
  // the guest was seen, and that is the one to listen on.
  rig.answer("/moxel/auto_join/4", {{"status", 200}, {"room", "moxel-4-9"}});
  echoAndJoin({{"status", 200}, {"code", "ok"}});
  // The same rule from the other side: an accepted request without the join message does not enter
  // the room either.
  EXPECT_TRUE(entered.empty());
  rig.deliver(
      RoomRig::message("moxel_join", "clients", {{"players", Json::array({player(kMe, 1)})}, {"start", false}}));
  ASSERT_EQ(entered.size(), 1u);
  EXPECT_EQ(rig.comm().room(), std::optional<std::string>("moxel-4-9"));
}

TEST_F(OpenRoomsTest, ARefusalOrAnErrorReportEndsTheAttemptAndGivesTheArrowBack) {
  start();
  listRooms();
  rig.h().tapId("carKit");
  rig.h().tapId("carGuest");  // a second tap while joining does nothing
  // A guest's tap would ask for a random room, so a count of 0 proves that it was ignored.
  EXPECT_EQ(rig.http().count("/moxel/auto_join/4"), 0u);
  echoAndJoin({{"status", 200}, {"code", "err"}, {"detail", "This room is full!"}});
  EXPECT_TRUE(arrow->isActive());
  EXPECT_EQ(arrow->alpha, 1);
  // After a refusal the room is given up on both sides: locally it is cleared, and a leave is
  // published.
  EXPECT_FALSE(rig.comm().room());
  EXPECT_EQ(rig.published("moxel_leave").size(), 1u);

  // The next tap listens and joins afresh; this time the network fails under it.
  rig.h().tapId("carKit");
  rig.advance(150);
  // One test message per attempt: the second join does not rely on the first one's confirmation.
  EXPECT_EQ(rig.published("moxel_test").size(), 2u);
  // The room's poll fails and so does the time check after it: a lost subscription.
  auto polls = rig.pendingWith("/pubsub/subscribe/");
  ASSERT_FALSE(polls.empty());
  rig.http().fail(polls.back()->id);
  rig.advance(40);
  // A result of 0 would mean that no time check was waiting, and then the lost connection would
  // not have been played out.
  ASSERT_NE(rig.http().failTo("/pubsub/time/"), 0u);
  rig.advance(40);
  EXPECT_FALSE(strip->joining());
  EXPECT_TRUE(arrow->isActive());
  EXPECT_EQ(arrow->alpha, 1);
  // The failed attempt must also end the subscription to Kit's room, or its messages would keep
  // arriving.
  EXPECT_FALSE(rig.comm().client().isSubscribed("moxel-4-1"));
}

TEST_F(OpenRoomsTest, WithFriendsNotLoadedTheModelIsInitialisedAndItsFirstListStartsTheStrip) {
  rig.app().socialModel().mySocialData()->onDataReady.loadedFriends = false;
  start();
  // Without friends the strip could not tell a friend from a stranger, so it holds back its first
  // request until the model reports.
  EXPECT_EQ(rig.http().count("/moxel/list_rms"), 0u);
  // The model's first load asks for friends and news; the news come first.
  auto news = rig.pendingWith("/dezedoviror/news/get");
  ASSERT_FALSE(news.empty());
  rig.http().reply(news.back()->id, Json({{"status", 200}, {"data", Json::array()}}).dump());
  rig.advance(40);
  EXPECT_EQ(rig.http().count("/moxel/list_rms"), 1u);
  // The friends come later: they are looked up at once.
  auto friends = rig.pendingWith("/dezedoviror/friend/list");
  ASSERT_FALSE(friends.empty());
  rig.http().reply(friends.back()->id, Json({{"status", 200}, {"data", Json::array()}}).dump());
  rig.advance(40);
  // The second request comes right after the friends' reply, well before the refresh interval, so
  // that friends are recognised without delay.
  EXPECT_EQ(rig.http().count("/moxel/list_rms"), 2u);
}

// The avatars stand where the practice screen's title is: the screen hears how many there are
// after every refresh, so that the title makes way and comes back.
TEST_F(OpenRoomsTest, EveryRefreshTellsTheScreenHowManyAvatarsStandOnTheStrip) {
  start();
  listRooms();
  ASSERT_FALSE(shownCounts.empty());
  EXPECT_EQ(shownCounts.back(), 2u);  // a friend and a stranger
  // The setting is in seconds, the harness counts in milliseconds.
  const int64_t every = static_cast<int64_t>(config::friendRefreshRate(rig.app().config()) * 1000);
  rig.advance(every);
  rig.answer("/moxel/list_rms", {{"status", 200}, {"rooms", Json::object()}});
  rig.advance(1100);
  // An empty strip is reported too, as 0; if it were passed over, the title would never return.
  EXPECT_EQ(shownCounts.back(), 0u);
}

TEST_F(OpenRoomsTest, TheStripRefreshesOnItsIntervalAndAfterAnErrorEvenOnceStopped) {
  start();
  listRooms();
  const int64_t every = static_cast<int64_t>(config::friendRefreshRate(rig.app().config()) * 1000);
  rig.advance(every);
  EXPECT_EQ(rig.http().count("/moxel/list_rms"), 2u);
  // Answers the second request, so that none is left open when the refresh is stopped.
  listRooms();
  strip->stopRefresh();
  // Two whole intervals without a third request show that the repeating timer is really off.
  rig.advance(2 * every);
  EXPECT_EQ(rig.http().count("/moxel/list_rms"), 2u);
  rig.comm().onError.emit("Network send error");
  // An error sets up one more refresh an interval later, even though the regular ones were
  // stopped.
  rig.advance(every + 100);
  EXPECT_EQ(rig.http().count("/moxel/list_rms"), 3u);
}

}  // namespace
}  // namespace quarrimo::testing
