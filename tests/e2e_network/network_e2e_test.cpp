// The network layer against a real gameserver: sign-in, the social service, and a shared room.
#include <gtest/gtest.h>

#include "src/social/contentLists.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include "engine/core/clock.hpp"
#include "engine/core/timers.hpp"
#include "engine/desktop/curl_http.hpp"
#include "engine/platform/log.hpp"
#include "engine/platform/notification_bus.hpp"
#include "src/game/board.hpp"
#include "src/multi/communications.hpp"
#include "src/social/socialComm.hpp"
#include "src/social/socialModel.hpp"
#include "tests/e2e_support/dropping_proxy.hpp"
#include "tests/e2e_support/server_process.hpp"
#include "tests/network/settings_fixture.hpp"

namespace quarrimo {
namespace {

using engine::Json;

constexpr const char* kSecret = "e2e_signing_secret_";

Json clientConfig(const std::string& address) {
  return {{"social", {{"server_url", "http://" + address}, {"news_item_count", 20}, {"random_user_count", 10}}},
          {"game", {{"game_id", "2"}, {"game_name", "moxel"}}},
          {"server", {{"server_addr", address}, {"secret_key", kSecret}}},
          {"pubsub", {{"debug_show_messages", false}}},
          {"communications", {{"debug_show_messages", false}}}};
}

// One device: the real HTTP client on a real clock, with the network modules on top.
struct Client {
  explicit Client(const Json& config, std::string deviceId)
      : app(config),
        social(app, http, timers, settings.social, session),
        model(app, social, bus, settings.social, clock),
        comm(app, http, timers, clock, log, session) {
    social.setDeviceId(std::move(deviceId));
    subscriptions.push_back(comm.onError.subscribe([this](const std::string& e) { errors.push_back(e); }));
    subscriptions.push_back(comm.onAuthorizationError.subscribe([this] { errors.push_back("authorization"); }));
  }
  void step() {
    timers.update();
    http.poll();
  }

  Json app;
  engine::RealClock clock;
  engine::Timers timers{clock};
  engine::CurlHttp http;
  engine::Log log{[](std::string_view) {}};
  testing::SettingsFixture settings;
  engine::NotificationBus bus;
  Session session;  // written by the social client, read by the room layer
  SocialComm social;
  SocialModel model;
  Communications comm;
  std::vector<std::string> errors;
  std::vector<engine::Subscription> subscriptions;
};

class NetworkE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why = server.start({{"secret_key", kSecret}, {"log_requests", false}});
    ASSERT_TRUE(why.empty()) << why;
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "gameserver log:\n" << server.log() << "\n";
  }

  std::unique_ptr<Client> client(const std::string& deviceId) {
    auto c = std::make_unique<Client>(clientConfig(server.address()), deviceId);
    clients.push_back(c.get());
    return c;
  }
  // Steps every client's loop until the condition holds or 20 s have passed (a loaded CI machine).
  bool runUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      for (Client* c : clients) c->step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Runs one social request to its result.
  Json call(const std::function<void(SocialComm::ResultFn)>& op) {
    std::optional<Json> result;
    op([&](const Json& r) { result = r; });
    EXPECT_TRUE(runUntil([&] { return result.has_value(); })) << "no result";
    return result.value_or(Json());
  }

  // A fresh guest account on this client, signed in and stored, as the start-up flow does.
  void signInAsGuest(Client& c) {
    std::optional<Json> login;
    std::string failedStep;
    c.social.createGuestUser({[&](const Json& r) { login = r; },
                              [&](const Json& r, const std::string& step) { failedStep = step + " " + r.dump(); }});
    ASSERT_TRUE(runUntil([&] { return login || !failedStep.empty(); }));
    ASSERT_TRUE(login) << failedStep;
    c.social.onLoginSuccessDefault(*login, std::nullopt);
    ASSERT_TRUE(c.comm.hasCredentials());  // the room layer reads the login from the shared session
  }

  // A named account with a generated name, registered and logged in with its password.
  Json registerNamed(Client& c, const std::string& password, int avatarId) {
    Json name = call([&](auto cb) { c.social.getName(cb); });
    EXPECT_EQ(name["status"], 200) << name;
    Json reg = call([&](auto cb) {
      c.social.registerUser({{"avatar_name", name["name"]},
                             {"user_status", "NAMED"},
                             {"avatar_id", avatarId},
                             {"background_id", 4},
                             {"password", password}},
                            c.social.getDeviceId(), cb);
    });
    EXPECT_EQ(reg["status"], 200) << reg;
    Json login = call([&](auto cb) { c.social.login(name["name"].get<std::string>(), Json(), password, cb); });
    EXPECT_EQ(login["status"], 200) << login;
    c.social.onLoginSuccessDefault(login, password);
    return login["data"];
  }

