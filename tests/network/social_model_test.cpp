/*
 * Runs a SocialModel against fake HTTP, a settable clock and a notification bus, and checks what
 * it keeps and what it announces. A call on the model queues a request; the test answers it by a
 * piece of its URL and runs a frame, after which the shared MySocialData has changed and the bus
 * listeners have heard of it. The model must therefore ask before a test can reply. The id lookups
 * and the record of games played are tested without replies.
 */
#include "src/social/socialModel.hpp"

#include <gtest/gtest.h>

#include "tests/network/net_fixture.hpp"
#include "tests/network/settings_fixture.hpp"

namespace quarrimo {
namespace {

using engine::Json;
using testing::NetLoop;
using testing::SettingsFixture;

// Members are built in the order they are declared, and comm and model are handed ones above them,
// so a new dependency has to be declared before its user.
class SocialModelTest : public ::testing::Test {
 protected:
  SocialModelTest() {
    comm.setSession(Json(31), std::string("sid31"));
    for (const char* name : {"modelInitialized", "modelUpdated"})
      bus.add(name, [this, name](const Json& e) {
        EXPECT_EQ(e["name"], name);
        heard.push_back(e);
      });
  }

  // Gives the last match, since a test may request the same list again after loadEmpty() has
  // answered it once. Null means no match.
  const engine::testing::FakeHttp::Call* pending(const std::string& text) {
    auto calls = loop.pendingWith(text);
    return calls.empty() ? nullptr : calls.back();
  }
  // ASSERT_NE leaves by a bare return, so this has to stay void, and a missing request ends this
  // helper but not the test that called it.
  void reply(const std::string& urlPart, const Json& body) {
    auto* c = pending(urlPart);
    ASSERT_NE(c, nullptr) << urlPart;
    loop.http.reply(c->id, body.dump());
    loop.frame();
  }
  // A model whose first load is answered with empty lists.
  void loadEmpty() {
    model.initializeData({{"user_id", 31}, {"meta", R"({"gp":{"2":{"h":0}}})"}}, {});
    reply("/friend/list/31", {{"status", 200}, {"data", Json::array()}});
    reply("/news/get/31", {{"status", 200}, {"data", Json::array()}, {"user_profile", Json::object()}});
    reply("/user/view_id/31", {{"status", 200}, {"data", {{"user_id", 31}, {"avatar_name", "me"}}}});
    heard.clear();
  }

