// Several whole clients in one process against a real gameserver: each is an App on the
// scene-test harness (fake screen, sound and storage) with real HTTP, its clock stepped with
// real time, so the start-up flow, the menu, the lobby and the game run exactly as shipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <thread>

#include "engine/display/find.hpp"
#include "engine/testing/harness.hpp"
#include "src/app/app.hpp"
#include "src/multi/multiRoom.hpp"
#include "src/social/socialComm.hpp"
#include "tests/app/appRig.hpp"
#include "tests/e2e_support/app_client.hpp"
#include "tests/e2e_support/dropping_proxy.hpp"
#include "tests/e2e_support/game_program.hpp"
#include "tests/e2e_support/server_process.hpp"

namespace quarrimo {
namespace {

using engine::Json;
using multi::MultiRoom;

constexpr const char* kSecret = "e2e_multi_secret";
// Game time runs this much faster than real time: the server's own clocks (long polls,
// heartbeat expiry) stay real, and every game timing is far below them.
constexpr int kSpeed = 2;

struct Client {
  // extra: settings laid over the others (a game server address of its own, say).
  Client(const std::string& address, const std::string& deviceId, const std::vector<std::string>& extra = {})
      : harness(testing::realHttpServices(deviceId)) {
    std::vector<std::string> settings = {"server.server_addr=" + address, "social.server_url=http://" + address,
                                         std::string("server.secret_key=") + kSecret};
    settings.insert(settings.end(), extra.begin(), extra.end());
    app = std::make_unique<App>(harness.runtime(), testing::testConfig(settings));
    app->start();
  }
  std::string scene() { return harness.runtime().scenes().currentScene(); }
  MultiRoom* room() { return dynamic_cast<MultiRoom*>(harness.runtime().scenes().currentView().get()); }
  int64_t userId() { return app->communications().mId().value_or(-1); }

  // Turns a pair it knows (the board is the server's, and each client has all of it), as a
  // quick player would: only while it may turn tiles and nothing is waiting for the server.
  void play() {
    MultiRoom* r = room();
    if (!r || !r->running() || r->previewing() || r->firstSlot() || r->secondSlot() || !r->board()) return;
    const multi::MultiBoard& b = *r->board();
    for (int r1 = 1; r1 <= b.rows(); ++r1)
      for (int c1 = 1; c1 <= b.columns(); ++c1)
        for (int r2 = 1; r2 <= b.rows(); ++r2)
          for (int c2 = 1; c2 <= b.columns(); ++c2) {
            if (r1 * 10 + c1 >= r2 * 10 + c2) continue;
            const auto &x = b.at(r1, c1), &y = b.at(r2, c2);
            if (x.matched || y.matched || x.lock < 0 || y.lock < 0 || !tilesMatch(x.obj, y.obj)) continue;
            if (avoids(r1, c1) || avoids(r2, c2)) continue;
            // Start from a different corner per player, so that they seldom race for a pair.
            if ((userId() % 2 == 0) != (r1 <= b.rows() / 2)) continue;
            tapCover(r1, c1);
            tapCover(r2, c2);
            return;
          }
    // Nothing left on this player's half: take any pair.
    for (int r1 = 1; r1 <= b.rows(); ++r1)
      for (int c1 = 1; c1 <= b.columns(); ++c1)
        for (int r2 = 1; r2 <= b.rows(); ++r2)
          for (int c2 = 1; c2 <= b.columns(); ++c2) {
            if (r1 * 10 + c1 >= r2 * 10 + c2) continue;
            const auto &x = b.at(r1, c1), &y = b.at(r2, c2);
            if (x.matched || y.matched || x.lock < 0 || y.lock < 0 || !tilesMatch(x.obj, y.obj)) continue;
            if (avoids(r1, c1) || avoids(r2, c2)) continue;
            tapCover(r1, c1);
            tapCover(r2, c2);
            return;
          }
  }
  bool avoids(int r, int c) const { return std::find(avoid.begin(), avoid.end(), std::pair{r, c}) != avoid.end(); }
  void tapCover(int r, int c) {
    const std::string id = "cover_" + std::to_string(r) + "_" + std::to_string(c);
    auto cover = harness.findId(id);
    if (cover && harness.whyNotTappable(cover).empty()) harness.tap(cover);
  }