  // Waits for the three lists of a first load.
  void firstLoad(Client& c) {
    int inits = 0;
    ModelListener listener;
    listener.onModelInit = [&](const Json& n) {
      EXPECT_EQ(n["obj"]["status"], 200) << n;
      ++inits;
    };
    c.model.initializeData(c.settings.store.getAllSettings(), listener);
    ASSERT_TRUE(runUntil([&] { return inits == 3; }));
  }

  testing::ServerProcess server;
  std::vector<Client*> clients;
};

TEST_F(NetworkE2e, NewDeviceRegistersAndSignsInAsGuest) {
  auto c = client("e2e-device-guest-1");
  Json before = call([&](auto cb) { c->social.getDeviceUsers(c->social.getDeviceId(), cb); });
  ASSERT_EQ(before["status"], 200) << before;
  EXPECT_TRUE(before["data"].empty());

  signInAsGuest(*c);
  ASSERT_FALSE(c->social.mid().is_null());
  ASSERT_TRUE(c->social.sid().has_value());
  const Json record = c->settings.store.getAllSettings();
  EXPECT_EQ(c->settings.store.getCurrentUser(), SocialComm::textOf(c->social.mid()));
  EXPECT_EQ(record["user_status"], "GUEST");
  EXPECT_EQ(record["user_id"], c->social.mid());
  EXPECT_TRUE(c->comm.hasCredentials());

  // The device now knows its guest, who signs in again by id with the device id.
  Json after = call([&](auto cb) { c->social.getDeviceUsers(c->social.getDeviceId(), cb); });
  ASSERT_EQ(after["data"].size(), 1u) << after;
  EXPECT_EQ(after["data"][0]["user_status"], "GUEST");
  EXPECT_EQ(after["data"][0]["avatar_name"], record["avatar_name"]);
  Json again = call([&](auto cb) { c->social.login(std::nullopt, c->social.mid(), c->social.getDeviceId(), cb); });
  EXPECT_EQ(again["status"], 200) << again;
  Json wrong = call([&](auto cb) { c->social.login(std::nullopt, c->social.mid(), "not-the-device", cb); });
  EXPECT_EQ(wrong["status"], 401) << wrong;

  // The session works; the own profile says the game was played.
  c->social.onLoginSuccessDefault(again, std::nullopt);
  Json profile = call([&](auto cb) { c->social.getViewProfile(c->social.mid(), cb); });
  ASSERT_EQ(profile["status"], 200) << profile;
  EXPECT_EQ(profile["data"]["avatar_name"], record["avatar_name"]);
  EXPECT_TRUE(c->model.checkIfGamePlayed(Json("2")));
}