  // These values come back in the checks: 20 and 5 as count= in the news and random user URLs, "2"
  // as the key under gp.
  Json app = {{"social", {{"server_url", "http://s:1"}, {"news_item_count", 20}, {"random_user_count", 5}}},
              {"game", {{"game_id", "2"}}}};
  NetLoop loop;
  SettingsFixture settingsFixture;
  Settings& settings = settingsFixture.store;
  engine::NotificationBus bus;
  Session session;
  SocialComm comm{app, loop.http, loop.timers, settingsFixture.social, session};
  SocialModel model{app, comm, bus, settingsFixture.social, loop.clock};
  std::vector<Json> heard;
};

TEST_F(SocialModelTest, FirstLoadBuildsTheProfileAndFetchesThreeListsThenMarksTheGamePlayed) {
  // The clock counts milliseconds, lastFetched seconds: 42000 becomes 42 below.
  loop.clock.set(42000);
  int inits = 0;
  EXPECT_EQ(model.mySocialData(), nullptr);
  ModelListener listener;
  listener.onModelInit = [&](const Json& e) {
    ++inits;
    // After the bus listeners.
    EXPECT_EQ(heard.back(), e);
  };
  settings.setValue("avatar_name", "brave otter");
  settings.setValue("password", "pw");
  model.initializeData(
      {{"user_id", 31}, {"avatar_name", "brave otter"}, {"avatar_id", 3}, {"meta", R"({"mo":"Happy"})"}}, listener);
  auto data = model.mySocialData();
  ASSERT_NE(data, nullptr);
  // Compared whole, so it also shows what is filled in or left out: background_id 10, level "1"
  // and reputation "0" stand in for missing fields, metaFields is the parsed meta, and user_id is
  // absent until the profile reply brings it.
  EXPECT_EQ(data->my_profile, Json({{"avatar_name", "brave otter"},
                                    {"avatar_id", 3},
                                    {"background_id", 10},
                                    {"level", "1"},
                                    {"reputation", "0"},
                                    {"meta", R"({"mo":"Happy"})"},
                                    {"metaFields", {{"mo", "Happy"}}}}));
  std::vector<std::string> urls;
  for (const auto& c : loop.http.calls()) urls.push_back(c.request.url);
  ASSERT_EQ(urls.size(), 4u);
  EXPECT_EQ(urls[0], "http://s:1/dezedoviror/friend/list/31?uid=31&sid=sid31");
  EXPECT_EQ(urls[1], "http://s:1/dezedoviror/news/get/31?uid=31&sid=sid31&count=20");
  EXPECT_EQ(urls[2], "http://s:1/dezedoviror/user/view_id/31?uid=31&sid=sid31");
  EXPECT_EQ(urls[3], "http://s:1/dezedoviror/user/modify?uid=31&sid=sid31");
  // The meta sent has the game entry but not the mood given above: addGameToMeta starts from the
  // stored "meta" setting, which this test does not set. The stored password goes out as both new
  // and old.
  EXPECT_EQ(Json::parse(loop.http.calls()[3].request.body)["data"], Json({{"user_id", 31},
                                                                          {"avatar_name", "brave otter"},
                                                                          {"meta", R"({"gp":{"2":{"h":0}}})"},
                                                                          {"password", "pw"},
                                                                          {"old_password", "pw"}}));

  // Replies in any order; each announced as it arrives.
  reply("/user/view_id/31", {{"status", 200}, {"data", {{"user_id", 31}, {"avatar_id", 5}, {"level", 4}}}});
  reply("/friend/list/31", {{"status", 200}, {"data", Json::array()}});
  // A failed fetch is announced too and still counts as loaded, so the three flags can all become
  // true, and the time is noted, even when the server answers 500.
  reply("/news/get/31", {{"status", 500}});
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[0]["obj"], Json({{"status", 200}, {"type", "profile"}}));
  EXPECT_EQ(heard[1]["obj"], Json({{"status", 200}, {"type", "friends"}}));
  EXPECT_EQ(heard[2]["obj"], Json({{"status", 500}, {"type", "news"}}));
  // List announcements carry their status inside obj; those of actions, such as addFriend, have it
  // at the top level.
  EXPECT_FALSE(heard[0].contains("status"));
  EXPECT_EQ(inits, 3);
  EXPECT_EQ(data->my_profile["user_id"], 31);
  EXPECT_EQ(data->my_profile["avatar_id"], 5);
  EXPECT_EQ(data->my_profile["level"], 4);
  EXPECT_TRUE(data->onDataReady.loadedProfile && data->onDataReady.loadedFriends && data->onDataReady.loadedNews);
  EXPECT_FALSE(data->onDataReady.loadedRandomUsers);
  EXPECT_EQ(data->lastFetched.newsfeed, std::optional<int64_t>(42));
  EXPECT_FALSE(data->lastFetched.community_users.has_value());
}

// Of four entries, APPROVED and SENT go to friends, RECEIVED goes to friend_requests and BLOCKED
// to neither, hence the sizes 2 and 1.
TEST_F(SocialModelTest, FriendsAreSplitByStatusAndGivenDefaults) {
  loadEmpty();
  // With false the reply is announced as modelUpdated; with true, as for the random users below,
  // as modelInitialized.
  model.modelGetFriendsList(false, Json(31));
  reply("/friend/list/31",
        {{"status", 200},
         {"data",
          {{{"friend_id", 1}, {"friend_status", "APPROVED"}, {"friend_profile", {{"user_id", 1}}}},
           {{"friend_id", 2}, {"friend_status", "SENT"}, {"friend_profile", {{"user_id", 2}, {"level", 7}}}},
           {{"friend_id", 3}, {"friend_status", "RECEIVED"}, {"friend_profile", {{"user_id", 3}}}},
           {{"friend_id", 4}, {"friend_status", "BLOCKED"}, {"friend_profile", {{"user_id", 4}}}}}}});
  auto data = model.mySocialData();
  ASSERT_EQ(data->friends.size(), 2u);
  ASSERT_EQ(data->friend_requests.size(), 1u);
  // Missing level and reputation become the numbers 1 and 0, where the user's own profile starts
  // with texts; a level that was sent, like 7, stays.
  EXPECT_EQ(data->friends[0]["friend_profile"], Json({{"user_id", 1}, {"level", 1}, {"reputation", 0}}));
  EXPECT_EQ(data->friends[1]["friend_profile"]["level"], 7);
  EXPECT_EQ(data->friend_requests[0]["friend_id"], 3);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0]["name"], "modelUpdated");
  EXPECT_EQ(heard[0]["obj"], Json({{"status", 200}, {"type", "friends"}}));

  // A failed fetch still replaces the lists and counts as loaded.
  loop.clock.set(90000);
  model.modelGetFriendsList(false, Json(31));
  reply("/friend/list/31", {{"status", 404}});
  EXPECT_TRUE(data->friends.empty());
  EXPECT_TRUE(data->friend_requests.empty());
  EXPECT_TRUE(data->onDataReady.loadedFriends);
  EXPECT_EQ(data->lastFetched.friends, std::optional<int64_t>(90));
  EXPECT_EQ(heard.back()["obj"]["status"], 404);
}