  engine::testing::SceneHarness harness;  // first: outlives the App
  std::unique_ptr<App> app;
  bool playing = false;
  std::vector<std::pair<int, int>> avoid;  // cells play() leaves alone
};

class MultiE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    const Json config = testing::e2eServerConfig(kSecret);
    const std::string why = server.start(config);
    ASSERT_EQ(why, "");
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "gameserver log:\n" << server.log() << "\n";
  }

  Client& client(const std::string& deviceId, const std::vector<std::string>& extra = {}) {
    clients.push_back(std::make_unique<Client>(server.address(), deviceId, extra));
    return *clients.back();
  }
  // Steps every client with real time (times kSpeed) until done holds or timeoutMs of real
  // time have passed.
  bool runUntil(const std::function<bool()>& done, int64_t timeoutMs = 30000) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs);
    auto last = clock::now();
    while (!done()) {
      if (clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const auto now = clock::now();
      const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
      last = now;
      for (auto& c : clients) {
        c->harness.advance(std::max<int64_t>(1, ms * kSpeed));
        if (c->playing) c->play();
      }
    }
    return true;
  }
  // From a fresh device to the lobby: the start-up flow signs a new guest in, the menu's
  // MULTIPLAYER tests the connection and opens the lobby.
  void toLobby(Client& c) {
    ASSERT_TRUE(runUntil([&] { return c.scene() == "menu" && c.harness.findId("multiBtn") && c.userId() > 0; }))
        << "scene " << c.scene();
    ASSERT_TRUE(runUntil([&] {
      auto b = c.harness.findId("multiBtn");
      return b && b->alpha == 1.0 && c.harness.whyNotTappable(b).empty();
    }));
    tapWhenReady(c, "multiBtn");
    ASSERT_TRUE(runUntil([&] { return c.scene() == "multi" && c.harness.findId("easyBtn"); })) << c.scene();
  }
  // Runs one social request of a client to its result.
  Json call(const std::function<void(SocialComm::ResultFn)>& op) {
    std::optional<Json> result;
    op([&](const Json& r) { result = r; });
    EXPECT_TRUE(runUntil([&] { return result.has_value(); })) << "no result";
    return result.value_or(Json());
  }
  // The guest of the start-up flow registers a named account and signs in with it; the room
  // layer reads the new session from the App.
  Json becomeNamed(Client& c, const std::string& password) {
    SocialComm& social = c.app->socialComm();
    Json name = call([&](auto cb) { social.getName(cb); });
    EXPECT_EQ(name["status"], 200) << name;
    Json reg = call([&](auto cb) {
      social.registerUser({{"avatar_name", name["name"]},
                           {"user_status", "NAMED"},
                           {"avatar_id", 3},
                           {"background_id", 4},
                           {"password", password}},
                          social.getDeviceId(), cb);
    });
    EXPECT_EQ(reg["status"], 200) << reg;
    Json login = call([&](auto cb) { social.login(name["name"].get<std::string>(), Json(), password, cb); });
    EXPECT_EQ(login["status"], 200) << login;
    social.onLoginSuccessDefault(login, password);
    EXPECT_EQ(c.app->communications().mId(), Communications::toUserId(social.mid()));  // read from the App's session
    return login["data"];
  }
  // Loads a client's social model and waits for its friends.
  void loadFriends(Client& c) {
    c.app->socialModel().initializeData(c.app->settings().getAllSettings(), {});
    ASSERT_TRUE(runUntil([&] {
      auto m = c.app->socialModel().mySocialData();
      return m && m->onDataReady.loadedFriends;
    }));
  }
  // a asks b to be friends and b accepts.
  void befriend(Client& a, Client& b, const Json& userB) {
    loadFriends(a);
    loadFriends(b);
    Json found = call([&](auto cb) { a.app->socialComm().getUserByAvatarName(userB["avatar_name"], cb); });
    ASSERT_EQ(found["status"], 200) << found;
    std::vector<Json> updatesA, updatesB;
    const auto idA = a.app->services().bus->add("modelUpdated", [&](const Json& n) { updatesA.push_back(n); });
    const auto idB = b.app->services().bus->add("modelUpdated", [&](const Json& n) { updatesB.push_back(n); });
    a.app->socialModel().addFriend(found["data"]);
    ASSERT_TRUE(runUntil([&] { return !updatesA.empty(); }));
    EXPECT_EQ(updatesA[0]["status"], 200) << updatesA[0];
    b.app->socialModel().modelGetFriendsList(false, userB["user_id"]);
    ASSERT_TRUE(runUntil([&] { return !b.app->socialModel().mySocialData()->friend_requests.empty(); }));
    Json requester = b.app->socialModel().mySocialData()->friend_requests[0]["friend_profile"];
    const size_t before = updatesB.size();
    b.app->socialModel().approveFriend(requester);
    ASSERT_TRUE(runUntil([&] { return updatesB.size() > before; }));
    EXPECT_EQ(updatesB.back()["status"], 200) << updatesB.back();
    a.app->services().bus->remove(idA);
    b.app->services().bus->remove(idB);
  }
  // Taps the object as soon as a finger can reach it (scene fades swallow touches).
  void tapWhenReady(Client& c, const std::string& id) {
    ASSERT_TRUE(runUntil([&] {
      auto o = c.harness.findId(id);
      return o && c.harness.whyNotTappable(o).empty();
    })) << id
        << " never became tappable on " << c.scene();
    c.harness.tapId(id);
  }
  void toMenu(Client& c) {
    ASSERT_TRUE(runUntil([&] {
      auto b = c.harness.findId("playBtn");
      return c.scene() == "menu" && b && b->alpha == 1.0 && c.harness.whyNotTappable(b).empty() && c.userId() > 0;
    })) << "scene "
        << c.scene();
  }
  static int scoreOf(MultiRoom& r, int64_t user) {
    for (const auto& p : r.players().players())
      if (p.userId == user) return p.score;
    return -1;
  }

  testing::ServerProcess server;
  std::vector<std::unique_ptr<Client>> clients;
};

