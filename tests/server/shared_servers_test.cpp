// Two servers in one process standing for two processes: each has its own event loop and its
// own connections, and they share only a PostgreSQL database and a Redis.
#include "tests/server/test_support.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "tools/bot/bot.hpp"

namespace quarrimo::servertest {
namespace {

class SharedServersTest : public ::testing::Test {
 protected:
  ~SharedServersTest() override {
    a.stop();
    b.stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // Its own Redis: one test flushes it and cuts its connections.
  PrivateService redis{"redis"};
  std::filesystem::path dir = sharedServersFolder("shared_servers");
  InProcessServer a{testConfig(), dir, redis.url()};
  InProcessServer b{testConfig(), dir, redis.url()};
  Account alice = makeAccount(a.port(), "amber otter", "pw-alice");
  Account bob = makeAccount(b.port(), "busy beaver", "pw-bob");

  json note(const Account& from, int n) {
    return json{{"origin", from.uid}, {"dest", "clients"}, {"cmd", "note"}, {"data", n}};
  }

  void redisCommand(const std::string& args) { ASSERT_EQ(runRedisCli(redis.url(), args), 0) << args; }
};

TEST_F(SharedServersTest, APollHeldByOneServerHearsAPublishThroughTheOther) {
  const std::string ch = "chan-across";
  std::string token = subscribe(b.port(), bob, ch, "0")["timetoken"];
  auto waiting = std::async(std::launch::async, [&] { return subscribe(b.port(), bob, ch, token); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(publish(a.port(), alice, ch, note(alice, i)).value("status", 0), 200);
  json first = waiting.get();
  ASSERT_FALSE(first["mesg"].empty()) << first;
  EXPECT_EQ(first["mesg"][0]["data"], 1);
  // Tokens are places in one log, whichever server handed them out: the rest, in order, from
  // the other server.
  json seen = first["mesg"];
  std::string next = first["timetoken"];
  while (seen.size() < 3) {
    json r = subscribe(a.port(), bob, ch, next);
    ASSERT_FALSE(r["mesg"].empty()) << r;
    for (auto& m : r["mesg"]) seen.push_back(m);
    next = r["timetoken"];
  }
  ASSERT_EQ(seen.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(seen[i]["data"], i + 1);
  EXPECT_EQ(subscribe(b.port(), bob, ch, token)["mesg"].size(), 3u);
  EXPECT_EQ(subscribe(b.port(), bob, ch, next).value("code", ""), "timeout");
}

TEST_F(SharedServersTest, AFriendshipMadeThroughOneServerIsSeenThroughTheOther) {
  ASSERT_EQ(
      post(a.port(), "/dezedoviror/friend/add" + alice.auth(), {{"data", {{"friend_id", bob.uid}}}}).value("status", 0),
      200);
  ASSERT_EQ(post(b.port(), "/dezedoviror/friend/approve" + bob.auth(), {{"data", {{"friend_id", alice.uid}}}})
                .value("status", 0),
            200);
  json list = get(b.port(), "/dezedoviror/friend/list/" + std::to_string(alice.uid) + alice.auth());
  ASSERT_EQ(list.value("status", 0), 200) << list;
  ASSERT_EQ(list["data"].size(), 1u) << list;
  EXPECT_EQ(list["data"][0]["friend_id"], bob.uid);
  EXPECT_EQ(list["data"][0]["friend_status"], "APPROVED");
}

TEST(SharedSessions, ASessionEndedThroughOneServerEndsOnTheOtherToo) {
  auto dir = sharedServersFolder("shared_sessions");
  json config = testConfig();
  config["session_recheck_s"] = 1;
  {
    InProcessServer a{config, dir}, b{config, dir};
    Account ann = makeAccount(a.port(), "amber otter", "pw-ann");
    const std::string list = "/moxel/list_rms";
    ASSERT_EQ(get(b.port(), list + ann.auth()).value("status", 0), 200);  // b has it cached now
    ASSERT_EQ(get(a.port(), "/dezedoviror/logout" + ann.auth()).value("status", 0), 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(get(b.port(), list + ann.auth()).value("status", 0), 404);
    EXPECT_EQ(get(a.port(), list + ann.auth()).value("status", 0), 404);
  }
  std::filesystem::remove_all(dir);
}

TEST_F(SharedServersTest, ALockOutMadeThroughOneServerHoldsOnTheOther) {
  // Guesses through one server...
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(post(a.port(), "/dezedoviror/login", {{"data", {{"avatar_name", bob.name}, {"password", "wrong"}}}})
                  .value("status", 0),
              401);
  // ...and the right password through the other waits like the next guess would.
  json r = post(b.port(), "/dezedoviror/login", {{"data", {{"avatar_name", bob.name}, {"password", bob.password}}}});
  EXPECT_EQ(r.value("status", 0), 429) << r;
  EXPECT_GE(r.value("retry_after", 0), 1);
}

// A session ended through one server is refused by the other at once, not only once its cache
// asks the store again (30 s here).
TEST_F(SharedServersTest, ASessionEndedThroughOneServerIsRefusedAtOnceByTheOther) {
  struct Case {
    const char* how;
    std::function<void(const Account& ended, const Account& kept)> end;
  };
  const Case cases[] = {
      {"log-out",
       [&](const Account& ended, const Account&) {
         EXPECT_EQ(get(a.port(), "/dezedoviror/logout" + ended.auth()).value("status", 0), 200);
       }},
      {"password change",
       [&](const Account&, const Account& kept) {
         // A new password ends every other session of the account.
         json r = post(a.port(), "/dezedoviror/user/modify" + kept.auth(),
                       {{"data", {{"old_password", kept.password}, {"password", kept.password + "-new"}}}});
         EXPECT_EQ(r.value("status", 0), 200) << r;
       }},
  };
  int n = 0;
  for (const auto& c : cases) {
    const int which = n++;
    Account kept = makeAccount(a.port(), which ? "clever crane" : "brave badger", "pw-" + std::to_string(which));
    json again =
        post(a.port(), "/dezedoviror/login", {{"data", {{"avatar_name", kept.name}, {"password", kept.password}}}});
    Account ended = kept;
    ended.sid = again.value("sid", "");
    const std::string list = "/moxel/list_rms";
    ASSERT_EQ(get(b.port(), list + ended.auth()).value("status", 0), 200) << c.how;  // cached on b now
    c.end(ended, kept);
    bool refused = false;
    for (int i = 0; i < 100 && !refused; ++i) {
      refused = get(b.port(), list + ended.auth()).value("status", 0) == 404;
      if (!refused) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(refused) << c.how;
    if (std::string(c.how) == "password change") {
      EXPECT_EQ(get(b.port(), list + kept.auth()).value("status", 0), 200) << "the session that changed it stays";
    }
  }
}

TEST_F(SharedServersTest, AFlushedRedisIsAnotherRunAndALostConnectionIsMadeAgain) {
  const std::string ch = "chan-flush";
  publish(a.port(), alice, ch, note(alice, 1));
  std::string token = subscribe(b.port(), bob, ch, "0")["timetoken"];
  redisCommand("FLUSHALL");
  json r = subscribe(b.port(), bob, ch, token);
  EXPECT_TRUE(r["mesg"].empty()) << r;
  EXPECT_NE(r.value("timetoken", ""), token) << "a token of the flushed data starts again from now";
  token = r["timetoken"];

  // Every connection to Redis is cut: both servers connect again and carry on.
  redisCommand("CLIENT KILL TYPE normal");
  redisCommand("CLIENT KILL TYPE pubsub");
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  auto waiting = std::async(std::launch::async, [&] { return subscribe(b.port(), bob, ch, token); });
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(publish(a.port(), alice, ch, note(alice, 2)).value("status", 0), 200);
  json woken = waiting.get();
  ASSERT_EQ(woken["mesg"].size(), 1u) << woken;
  EXPECT_EQ(woken["mesg"][0]["data"], 2);
}

// Players whose requests go to different servers share one room: the room lives in Redis.
class SharedRoomsTest : public SharedServersTest {
 protected:
  asio::io_context io;
  std::vector<std::shared_ptr<bot::Bot>> bots;
  std::map<std::int64_t, std::vector<json>> heard;  // by bot uid, in order

  std::shared_ptr<bot::Bot> addBot(std::uint16_t port, bool play = true) {
    bot::BotOptions o;
    o.port = port;
    o.secret = kSecret;
    o.thinkMs = 5;
    o.jitterMs = 5;
    o.heartbeatMs = 100;
    o.play = play;
    auto b = std::make_shared<bot::Bot>(io, o, bots.size() + 1);
    b->onMessage = [this, raw = b.get()](const json& m) { heard[raw->uid()].push_back(m); };
    b->start();
    bots.push_back(b);
    return b;
  }
  bool inRoom(const std::shared_ptr<bot::Bot>& b) {
    using P = bot::Bot::Phase;
    return runUntil(io,
                    [&] { return b->phase() == P::InRoom || b->phase() == P::Failed || b->phase() == P::Refused; }) &&
           b->phase() == P::InRoom;
  }
  std::vector<json> of(const std::shared_ptr<bot::Bot>& b, const std::string& cmd) {
    std::vector<json> out;
    for (const auto& m : heard[b->uid()])
      if (m.value("cmd", "") == cmd) out.push_back(m);
    return out;
  }
  ~SharedRoomsTest() override {
    for (auto& b : bots) b->vanish();
    io.run_for(std::chrono::milliseconds(20));
  }
};

TEST_F(SharedRoomsTest, PlayersOnTwoServersMeetAndPlayWholeGamesToTheSameResults) {
  auto x = addBot(a.port());
  ASSERT_TRUE(inRoom(x)) << x->error();
  auto y = addBot(b.port());
  ASSERT_TRUE(inRoom(y)) << y->error();
  ASSERT_EQ(x->room(), y->room());
  ASSERT_TRUE(runUntil(io, [&] { return x->gamesEnded() >= 2 && y->gamesEnded() >= 2; }));
  EXPECT_GT(x->matchesAccepted(), 0);
  EXPECT_GT(y->matchesAccepted(), 0);

  // Both heard the same pairs in the same order, each game counting down to 0 without a gap,
  // whichever server took the match.
  auto xs = of(x, "moxel_updateTiles"), ys = of(y, "moxel_updateTiles");
  std::size_t n = std::min(xs.size(), ys.size());
  ASSERT_GE(n, 16u);
  for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(xs[i]["data"], ys[i]["data"]) << i;
  std::map<std::int64_t, std::vector<int>> countdown;
  for (std::size_t i = 0; i < n; ++i)
    countdown[xs[i]["data"]["id"].get<std::int64_t>()].push_back(xs[i]["data"]["numTiles"].get<int>());
  int whole = 0;
  for (const auto& [id, counts] : countdown) {
    if (counts.front() != 14 || counts.back() != 0) continue;
    ++whole;
    ASSERT_EQ(counts.size(), 8u) << "game " << id;
    for (std::size_t i = 0; i < counts.size(); ++i) EXPECT_EQ(counts[i], 14 - 2 * static_cast<int>(i)) << id;
  }
  EXPECT_GE(whole, 1);
}

// Each server keeps a copy of the rooms it served and answers from it while Redis still has
// that version: a room changed through the other server is told as it is now.
TEST_F(SharedRoomsTest, AServerWhoseCopyOfARoomIsStaleAnswersTheRoomAsItIsNow) {
  const std::string room = get(a.port(), "/moxel/auto_join/4" + alice.auth()).value("room", "");
  ASSERT_FALSE(room.empty());
  const auto admin = [&](const Account& who, const std::string& cmd) {
    return json{{"origin", who.uid}, {"dest", "admin"}, {"cmd", cmd}};
  };
  ASSERT_EQ(publish(a.port(), alice, room, admin(alice, "_join")).value("code", ""), "ok");
  ASSERT_EQ(publish(b.port(), bob, room, admin(bob, "_join")).value("code", ""), "ok");
  const std::string token = subscribe(a.port(), alice, room, "0")["timetoken"];
  ASSERT_EQ(publish(a.port(), alice, room, admin(alice, "moxel_get_state")).value("status", 0), 200);
  json heard = subscribe(a.port(), alice, room, token);
  ASSERT_EQ(heard["mesg"].size(), 1u) << heard;
  const json& state = heard["mesg"][0];
  EXPECT_EQ(state["cmd"], "moxel_state");
  ASSERT_EQ(state["data"]["players"].size(), 2u) << state;
  EXPECT_EQ(state["data"]["players"][1]["user"]["user_id"], bob.uid);
  EXPECT_EQ(state["data"]["start"], true);  // two players: the first board is dealt
}

// A room command's time token is a place in the logs as Redis has them, whichever server
// answers it: one that has seen none of the room's messages still answers a place after them.
TEST_F(SharedRoomsTest, ARoomCommandsTokenFromEitherServerIsAPlaceAfterWhatCameBefore) {
  const std::string room = get(a.port(), "/moxel/auto_join/4" + alice.auth()).value("room", "");
  ASSERT_FALSE(room.empty());
  const auto admin = [&](const Account& who, const std::string& cmd) {
    return json{{"origin", who.uid}, {"dest", "admin"}, {"cmd", cmd}, {"game", "moxel"}};
  };
  ASSERT_EQ(publish(a.port(), alice, room, admin(alice, "_join")).value("code", ""), "ok");
  struct Case {
    const char* what;
    const Account& who;
    json message;
  };
  const Case cases[] = {
      {"a heartbeat, which changes nothing", alice, admin(alice, "_heartbeat")},
      {"a pair from somebody not in the room, which writes nothing", bob, admin(bob, "moxel_match")},
      {"a join, whose messages come before the place", bob, admin(bob, "_join")},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Through b, which has published nothing and polled nothing.
    json reply = publish(b.port(), c.who, room, c.message);
    ASSERT_EQ(reply.value("status", 0), 200) << c.what << ": " << reply;
    const std::string token = reply.value("timetoken", "");
    ASSERT_FALSE(token.empty()) << c.what;
    ASSERT_EQ(publish(a.port(), alice, room, note(alice, ++n)).value("status", 0), 200);
    json heard = subscribe(a.port(), alice, room, token);
    ASSERT_EQ(heard["mesg"].size(), 1u) << c.what << ": " << heard;
    EXPECT_EQ(heard["mesg"][0]["data"], n) << c.what;
  }
}

TEST_F(SharedRoomsTest, ASilentPlayerIsAnnouncedGoneOnceThoughBothServersSweep) {
  auto x = addBot(a.port(), false);
  ASSERT_TRUE(inRoom(x));
  auto y = addBot(b.port(), false);
  ASSERT_TRUE(inRoom(y));
  ASSERT_EQ(x->room(), y->room());
  std::int64_t gone = y->uid();
  y->vanish();
  ASSERT_TRUE(runUntil(
      io, [&] { return !of(x, "moxel_leave").empty(); }, 8000));
  runUntil(
      io, [] { return false; }, 1000);  // many more sweeps of both servers
  auto leaves = of(x, "moxel_leave");
  ASSERT_EQ(leaves.size(), 1u);
  EXPECT_EQ(leaves[0]["data"]["left"], json::array({gone}));
  // Either server lists the room with the one player left.
  for (auto port : {a.port(), b.port()}) {
    json rooms = get(port, "/moxel/list_rms?uid=" + std::to_string(x->uid()) + "&sid=" + x->sid());
    EXPECT_EQ(rooms["rooms"][x->room()]["user_ids"], json::array({x->uid()})) << rooms;
  }
}

// Many players asking both servers for a room at once: each gets one (none is told "server
// busy" or refused a seat it was given), no room holds more than six, and every arrival is
// announced once.
TEST_F(SharedRoomsTest, ManyPlayersJoiningAtOnceThroughBothServersAllGetASeat) {
  constexpr int kPlayers = 120;
  for (int i = 0; i < kPlayers; ++i) addBot(i % 2 ? b.port() : a.port(), false);
  using P = bot::Bot::Phase;
  ASSERT_TRUE(runUntil(
      io,
      [&] {
        return std::all_of(bots.begin(), bots.end(), [](const auto& x) {
          return x->phase() == P::InRoom || x->phase() == P::Failed || x->phase() == P::Refused;
        });
      },
      60000));
  std::map<std::string, std::set<std::int64_t>> byRoom;
  for (const auto& x : bots) {
    ASSERT_EQ(x->phase(), P::InRoom) << x->error();
    byRoom[x->room()].insert(x->uid());
  }
  json listed = get(a.port(), "/moxel/list_rms" + alice.auth())["rooms"];
  std::set<std::int64_t> everyone;
  for (const auto& [room, uids] : byRoom) {
    ASSERT_TRUE(listed.contains(room)) << room;
    const auto ids = listed[room]["user_ids"].get<std::vector<std::int64_t>>();
    EXPECT_LE(ids.size(), 6u) << room;
    EXPECT_EQ(std::set<std::int64_t>(ids.begin(), ids.end()), uids) << room;
    everyone.insert(ids.begin(), ids.end());
  }
  EXPECT_EQ(everyone.size(), static_cast<std::size_t>(kPlayers));

  // A newcomer is the last player of its room's join message.
  const auto announced = [&](const std::shared_ptr<bot::Bot>& x) {
    std::map<std::int64_t, int> times;
    for (const auto& m : of(x, "moxel_join"))
      if (m.value("dest", json()) == "clients") ++times[m["data"]["players"].back()["user"]["user_id"].get<std::int64_t>()];
    return times;
  };
  // The reply to a join can come before its announcement has been polled.
  EXPECT_TRUE(runUntil(
      io, [&] { return std::all_of(bots.begin(), bots.end(), [&](const auto& x) { return announced(x).count(x->uid()); }); },
      10000));
  runUntil(
      io, [] { return false; }, 300);  // for any second announcement to arrive
  for (const auto& x : bots)
    for (const auto& [uid, times] : announced(x)) EXPECT_EQ(times, 1) << uid << " heard by " << x->uid();
}

TEST_F(SharedRoomsTest, ARedisThatLostItsFunctionsIsGivenThemAgain) {
  redisCommand("FUNCTION FLUSH");
  json r = get(a.port(), "/moxel/auto_join/4" + alice.auth());
  EXPECT_EQ(r.value("status", 0), 200) << r;
  EXPECT_TRUE(r["room"].is_string());
}

// A start that fails once Redis is open (here: no database to reach) leaves nothing waiting
// behind its shutdown, so that a program's loop ends.
TEST(SharedStart, AFailedStartLeavesNothingOpenAfterShutdown) {
  asio::io_context io;
  std::string error;
  auto cfg = server::Config::fromJson(testConfig(), error);
  ASSERT_TRUE(cfg) << error;
  server::GameServer server(io, *cfg);
  server.useRedis(TestServices::instance().redisUrl());
  ASSERT_FALSE(server.start("postgresql://127.0.0.1:1/nothing", 0, error));
  server.shutdown();
  io.run_for(std::chrono::seconds(20));
  EXPECT_TRUE(io.stopped()) << "a connection the failed start opened is still open";
}

}  // namespace
}  // namespace quarrimo::servertest