TEST_F(SocialModelTest, CommunityKeepsNamedUsersAndNewsGetsItsAuthors) {
  loadEmpty();
  model.modelGetRandomUsersList(true);
  EXPECT_EQ(pending("/random_users")->request.url, "http://s:1/dezedoviror/user/random_users?uid=31&sid=sid31&count=5");
  Json users = Json::array();
  // Odd ids are NAMED, so 1, 3 and 5 are kept in order and index 2 is user 5.
  for (int i = 1; i <= 5; ++i) users.push_back({{"user_id", i}, {"user_status", i % 2 ? "NAMED" : "GUEST"}});
  reply("/random_users", {{"status", 200}, {"data", users}});
  auto data = model.mySocialData();
  ASSERT_EQ(data->community_users.size(), 3u);
  EXPECT_EQ(data->community_users[2],
            Json({{"user_id", 5}, {"user_status", "NAMED"}, {"level", 1}, {"reputation", 0}}));
  EXPECT_EQ(heard.back()["name"], "modelInitialized");
  EXPECT_EQ(heard.back()["obj"]["type"], "randomUsers");

  model.modelGetNewsItems(false, Json(31));
  Json authors = {{"8", {{"user_id", 8}, {"avatar_id", 2}, {"avatar_name", "red fox"}, {"background_id", 9}}}};
  // The number 8 in from_id finds the text key "8", and the item takes over that author's avatar
  // and background fields, but not user_id. "99" has no author, so its item is kept without them.
  reply("/news/get/31",
        {{"status", 200},
         {"data", {{{"news_id", 1}, {"from_id", 8}, {"msg", "hi"}}, {{"news_id", 2}, {"from_id", "99"}, {"msg", "?"}}}},
         {"user_profile", authors}});
  ASSERT_EQ(data->newsfeed.size(), 2u);
  EXPECT_EQ(data->newsfeed[0], Json({{"news_id", 1},
                                     {"from_id", 8},
                                     {"msg", "hi"},
                                     {"avatar_id", 2},
                                     {"avatar_name", "red fox"},
                                     {"background_id", 9}}));
  EXPECT_FALSE(data->newsfeed[1].contains("avatar_id"));
  EXPECT_EQ(data->newsfeed_users, authors);
  EXPECT_EQ(data->lookupNewsfeedUsers("8")["avatar_name"], "red fox");
  EXPECT_TRUE(data->lookupNewsfeedUsers("99").is_null());
}

TEST_F(SocialModelTest, LookupsCompareIdsAsNumbers) {
  MySocialData d;
  d.friends = {{{"friend_id", 5}}, {{"friend_id", 12}}};
  d.friend_requests = {{{"friend_id", "7"}}};
  d.newsfeed = {{{"news_id", 3}}};
  auto f = d.lookupFriend(Json("12"));
  ASSERT_TRUE(f.has_value());
  // position counts from 1: friend 12 is at index 1.
  EXPECT_EQ(f->position, 2u);
  EXPECT_EQ((*f->entry)["friend_id"], 12);
  EXPECT_TRUE(d.lookupReq(Json(7)).has_value());
  EXPECT_TRUE(d.lookupNews(Json(3.0)).has_value());
  // The whole text has to be a number, so "12x" does not match 12. 13 is a proper id that is not
  // listed.
  for (Json id : {Json("abc"), Json(""), Json(), Json("12x"), Json(13)}) EXPECT_FALSE(d.lookupFriend(id)) << id;
  EXPECT_FALSE(d.lookupCommunity(Json(5)));
}