TEST_F(MultiE2e, TwoClientsMeetThroughEasyPlayAWholeGameAndStartTheNext) {
  Client& a = client("e2e-multi-a");
  Client& b = client("e2e-multi-b");
  toLobby(a);
  toLobby(b);
  tapWhenReady(a, "easyBtn");
  ASSERT_TRUE(runUntil([&] { return a.scene() == "multiRoom" && a.room(); })) << a.scene();
  EXPECT_TRUE(a.harness.hasText("WAITING FOR PLAYERS"));
  tapWhenReady(b, "easyBtn");
  ASSERT_TRUE(runUntil([&] { return b.scene() == "multiRoom" && b.room() && a.room()->board(); }));
  ASSERT_TRUE(runUntil([&] { return a.room()->running() && b.room()->running(); }));
  const Json firstGame = a.room()->board()->gameId();
  EXPECT_EQ(b.room()->board()->gameId(), firstGame);
  EXPECT_EQ(a.room()->players().players().size(), 2u);

  a.playing = b.playing = true;
  ASSERT_TRUE(runUntil([&] { return a.harness.hasId("resultsPanel") && b.harness.hasId("resultsPanel"); }, 60000));
  a.playing = b.playing = false;
  EXPECT_EQ(a.room()->board()->unmatched(), 0);
  EXPECT_EQ(b.room()->board()->unmatched(), 0);
  // The same scores on both screens, and a winner's title that matches them.
  for (int64_t user : {a.userId(), b.userId()}) EXPECT_EQ(scoreOf(*a.room(), user), scoreOf(*b.room(), user));
  EXPECT_GT(scoreOf(*a.room(), a.userId()) + scoreOf(*a.room(), b.userId()), 0);
  const auto title = multi::resultsTitle(a.room()->players().players(), a.userId());
  EXPECT_TRUE(a.harness.hasText(title.title)) << title.title;

  // The next board comes, the count runs ten seconds, and the next game starts on both.
  ASSERT_TRUE(runUntil([&] { return a.harness.hasText("New game starting in:"); }));
  ASSERT_TRUE(runUntil(
      [&] { return a.room()->board()->gameId() != firstGame && b.room()->board()->gameId() != firstGame; }, 20000));
  EXPECT_EQ(a.room()->board()->gameId(), b.room()->board()->gameId());
  ASSERT_TRUE(runUntil([&] { return a.room()->running() && b.room()->running(); }));
  EXPECT_EQ(scoreOf(*a.room(), a.userId()), 0);
}