TEST_F(NetworkE2e, NamedAccountsBefriendEachOtherAndReadTheNews) {
  auto a = client("e2e-device-a");
  auto b = client("e2e-device-b");
  Json userA = registerNamed(*a, "password-a", 2);
  Json userB = registerNamed(*b, "password-b", 5);
  ASSERT_EQ(userA["user_status"], "NAMED");
  firstLoad(*a);
  firstLoad(*b);

  // Found by the name with its blank, as an invitation by name does.
  const std::string nameB = userB["avatar_name"];
  ASSERT_NE(nameB.find(' '), std::string::npos);
  Json found = call([&](auto cb) { a->social.getUserByAvatarName(nameB, cb); });
  ASSERT_EQ(found["status"], 200) << found;
  EXPECT_EQ(found["data"]["user_id"], userB["user_id"]);
  Json missing = call([&](auto cb) { a->social.getUserByAvatarName("no such/name?", cb); });
  EXPECT_EQ(missing["status"], 404);

  std::vector<Json> updatesA;
  a->bus.add("modelUpdated", [&](const Json& n) { updatesA.push_back(n); });
  a->model.addFriend(found["data"]);
  ASSERT_TRUE(runUntil([&] { return !updatesA.empty(); }));
  EXPECT_EQ(updatesA[0]["status"], 200) << updatesA[0];
  EXPECT_EQ(updatesA[0]["obj"]["type"], "addFriend");
  ASSERT_TRUE(a->model.mySocialData()->lookupFriend(userB["user_id"]));
  EXPECT_EQ((*a->model.mySocialData()->lookupFriend(userB["user_id"])->entry)["friend_status"], "SENT");

  // B sees the request and approves it.
  std::vector<Json> updatesB;
  b->bus.add("modelUpdated", [&](const Json& n) { updatesB.push_back(n); });
  b->model.modelGetFriendsList(false, userB["user_id"]);
  ASSERT_TRUE(runUntil([&] { return !updatesB.empty(); }));
  auto request = b->model.mySocialData()->lookupReq(userA["user_id"]);
  ASSERT_TRUE(request.has_value()) << b->model.mySocialData()->friend_requests;
  Json requester = (*request->entry)["friend_profile"];
  b->model.approveFriend(requester);
  ASSERT_TRUE(runUntil([&] { return updatesB.size() == 2; }));
  EXPECT_EQ(updatesB[1]["obj"]["type"], "approveFriend");
  EXPECT_EQ(updatesB[1]["status"], 200) << updatesB[1];
  EXPECT_TRUE(b->model.mySocialData()->friend_requests.empty());

  a->model.modelGetFriendsList(false, userA["user_id"]);
  ASSERT_TRUE(runUntil([&] { return updatesA.size() == 2; }));
  auto friendOfA = a->model.mySocialData()->lookupFriend(userB["user_id"]);
  ASSERT_TRUE(friendOfA.has_value());
  EXPECT_EQ((*friendOfA->entry)["friend_status"], "APPROVED");

  // A posts; B's feed shows the item with its author's avatar.
  // The game's own sentence about A, from the lists the profile editor posts with.
  const std::string message =
      *ContentLists::shipped().newsMessage("mo", userA["avatar_name"].get<std::string>(), "their", "Happy");
  Json refused = call([&](auto cb) { a->social.postNewsItem({{"message", "hello from A"}, {"game_id", "2"}}, cb); });
  EXPECT_EQ(refused["status"], 400) << refused;  // words of its own never reach B
  Json posted = call([&](auto cb) { a->social.postNewsItem({{"message", message}, {"game_id", "2"}}, cb); });
  ASSERT_EQ(posted["status"], 200) << posted;
  b->model.modelGetNewsItems(false, userB["user_id"]);
  ASSERT_TRUE(runUntil([&] { return updatesB.size() == 3; }));
  EXPECT_EQ(updatesB[2]["obj"], Json({{"status", 200}, {"type", "news"}}));
  bool seen = false;
  for (const Json& item : b->model.mySocialData()->newsfeed)
    if (item.value("msg", "") == message) {
      seen = true;
      EXPECT_EQ(item["avatar_name"], userA["avatar_name"]);
      EXPECT_EQ(item["avatar_id"], 2);
    }
  EXPECT_TRUE(seen) << b->model.mySocialData()->newsfeed;

  // A deletes the account: the wrong password changes nothing; the right one takes it, its
  // news and the friendship off B's screens.
  Json refused2 = call([&](auto cb) { a->social.deleteAccount("not-it", cb); });
  EXPECT_EQ(refused2["status"], 406) << refused2;
  Json deleted = call([&](auto cb) { a->social.deleteAccount("password-a", cb); });
  EXPECT_EQ(deleted["status"], 200) << deleted;
  Json friendsOfB = call([&](auto cb) { b->social.getFriendsList(userB["user_id"], cb); });
  EXPECT_TRUE(friendsOfB["data"].empty()) << friendsOfB;
  Json feedOfB = call([&](auto cb) { b->social.getNewsItems(Json(), Json::object(), cb); });
  for (const Json& item : feedOfB["data"]) EXPECT_NE(item["from_id"], userA["user_id"]) << item;
  Json gone = call([&](auto cb) { b->social.getViewProfile(userA["user_id"], cb); });
  EXPECT_NE(gone["status"], 200) << gone;
}