// The steps build on each other, so their order matters: friends starts with 1 entry, then holds
// 1, 2 and 3, stays at 3 after the failed ignore and ends at 2.
TEST_F(SocialModelTest, FriendActionsChangeTheListsAndAnnounceWithTheirCallback) {
  loadEmpty();
  auto data = model.mySocialData();
  data->friends = {{{"friend_id", 12}, {"friend_status", "APPROVED"}}};
  data->friend_requests = {{{"friend_id", 40}, {"friend_status", "RECEIVED"}}};

  std::vector<Json> calledBack;
  SocialModel::ActionCallback cb = [&](const Json& n) { calledBack.push_back(n); };
  // The social window hands the callback back while the announcement is dispatched.
  bus.add("modelUpdated", [&](const Json& n) { model.runCallback(n); });

  // The text "12" matches the stored number 12: the request is still sent, but the list does not
  // grow.
  model.addFriend({{"user_id", "12"}, {"avatar_name", "a"}}, cb);
  EXPECT_EQ(Json::parse(pending("/friend/add")->request.body), Json({{"data", {{"friend_id", "12"}}}}));
  reply("/friend/add", {{"status", 200}});
  EXPECT_EQ(data->friends.size(), 1u);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0]["status"], 200);
  EXPECT_EQ(heard[0]["obj"]["type"], "addFriend");
  EXPECT_EQ(heard[0]["obj"]["friendAlreadyInList"], true);
  EXPECT_EQ(heard[0]["obj"]["user"]["avatar_name"], "a");
  ASSERT_EQ(calledBack.size(), 1u);
  EXPECT_EQ(calledBack[0], heard[0]);

  // cmd changes the announced type, while the request is still /friend/add. The new entry is put
  // together from the given user, the status SENT and the signed-in user's id, 31.
  model.addFriend({{"user_id", 50}}, cb, {{"cmd", "inviteUnsolicited"}});
  reply("/friend/add", {{"status", 200}});
  ASSERT_EQ(data->friends.size(), 2u);
  EXPECT_EQ(
      data->friends[1],
      Json({{"friend_id", 50}, {"friend_status", "SENT"}, {"friend_profile", {{"user_id", 50}}}, {"user_id", 31}}));
  EXPECT_EQ(heard.back()["obj"]["type"], "inviteUnsolicitedFriend");
  EXPECT_FALSE(heard.back()["obj"].contains("friendAlreadyInList"));

  model.approveFriend({{"user_id", 40}}, cb, {{"cmd", "approveUnsolicited"}});
  ASSERT_NE(pending("/friend/approve"), nullptr);  // the real action is sent
  reply("/friend/approve", {{"status", 200}});
  EXPECT_TRUE(data->friend_requests.empty());
  EXPECT_EQ(data->friends.back()["friend_status"], "APPROVED");
  EXPECT_EQ(data->friends.back()["friend_id"], 40);
  EXPECT_EQ(heard.back()["obj"]["type"], "approveUnsolicitedFriend");

  // A failed action changes nothing and is announced with its status.
  model.ignoreFriend({{"user_id", 12}}, cb);
  reply("/friend/ignore", {{"status", 500}, {"err", "x"}});
  EXPECT_EQ(data->friends.size(), 3u);
  EXPECT_EQ(heard.back()["status"], 500);
  EXPECT_EQ(heard.back()["obj"]["type"], "ignoreFriend");

  model.ignoreFriend({{"user_id", 12}});
  reply("/friend/ignore", {{"status", 200}});
  EXPECT_EQ(data->friends.size(), 2u);
  EXPECT_FALSE(heard.back()["obj"].contains("callback"));

  data->friend_requests = {{{"friend_id", 60}}};
  model.denyFriend({{"user_id", "60"}}, cb);
  reply("/friend/deny", {{"status", 200}});
  EXPECT_TRUE(data->friend_requests.empty());
  // Two adds, one approval, the failed ignore and the deny make five: a failure calls back too,
  // the ignore without a callback does not.
  EXPECT_EQ(calledBack.size(), 5u);
  // Once its announcement is over, the callback is gone.
  EXPECT_FALSE(model.callbackOf(heard.back()));
}

// An approval updates the entry already in friends instead of adding a second one: SENT turns into
// APPROVED and the given name lands in friend_profile.
TEST_F(SocialModelTest, ApprovingSomeoneAlreadyListedKeepsOneFriendEntry) {
  loadEmpty();
  auto data = model.mySocialData();
  // Invited by the user and, meanwhile, inviting the user back.
  data->friends = {{{"friend_id", 40}, {"friend_status", "SENT"}, {"friend_profile", {{"user_id", 40}}}}};
  data->friend_requests = {{{"friend_id", 40}, {"friend_status", "RECEIVED"}}};
  // The second round finds the request already gone and the friend already APPROVED, and must
  // still leave one entry.
  for (const char* cmd : {"approve", "approveUnsolicited"}) {
    model.approveFriend({{"user_id", 40}, {"avatar_name", "red fox"}}, {}, {{"cmd", cmd}});
    reply("/friend/approve", {{"status", 200}});
    ASSERT_EQ(data->friends.size(), 1u) << cmd;
    EXPECT_EQ(data->friends[0]["friend_status"], "APPROVED");
    EXPECT_EQ(data->friends[0]["friend_profile"]["avatar_name"], "red fox");
    EXPECT_TRUE(data->friend_requests.empty());
  }
}