TEST_F(MultiE2e, AThirdClientWaitsForTheNextRoundAndALeaverSendsTheOtherBackToWaiting) {
  Client& a = client("e2e-multi-c");
  Client& b = client("e2e-multi-d");
  Client& c = client("e2e-multi-e");
  toLobby(a);
  toLobby(b);
  toLobby(c);
  tapWhenReady(a, "easyBtn");
  ASSERT_TRUE(runUntil([&] { return a.room() != nullptr; }));
  tapWhenReady(b, "easyBtn");
  ASSERT_TRUE(runUntil([&] { return b.room() && a.room()->running() && b.room()->running(); }));

  // Arriving mid-game: waits, dimmed, until the game ends.
  tapWhenReady(c, "easyBtn");
  ASSERT_TRUE(runUntil([&] { return c.room() != nullptr; }));
  EXPECT_TRUE(c.harness.hasText("GAME IN PROGRESS"));
  EXPECT_FALSE(c.room()->board());
  ASSERT_TRUE(runUntil([&] { return a.room()->players().players().size() == 3; }));

  a.playing = b.playing = true;
  ASSERT_TRUE(runUntil([&] { return c.harness.hasText("NEW ROUND!"); }, 60000));
  a.playing = b.playing = false;
  ASSERT_TRUE(runUntil([&] { return c.room()->running(); }, 30000));
  EXPECT_EQ(c.room()->board()->gameId(), a.room()->board()->gameId());

  // Two leave one after the other: the last one waits for players again.
  tapWhenReady(b, "backArrow");
  ASSERT_TRUE(runUntil([&] { return b.scene() == "multi" && a.room()->players().players().size() == 2; }));
  tapWhenReady(c, "backArrow");
  ASSERT_TRUE(runUntil([&] { return a.harness.hasText("WAITING FOR PLAYERS"); }));
  EXPECT_FALSE(a.room()->board());
  EXPECT_EQ(a.room()->players().players().size(), 1u);
}

TEST_F(MultiE2e, AClientArrivingInTheBreakPlaysTheNextGameWithTheOthers) {
  Client& a = client("e2e-multi-g");
  Client& b = client("e2e-multi-h");
  Client& c = client("e2e-multi-i");
  toLobby(a);
  toLobby(b);
  toLobby(c);
  tapWhenReady(a, "easyBtn");
  ASSERT_TRUE(runUntil([&] { return a.room() != nullptr; }));
  tapWhenReady(b, "easyBtn");
  ASSERT_TRUE(runUntil([&] { return b.room() && a.room()->running() && b.room()->running(); }));
  const Json firstGame = a.room()->board()->gameId();

  a.playing = b.playing = true;
  ASSERT_TRUE(runUntil([&] { return a.harness.hasId("resultsPanel") && b.harness.hasId("resultsPanel"); }, 60000));
  a.playing = b.playing = false;

  // In the ten seconds' break: the newcomer counts down to the same board.
  tapWhenReady(c, "easyBtn");
  ASSERT_TRUE(runUntil([&] { return c.room() != nullptr; }));
  EXPECT_TRUE(c.harness.hasText("NEW ROUND!"));
  EXPECT_FALSE(c.harness.hasText("You will be joining the next round!"));
  ASSERT_TRUE(runUntil([&] { return a.room()->players().players().size() == 3; }));
  for (const auto& p : a.room()->players().players()) EXPECT_FALSE(p.inactive) << p.name;

  ASSERT_TRUE(runUntil([&] { return a.room()->running() && b.room()->running() && c.room()->running(); }, 30000));
  EXPECT_NE(a.room()->board()->gameId(), firstGame);
  EXPECT_EQ(c.room()->board()->gameId(), a.room()->board()->gameId());
  EXPECT_EQ(c.room()->board()->unmatched(), 16);
  // The newcomer's matches count for everybody.
  c.playing = true;
  ASSERT_TRUE(runUntil([&] { return scoreOf(*a.room(), c.userId()) > 0; }, 30000));
}