TEST_F(NetworkE2e, TwoPlayersShareARoomAndSeeEachOthersMatch) {
  auto a = client("e2e-device-room-a");
  auto b = client("e2e-device-room-b");
  signInAsGuest(*a);
  signInAsGuest(*b);
  const int64_t idA = *a->comm.mId();
  const int64_t idB = *b->comm.mId();

  struct Entry {
    std::optional<std::string> room;
    std::vector<Json> joins;
    bool accepted = false;
    std::vector<Json> tiles;
    std::vector<Json> leaves;
  };
  Entry ea, eb;
  // The sequence the lobby runs: room name, the join handler, listen, then join.
  auto enter = [&](Client& c, Entry& e) {
    c.comm.getRandomRoom(4, [&](const Json& r) { e.room = r["room"]; });
    ASSERT_TRUE(runUntil([&] { return e.room.has_value(); }));
    c.subscriptions.push_back(c.comm.onPlayerJoin.subscribe([&](const Json& data) { e.joins.push_back(data); }));
    c.subscriptions.push_back(c.comm.onUpdateTiles.subscribe([&](const Json& data) { e.tiles.push_back(data); }));
    c.subscriptions.push_back(c.comm.onPlayerLeave.subscribe([&](const Json& data) { e.leaves.push_back(data); }));
    const std::string room = *e.room;
    c.comm.listen(room, [&c, &e, room] {
      c.comm.joinRoom(room, [&e](const Json& r) { e.accepted = r.value("code", Json()) == "ok"; });
    });
    ASSERT_TRUE(runUntil([&] { return e.accepted && !e.joins.empty(); })) << "join of " << room;
  };
  enter(*a, ea);
  enter(*b, eb);
  ASSERT_EQ(ea.room, eb.room);
  EXPECT_EQ(a->comm.room(), ea.room);

  // Both hear the second player arrive, with the board of the game that starts.
  auto bothIn = [&](const Json& data) {
    std::set<int64_t> ids;
    for (const Json& p : data.value("players", Json::array()))
      if (auto id = Communications::toUserId(p["user"]["user_id"])) ids.insert(*id);
    return ids.count(idA) && ids.count(idB) && data.value("start", false) && data.contains("grid");
  };
  ASSERT_TRUE(runUntil([&] { return !ea.joins.empty() && bothIn(ea.joins.back()) && bothIn(eb.joins.back()); }))
      << ea.joins.back() << "\n"
      << eb.joins.back();
  const Json game = ea.joins.back();
  EXPECT_EQ(game["id"], eb.joins.back()["id"]);

  auto grid = Grid::fromJson(game["grid"]);
  ASSERT_TRUE(grid.has_value()) << game["grid"];
  std::optional<std::pair<RoomCell, RoomCell>> pair;
  for (int r1 = 1; r1 <= grid->rows() && !pair; ++r1)
    for (int c1 = 1; c1 <= grid->columns() && !pair; ++c1)
      for (int r2 = 1; r2 <= grid->rows() && !pair; ++r2)
        for (int c2 = 1; c2 <= grid->columns() && !pair; ++c2)
          if ((r1 != r2 || c1 != c2) && cellsMatch(grid->at(r1, c1), grid->at(r2, c2)))
            pair = std::make_pair(RoomCell{r1, c1}, RoomCell{r2, c2});
  ASSERT_TRUE(pair.has_value());

  a->comm.sendMatch(pair->first, pair->second, game["id"]);
  ASSERT_TRUE(runUntil([&] { return !ea.tiles.empty() && !eb.tiles.empty(); }));
  for (const Entry* e : {&ea, &eb}) {
    const Json& t = e->tiles[0];
    EXPECT_EQ(Communications::toUserId(t["user"]), std::optional<int64_t>(idA)) << t;
    EXPECT_EQ(t["id"], game["id"]);
    EXPECT_EQ(t["tiles"]["t1"], Json({{"row", pair->first.row}, {"col", pair->first.col}}));
    EXPECT_EQ(t["tiles"]["t2"], Json({{"row", pair->second.row}, {"col", pair->second.col}}));
    EXPECT_EQ(t["numTiles"], grid->rows() * grid->columns() - 2);
  }

  // Leaving tells the other player.
  a->comm.leaveRoom();
  ASSERT_TRUE(runUntil([&] { return !eb.leaves.empty(); }));
  EXPECT_EQ(Communications::toUserId(eb.leaves[0]["left"][0]), std::optional<int64_t>(idA));
  EXPECT_TRUE(ea.leaves.empty());
  EXPECT_TRUE(a->errors.empty()) << a->errors.front();
  EXPECT_TRUE(b->errors.empty()) << b->errors.front();
}

// The listen test is answered at once, but the first poll that could hear the answer reaches
// the server more than 20 s later (it was held on a slow network): the server keeps what it
// addressed to a new subscriber only that long, so the client must ask again.
TEST_F(NetworkE2e, AListenWhoseFirstPollArrivesLateIsStillConfirmed) {
  testing::DroppingProxy proxy;
  ASSERT_EQ(proxy.start(server.address()), "");
  Json config = clientConfig(server.address());
  config["server"]["server_addr"] = proxy.address();
  auto c = std::make_unique<Client>(config, "e2e-late-poll");
  clients.push_back(c.get());
  signInAsGuest(*c);
  std::optional<std::string> room;
  c->comm.getRandomRoom(4, [&](const Json& r) { room = r["room"]; });
  ASSERT_TRUE(runUntil([&] { return room.has_value(); }));

  proxy.holdNextPoll(21000);
  bool listening = false;
  const auto began = std::chrono::steady_clock::now();
  c->comm.listen(*room, [&] { listening = true; });
  ASSERT_TRUE(runUntil([&] { return listening; }, 50000)) << "still not listening on " << *room;
  EXPECT_EQ(proxy.held(), 1);
  EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::seconds(21)) << "the poll was not held";
  EXPECT_EQ(c->comm.room(), room);
  EXPECT_TRUE(c->errors.empty()) << c->errors.front();
}

}  // namespace
}  // namespace quarrimo