TEST_F(SocialModelTest, NewsDeletionAndAccountChange) {
  loadEmpty();
  auto data = model.mySocialData();
  data->newsfeed = {{{"news_id", 1}}, {{"news_id", 2}}};
  // The text "2" removes the item numbered 2, and the announcement returns the id as it was
  // passed, as text.
  model.deleteNewsItem(Json("2"));
  reply("/news/delete", {{"status", 200}});
  EXPECT_EQ(data->newsfeed, Json::array({{{"news_id", 1}}}));
  EXPECT_EQ(heard.back()["obj"], Json({{"type", "newsDeleted"}, {"news_id", "2"}}));
  EXPECT_EQ(heard.back()["status"], 200);

  model.modifyAccount(Json(31), {{"avatar_id", 4}, {"password", "p"}, {"old_password", "p"}});
  reply("/user/modify", {{"status", 200}, {"user_id", 31}, {"data", {{"avatar_id", 4}}}});
  EXPECT_EQ(data->my_profile["avatar_id"], 4);
  EXPECT_EQ(heard.back()["obj"], Json({{"type", "modifyAccount"}, {"user_id", 31}}));

  model.modifyAccount(Json(31), {{"avatar_id", 6}});
  reply("/user/modify", {{"status", 406}, {"err", "Wrong password"}});
  EXPECT_EQ(data->my_profile["avatar_id"], 4);
  EXPECT_EQ(heard.back()["status"], 406);
}

// A second initializeData makes a new MySocialData and leaves the old one to whoever holds it, so
// code that kept first must call mySocialData() again to see later replies.
TEST_F(SocialModelTest, RepliesLandInTheModelThatIsCurrentWhenTheyArrive) {
  model.initializeData({{"user_id", 31}}, {});
  auto first = model.mySocialData();
  model.initializeData({{"user_id", 31}}, {});
  auto second = model.mySocialData();
  ASSERT_NE(first, second);
  reply("/friend/list/31", {{"status", 200}, {"data", {{{"friend_id", 1}, {"friend_status", "APPROVED"}}}}});
  EXPECT_TRUE(first->friends.empty());
  EXPECT_EQ(second->friends.size(), 1u);
}

TEST_F(SocialModelTest, GamesPlayedBookkeeping) {
  // Null, empty and unreadable text count as an empty record, which gives just game 2 with h 0.
  // What is already there survives: the mood, the entry of game 3, and an h of 5, which is not set
  // back to 0.
  struct Case {
    Json meta;
    bool played;
    Json after;  // the record addGameToMeta("2") returns
  } cases[] = {
      {Json(), false, {{"gp", {{"2", {{"h", 0}}}}}}},
      {Json(""), false, {{"gp", {{"2", {{"h", 0}}}}}}},
      {Json(R"({"mo":"Sad"})"), false, {{"mo", "Sad"}, {"gp", {{"2", {{"h", 0}}}}}}},
      {Json(R"({"gp":{"3":{"h":0}}})"), false, {{"gp", {{"3", {{"h", 0}}}, {"2", {{"h", 0}}}}}}},
      {Json(R"({"gp":{"2":{"h":5}}})"), true, {{"gp", {{"2", {{"h", 5}}}}}}},
      {Json("not json"), false, {{"gp", {{"2", {{"h", 0}}}}}}},
  };
  for (const auto& c : cases) {
    settings.setValue("meta", c.meta);
    EXPECT_EQ(model.checkIfGamePlayed(Json("2")), c.played) << c.meta;
    EXPECT_EQ(model.checkIfGamePlayed(Json(2)), c.played) << c.meta;
    EXPECT_EQ(Json::parse(model.addGameToMeta(Json("2"))), c.after) << c.meta;
    EXPECT_EQ(settings.getValue("meta"), c.meta);  // the setting itself is left alone
  }

  settings.setValue("meta", R"({"gp":{"2":{"h":0}}})");
  // With game 2 already in the meta nothing is sent; with the setting back at null exactly one
  // request goes out.
  size_t before = loop.http.calls().size();
  model.writeGamePlayed(Json(31));
  EXPECT_EQ(loop.http.calls().size(), before);
  settings.setValue("meta", Json());
  model.writeGamePlayed(Json(31));
  EXPECT_EQ(loop.http.calls().size(), before + 1);
  EXPECT_EQ(heard.size(), 0u);  // nothing announced
}

}  // namespace
}  // namespace quarrimo