// Two clients in a running game; the first reaches the game server through a proxy that can
// drop its network. Its own give-up comes late, so that what it is told comes from the server.
class DroppedE2e : public MultiE2e {
 protected:
  void meet(const std::string& tag) {
    ASSERT_EQ(proxy.start(server.address()), "");
    a = &client("e2e-drop-a" + tag,
                {"server.server_addr=" + proxy.address(), "communications.reconnect_window_ms=60000"});
    b = &client("e2e-drop-b" + tag);
    toLobby(*a);
    toLobby(*b);
    tapWhenReady(*a, "easyBtn");
    ASSERT_TRUE(runUntil([&] { return a->room() != nullptr; }));
    tapWhenReady(*b, "easyBtn");
    ASSERT_TRUE(runUntil([&] { return b->room() && a->room()->running() && b->room()->running(); }));
  }
  // Real seconds, for the proxy; the game's clock runs faster.
  void waitReal(int64_t ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    runUntil([&] { return std::chrono::steady_clock::now() >= until; }, ms + 1000);
  }
  static std::vector<std::optional<int64_t>> takenBy(MultiRoom& r) {
    std::vector<std::optional<int64_t>> out;
    const auto& board = *r.board();
    for (int row = 1; row <= board.rows(); ++row)
      for (int col = 1; col <= board.columns(); ++col)
        out.push_back(board.at(row, col).matched ? board.at(row, col).uid : std::nullopt);
    return out;
  }

  testing::DroppingProxy proxy;
  Client* a = nullptr;
  Client* b = nullptr;
};

TEST_F(DroppedE2e, FiveSecondsWithoutNetworkComeBackToTheSameBoardWithTheSameScores) {
  meet("5");
  const std::string room = a->app->communications().room().value_or("?");
  const Json game = a->room()->board()->gameId();

  proxy.setDropping(true);
  ASSERT_TRUE(runUntil([&] { return !a->room() || a->room()->reconnecting(); }, 5000)) << "the drop went unnoticed";
  ASSERT_TRUE(a->room()) << "left the game for " << a->scene();
  EXPECT_TRUE(a->harness.hasText("Hold on! Reconnecting..."));
  // A pair turned in the drop waits for the server; the other player plays on around it.
  a->play();
  ASSERT_TRUE(a->room()->firstSlot() && a->room()->secondSlot());
  const multi::Slot p1 = *a->room()->firstSlot(), p2 = *a->room()->secondSlot();
  b->avoid = {{p1.row, p1.col}, {p2.row, p2.col}};
  b->playing = true;
  waitReal(5000);
  b->playing = false;
  ASSERT_TRUE(runUntil([&] { return !b->room()->firstSlot() && !b->room()->secondSlot(); }));
  ASSERT_EQ(a->scene(), "multiRoom");
  EXPECT_GT(proxy.dropped(), 0);
  proxy.setDropping(false);

  ASSERT_TRUE(runUntil(
      [&] {
        return a->room() && !a->room()->reconnecting() && a->room()->board()->at(p1.row, p1.col).matched &&
               takenBy(*a->room()) == takenBy(*b->room());
      },
      20000))
      << "the boards never agreed again; " << a->scene();
  EXPECT_EQ(a->app->communications().room(), std::optional<std::string>(room));
  EXPECT_EQ(a->room()->board()->gameId(), game);
  EXPECT_EQ(b->room()->board()->at(p1.row, p1.col).uid, std::optional<int64_t>(a->userId()))
      << "the pair turned in the drop counted, once";
  EXPECT_LT(b->room()->board()->unmatched(), 14) << "the other player took pairs meanwhile";
  ASSERT_TRUE(runUntil(
      [&] {
        for (int64_t user : {a->userId(), b->userId()})
          if (scoreOf(*a->room(), user) != scoreOf(*b->room(), user)) return false;
        return true;
      },
      5000));
  for (int64_t user : {a->userId(), b->userId()}) EXPECT_EQ(scoreOf(*a->room(), user), scoreOf(*b->room(), user));
  EXPECT_EQ(a->room()->players().players().size(), 2u);
  EXPECT_EQ(b->room()->players().players().size(), 2u);
}

TEST_F(DroppedE2e, TwentySecondsWithoutNetworkLandInTheLobbyWithAKindLine) {
  meet("20");
  proxy.setDropping(true);
  const auto droppedAt = std::chrono::steady_clock::now();
  ASSERT_TRUE(runUntil([&] { return !a->room() || a->room()->reconnecting(); }, 5000));
  ASSERT_TRUE(a->room()) << "left the game for " << a->scene();
  // The server's window (15 s) passes: the other player is told that this one left.
  ASSERT_TRUE(runUntil([&] { return b->harness.hasText("WAITING FOR PLAYERS"); }, 19000));
  waitReal(20000 -
           std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - droppedAt).count());
  ASSERT_EQ(a->scene(), "multiRoom") << "still hoping: its own window is longer";
  proxy.setDropping(false);
  ASSERT_TRUE(
      runUntil([&] { return a->scene() == "multi" && a->harness.hasText("The game went on without you."); }, 15000))
      << a->scene();
  EXPECT_FALSE(a->app->communications().room());
  EXPECT_EQ(b->room()->players().players().size(), 1u);
}

TEST_F(MultiE2e, TwoNamedFriendsMeetThroughAPrivateRoomInFriendsRooms) {
  Client& a = client("e2e-multi-f1");
  Client& b = client("e2e-multi-f2");
  toMenu(a);
  toMenu(b);
  becomeNamed(a, "password-one");
  const Json userB = becomeNamed(b, "password-two");
  befriend(a, b, userB);

  // A opens an easy friend room from PLAY WITH FRIENDS and waits in it.
  tapWhenReady(a, "playBtn");
  ASSERT_TRUE(runUntil([&] { return a.scene() == "friendList" && a.harness.findId("easyBtn"); })) << a.scene();
  tapWhenReady(a, "easyBtn");
  ASSERT_TRUE(runUntil([&] { return a.room() != nullptr; })) << a.scene();
  EXPECT_TRUE(a.harness.hasText("WAITING FOR PLAYERS"));

  // B finds A's room in the list and joins it.
  tapWhenReady(b, "playBtn");
  ASSERT_TRUE(runUntil([&] { return b.scene() == "friendList" && !b.harness.hasId("loadingSpinner"); })) << b.scene();
  const std::string room = a.app->communications().room().value_or("?");
  ASSERT_TRUE(b.harness.hasId("join_" + room)) << "no row for " << room;
  tapWhenReady(b, "join_" + room);
  ASSERT_TRUE(runUntil([&] { return b.room() && a.room()->running() && b.room()->running(); }));
  EXPECT_EQ(a.room()->board()->gameId(), b.room()->board()->gameId());
  EXPECT_EQ(b.app->communications().room(), std::optional<std::string>(room));

  // A's game was opened from friends' rooms and goes back there.
  tapWhenReady(a, "backArrow");
  ASSERT_TRUE(runUntil([&] { return a.scene() == "friendList"; }));
  ASSERT_TRUE(runUntil([&] { return b.harness.hasText("WAITING FOR PLAYERS"); }));
}

TEST_F(MultiE2e, APractisingFriendSeesTheOtherWaitingInTheOpenRoomsStripAndJoins) {
  Client& a = client("e2e-multi-s1");
  Client& b = client("e2e-multi-s2");
  toMenu(a);
  toMenu(b);
  const Json userA = becomeNamed(a, "password-three");
  const Json userB = becomeNamed(b, "password-four");
  befriend(a, b, userB);
  loadFriends(a);

  // B waits alone in an easy room.
  toLobby(b);
  tapWhenReady(b, "easyBtn");
  ASSERT_TRUE(runUntil([&] { return b.room() != nullptr; }));

  // A practises on an easy board; B shows up on the strip beside the back arrow.
  tapWhenReady(a, "singleBtn");
  ASSERT_TRUE(runUntil([&] { return a.scene() == "single" && a.harness.findId("easyBtn"); })) << a.scene();
  tapWhenReady(a, "easyBtn");
  const std::string car = "car" + userB["avatar_name"].get<std::string>();
  ASSERT_TRUE(runUntil([&] {
    auto c = a.harness.findId(car);
    return a.scene() == "singleRoom" && c && a.harness.whyNotTappable(c).empty();
  })) << a.scene();
  tapWhenReady(a, car);
  ASSERT_TRUE(runUntil([&] { return a.room() && a.room()->running() && b.room()->running(); })) << a.scene();
  EXPECT_EQ(a.app->communications().room(), b.app->communications().room());
  EXPECT_EQ(a.room()->players().players().size(), 2u);
  (void)userA;
}

}  // namespace
}  // namespace quarrimo
