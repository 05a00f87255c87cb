#include "tests/server/test_support.hpp"

#include "tools/bot/bot.hpp"

namespace quarrimo::servertest {
namespace {

using bot::Bot;
using bot::BotOptions;

// Records what one bot received, in order.
struct Log {
  std::vector<json> messages;
  // The callback keeps a pointer to this Log, so the Log must not move while the bot can still
  // receive. It also replaces any handler set before: one Log per bot.
  void attach(Bot& b) {
    b.onMessage = [this](const json& m) { messages.push_back(m); };
  }
  // Returns copies. A reference into the result lasts only as long as the returned vector, which
  // is why callers keep the vector or copy the json out.
  std::vector<json> of(const std::string& cmd) const {
    std::vector<json> out;
    for (const auto& m : messages)
      if (m.value("cmd", "") == cmd) out.push_back(m);
    return out;
  }
};

class RoomsTest : public ::testing::Test {
 protected:
  InProcessServer server;
  std::uint16_t port = server.port();
  // Declared before the bots, which are built on it, so the vector lets go of them first.
  asio::io_context io;
  std::vector<std::shared_ptr<Bot>> bots;
  // Goes up with each addBot, so bots of one test get different seeds and the same test uses the
  // same ones every run. Bots built by hand take 99, 98 or 77, away from this count.
  std::uint64_t seed = 1;

  // `size` is the side of the board: 4 means 16 cells, or eight pairs. The delays are short to
  // keep games quick, and a heartbeat every 100 ms stays far inside the server's 1.5 s window.
  BotOptions options(int size = 4) {
    BotOptions o;
    o.port = port;
    o.secret = kSecret;
    o.size = size;
    o.thinkMs = 5;
    o.jitterMs = 5;
    o.heartbeatMs = 100;
    return o;
  }

  // A log may still be attached after this returns: the bot's handlers run only once io does, so
  // no message has arrived yet.
  std::shared_ptr<Bot> addBot(BotOptions o) {
    auto b = std::make_shared<Bot>(io, o, seed++);
    b->start();
    bots.push_back(b);
    return b;
  }

  // Failed and Refused end the wait too, so a bot that cannot get in is reported at once instead
  // of after the time limit; the last condition then tells success from those.
  bool inRoom(const std::shared_ptr<Bot>& b) {
    return runUntil(io,
                    [&] {
                      return b->phase() == Bot::Phase::InRoom || b->phase() == Bot::Phase::Failed ||
                             b->phase() == Bot::Phase::Refused;
                    }) &&
           b->phase() == Bot::Phase::InRoom;
  }

  // A third player arriving while the room's two play or rest between games: the join it is
  // sent (into `start`) places it third and brings no board, which would restart the others'
  // game or break.
  void joinThird(Log& log, std::shared_ptr<Bot>& third, json& start, std::optional<BotOptions> o = std::nullopt) {
    third = addBot(o.value_or(options()));
    log.attach(*third);
    ASSERT_TRUE(inRoom(third));
    ASSERT_TRUE(runUntil(io, [&] { return !log.of("moxel_join").empty(); }));
    start = log.of("moxel_join").front()["data"];
    EXPECT_TRUE(start["start"].get<bool>());
    EXPECT_FALSE(start.contains("grid")) << "a board would restart the others' game";
    ASSERT_EQ(start["players"].size(), 3u);
  }

  // Silences the bots, then runs io briefly so that their pending handlers finish while the
  // server, io and the bots still exist. Members are destroyed only after this body.
  ~RoomsTest() override {
    for (auto& b : bots) b->vanish();
    io.run_for(std::chrono::milliseconds(20));
  }
};

// Groups the updates by game id and compares each complete group with the only possible countdown.
// On a 4x4 board the first pair leaves 14 tiles, the next 12, and the eighth leaves 0.
void expectWholeGames(const Log& log, int size, int games) {
  // Every accepted pair once per game, in order, counting down to 0.
  std::map<std::int64_t, std::vector<int>> countdown;
  for (const auto& m : log.of("moxel_updateTiles"))
    countdown[m["data"]["id"].get<std::int64_t>()].push_back(m["data"]["numTiles"].get<int>());
  int whole = 0;
  for (const auto& [id, counts] : countdown) {
    // Only games seen from their first pair to their last (a late arrival sees a part).
    if (counts.back() != 0 || counts.front() != size * size - 2) continue;
    ++whole;
    // A pair sent twice gives more than eight updates on a 4x4 board, a lost one fewer. On failure
    // this ASSERT leaves only this function, and the calling test goes on.
    ASSERT_EQ(static_cast<int>(counts.size()), size * size / 2) << "game " << id;
    // For size 4, i = 0 expects 16 - 2 = 14 and i = 7 expects 16 - 16 = 0.
    for (std::size_t i = 0; i < counts.size(); ++i)
      EXPECT_EQ(counts[i], size * size - 2 * static_cast<int>(i + 1)) << "game " << id;
  }
  // A lower bound, because the log may also hold further games and parts of games that were
  // skipped above.
  EXPECT_GE(whole, games);
}

TEST_F(RoomsTest, TwoBotsPlayAWholeGameAndGetTheNextBoard) {
  Log log;
  // The first bot is in the room before the second starts, which fixes the order of places checked
  // below: a first with color 1, b second with color 2.
  auto a = addBot(options());
  log.attach(*a);
  ASSERT_TRUE(inRoom(a)) << a->error();
  auto b = addBot(options());
  ASSERT_TRUE(inRoom(b)) << b->error();
  EXPECT_EQ(a->room(), b->room());

  ASSERT_TRUE(runUntil(io, [&] { return a->gamesEnded() >= 2 && b->gamesEnded() >= 2; }));
  expectWholeGames(log, 4, 2);
  EXPECT_GT(a->matchesAccepted() + b->matchesAccepted(), 0);

  // The game started with both players and a board; the next board came as set_grid with a
  // new id, addressed to the asker.
  auto joins = log.of("moxel_join");
  ASSERT_FALSE(joins.empty());
  // The last join is the one b's arrival caused. The reference points into `joins`, which lives to
  // the end of the test.
  const json& start = joins.back()["data"];
  EXPECT_TRUE(start["start"].get<bool>());
  ASSERT_TRUE(start.contains("grid"));
  EXPECT_EQ(start["players"].size(), 2u);
  EXPECT_EQ(start["players"][0]["color"], 1);
  EXPECT_EQ(start["players"][1]["color"], 2);
  EXPECT_EQ(start["players"][0]["user"]["user_id"], a->uid());
  auto grids = log.of("moxel_set_grid");
  ASSERT_FALSE(grids.empty());
  EXPECT_EQ(grids[0]["dest"], a->uid());
  EXPECT_NE(grids[0]["data"]["id"], start["id"]);
  auto fresh = Grid::fromJson(grids[0]["data"]["grid"]);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->rows(), 4);
}

TEST_F(RoomsTest, ThreeBotsOnTheHardBoardShareEveryGame) {
  // Sized once, before any attach: growing the vector later would move the Logs away from the
  // pointers the bots hold.
  std::vector<Log> logs(3);
  std::vector<std::shared_ptr<Bot>> three;
  for (int i = 0; i < 3; ++i) {
    auto b = addBot(options(6));
    logs[i].attach(*b);
    ASSERT_TRUE(inRoom(b)) << b->error();
    three.push_back(b);
  }
  ASSERT_TRUE(runUntil(io, [&] {
    for (auto& b : three)
      if (b->gamesEnded() < 1) return false;
    return true;
  }));
  for (auto& l : logs) expectWholeGames(l, 6, 1);
  // Every bot saw the same accepted pairs of a game.
  auto pairs = [](const Log& l, std::int64_t id) {
    std::vector<json> out;
    for (const auto& m : l.of("moxel_updateTiles"))
      if (m["data"]["id"] == id) out.push_back(m["data"]);
    return out;
  };
  // A game the last bot saw end: once each bot has its last update, all saw one sequence.
  std::int64_t id = -1;
  // No break, so `id` ends as the last game that this log saw go down to 0.
  for (const auto& m : logs[2].of("moxel_updateTiles"))
    if (m["data"]["numTiles"] == 0) id = m["data"]["id"];
  ASSERT_NE(id, -1);
  // Each bot polls for itself, so another bot may still be waiting for updates that the third one
  // already has. Comparing without this wait could find a shorter list.
  ASSERT_TRUE(runUntil(io, [&] {
    for (const auto& l : logs)
      if (pairs(l, id).empty() || pairs(l, id).back()["numTiles"] != 0) return false;
    return true;
  }));
  EXPECT_EQ(pairs(logs[0], id), pairs(logs[2], id));
  EXPECT_EQ(pairs(logs[1], id), pairs(logs[2], id));
}

TEST_F(RoomsTest, AnArrivalDuringAGameWaitsForTheNextOne) {
  // Both players slow, so that a game of eight pairs outlasts a third player's arrival even on a
  // loaded machine (a fast one clears the board alone before the newcomer is in).
  BotOptions slow = options();
  slow.thinkMs = 500;
  auto a = addBot(slow);
  ASSERT_TRUE(inRoom(a));
  auto b = addBot(slow);
  ASSERT_TRUE(inRoom(b));
  ASSERT_TRUE(runUntil(io, [&] { return a->board().has_value(); }));

  Log late;
  std::shared_ptr<Bot> c;
  json data;
  ASSERT_NO_FATAL_FAILURE(joinThird(late, c, data));
  EXPECT_TRUE(data["players"][2]["isInactive"].get<bool>());
  EXPECT_FALSE(c->board().has_value());

  // At the end of the running game the newcomer gets the next board with the others.
  ASSERT_TRUE(runUntil(io, [&] { return c->board().has_value(); }));
  EXPECT_TRUE(runUntil(io, [&] { return a->gameId() == c->gameId(); })) << "one next board for the room";
  ASSERT_TRUE(runUntil(io, [&] { return c->matchesAccepted() > 0; }));
}

TEST_F(RoomsTest, AnArrivalInTheBreakAfterAGamePlaysTheNextBoard) {
  // Players who wait a while before they ask for the next board, as the game does.
  BotOptions o = options();
  o.breakMs = 3000;
  auto a = addBot(o);
  ASSERT_TRUE(inRoom(a));
  auto b = addBot(o);
  ASSERT_TRUE(inRoom(b));
  ASSERT_TRUE(runUntil(io, [&] { return a->gamesEnded() >= 1; }));
  // The two take their time over the next board, so that the newcomer's pairs can be seen in it.
  a->setPace(1000, 0);
  b->setPace(1000, 0);

  Log late;
  std::shared_ptr<Bot> c;
  json data;
  ASSERT_NO_FATAL_FAILURE(joinThird(late, c, data, o));
  EXPECT_FALSE(data["players"][2]["isInactive"].get<bool>()) << "a player of the coming board";
  ASSERT_TRUE(data.contains("nextGame")) << data;
  const json& next = data["nextGame"];
  EXPECT_GE(next["startsIn"].get<int>(), 1);
  EXPECT_LE(next["startsIn"].get<int>(), 10);
  auto grid = Grid::fromJson(next["grid"]);
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->unmatchedCount(), 16);
  const auto nextId = next["id"].get<std::int64_t>();
  // The newcomer plays that board with the others rather than sit it out.
  ASSERT_TRUE(runUntil(
      io, [&] { return c->board().has_value(); }, 15000));
  EXPECT_EQ(c->gameId(), nextId);
  auto firstOwnPair = [&]() -> std::optional<std::int64_t> {
    for (const auto& m : late.of("moxel_updateTiles"))
      if (m["data"]["user"] == c->uid()) return m["data"]["id"].get<std::int64_t>();
    return std::nullopt;
  };
  ASSERT_TRUE(runUntil(
      io, [&] { return firstOwnPair().has_value(); }, 15000));
  EXPECT_EQ(*firstOwnPair(), nextId);
  // The board the others get when they ask for the next one.
  ASSERT_TRUE(runUntil(
      io, [&] { return a->gameId() == nextId; }, 15000));
}

TEST_F(RoomsTest, SilentPlayerIsTakenOutAndTheRoomWaitsAgain) {
  Log log;
  auto a = addBot(options());
  log.attach(*a);
  ASSERT_TRUE(inRoom(a));
  BotOptions quiet = options();
  quiet.play = false;
  auto b = addBot(quiet);
  ASSERT_TRUE(inRoom(b));
  ASSERT_TRUE(runUntil(io, [&] { return a->board().has_value(); }));
  // Kept before the bot vanishes, to compare with the uid the server reports as having left.
  std::int64_t gone = b->uid();
  b->vanish();  // no leave, no more heartbeats or polls
  ASSERT_TRUE(runUntil(
      io, [&] { return !log.of("moxel_leave").empty(); }, 8000));
  json data = log.of("moxel_leave").front()["data"];
  ASSERT_EQ(data["left"].size(), 1u);
  EXPECT_EQ(data["left"][0], gone);
  EXPECT_FALSE(data.contains("grid")) << "one player left: the room waits";
  // Asks the server itself, with a's session, so the room list must agree with the leave message.
  json rooms = get(port, "/moxel/list_rms?uid=" + std::to_string(a->uid()) + "&sid=" + a->sid());
  EXPECT_EQ(rooms["rooms"][a->room()]["user_ids"], json::array({a->uid()}));
}

TEST_F(RoomsTest, HeartbeatsKeepAQuietPlayerInTheRoom) {
  BotOptions quiet = options();
  quiet.play = false;
  auto a = addBot(quiet);
  ASSERT_TRUE(inRoom(a));
  auto b = addBot(quiet);
  ASSERT_TRUE(inRoom(b));
  Log log;
  log.attach(*a);
  // The condition is never true, so this just runs io for 3.2 s while both bots send heartbeats.
  // The result is ignored because it is bound to be a timeout.
  runUntil(
      io, [] { return false; }, 3200);  // more than twice the expiry
  EXPECT_TRUE(log.of("moxel_leave").empty());
}

TEST_F(RoomsTest, LeavingMidGameWithAWaitingPlayerStartsANewGame) {
  Log log;
  BotOptions slow = options();
  slow.thinkMs = 1000;  // the game must outlast a third player's arrival
  auto a = addBot(slow);
  log.attach(*a);
  ASSERT_TRUE(inRoom(a));
  auto b = addBot(slow);
  ASSERT_TRUE(inRoom(b));
  ASSERT_TRUE(runUntil(io, [&] { return a->board().has_value(); }));
  auto c = addBot(slow);  // arrives during the game and waits
  ASSERT_TRUE(inRoom(c));
  // Read before b leaves, since the leave brings a board with a new id.
  std::int64_t before = a->gameId();
  // Unlike vanish(), this tells the server, so the departure does not wait for the heartbeat
  // window.
  b->leave();
  ASSERT_TRUE(runUntil(io, [&] { return !log.of("moxel_leave").empty(); }));
  json data = log.of("moxel_leave").front()["data"];
  EXPECT_EQ(data["left"], json::array({b->uid()}));
  // Two players remain, the waiting one included, so the leave message itself carries the next
  // game. With one player left it would carry no board.
  ASSERT_TRUE(data.contains("grid"));
  EXPECT_NE(data["id"], before);
  ASSERT_TRUE(runUntil(io, [&] { return c->board().has_value() && c->gameId() == a->gameId(); }));
}

// Messages of `channel` after `token` addressed to `who`, with this command.
std::vector<json> received(std::uint16_t port, const Account& who, const std::string& channel, const std::string& token,
                           const std::string& cmd) {
  std::vector<json> out;
  // One poll only: if nothing follows the token, it lasts until the server's timeout and the
  // result is empty. The token is not used up, so the same stretch can be read again for another
  // command or player. The filter is needed because a room's messages reach all its subscribers,
  // including those addressed to someone else.
  json r = subscribe(port, who, channel, token);
  for (const auto& m : r.value("mesg", json::array()))
    if (m.value("cmd", "") == cmd && (m.value("dest", json()) == who.uid || m.value("dest", json()) == "clients"))
      out.push_back(m);
  return out;
}

// Keeps `a` alive with heartbeats for `ms` while others say nothing.
void heartbeatFor(std::uint16_t port, const Account& a, const std::string& room, int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    // A beat every 250 ms is well inside the 1.5 s window. The loop blocks the thread, so bots on
    // io would fall silent meanwhile; its caller uses plain accounts only.
    publish(port, a, room, json{{"origin", a.uid}, {"dest", "admin"}, {"cmd", "_heartbeat"}, {"game", "moxel"}});
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
}

TEST_F(RoomsTest, APlayerBackWithinTheHeartbeatWindowKeepsSeatPlaceAndPairsAndLaterIsOut) {
  Account a = makeAccount(port, "amber otter", "pw-a");
  Account b = makeAccount(port, "busy beaver", "pw-b");
  const std::string room = get(port, "/moxel/auto_join/4" + a.auth())["room"];
  const auto cmd = [](const Account& who, const char* c) {
    return json{{"origin", who.uid}, {"dest", "admin"}, {"cmd", c}, {"game", "moxel"}};
  };
  // The token from a's own join marks the place before b comes in, so reading from it finds the
  // start that b's join sets off.
  const std::string before = publish(port, a, room, cmd(a, "_join"))["timetoken"];
  ASSERT_EQ(get(port, "/moxel/auto_join/4" + b.auth())["room"], room);
  ASSERT_EQ(publish(port, b, room, cmd(b, "_join")).value("code", ""), "ok");
  auto starts = received(port, a, room, before, "moxel_join");
  ASSERT_FALSE(starts.empty());
  const json start = starts.back()["data"];
  ASSERT_TRUE(start.contains("grid")) << start;
  auto grid = Grid::fromJson(start["grid"]);
  ASSERT_TRUE(grid);
  // b takes a pair.
  json pair;
  // Cells are numbered 0 to 15 by row and turned into 1-based places: i = 6 is row 6 / 4 + 1 = 2,
  // column 6 % 4 + 1 = 3. Both loops test `pair`, so the search stops at the first two matching
  // cells.
  for (int i = 0; i < 16 && pair.is_null(); ++i)
    for (int j = i + 1; j < 16 && pair.is_null(); ++j)
      if (cellsMatch(grid->at(i / 4 + 1, i % 4 + 1), grid->at(j / 4 + 1, j % 4 + 1)))
        pair = {{"t1", {{"row", i / 4 + 1}, {"col", i % 4 + 1}}}, {"t2", {{"row", j / 4 + 1}, {"col", j % 4 + 1}}}};
  ASSERT_FALSE(pair.is_null());
  // A match names the game it belongs to.
  pair["id"] = start["id"];
  json matchMsg = cmd(b, "moxel_match");
  matchMsg["data"] = pair;
  const std::string afterMatch = publish(port, b, room, matchMsg)["timetoken"];

  // Silent for less than the window (1.5 s here): still in, all as it was.
  heartbeatFor(port, a, room, 900);
  publish(port, b, room, cmd(b, "moxel_get_state"));
  auto states = received(port, b, room, afterMatch, "moxel_state");
  ASSERT_EQ(states.size(), 1u);
  const json state = states[0]["data"];
  EXPECT_EQ(states[0]["dest"], b.uid) << "to the asker alone";
  EXPECT_EQ(state["inRoom"], true);
  ASSERT_EQ(state["players"].size(), 2u);
  EXPECT_EQ(state["players"][1]["user"]["user_id"], b.uid) << "the same place";
  EXPECT_EQ(state["players"][1]["color"], 2) << "the same seat";
  EXPECT_EQ(state["id"], start["id"]);
  auto now = Grid::fromJson(state["grid"]);
  ASSERT_TRUE(now);
  const Cell& taken = now->at(pair["t1"]["row"], pair["t1"]["col"]);
  EXPECT_TRUE(taken.matched);
  EXPECT_EQ(taken.uid, std::optional<std::int64_t>(b.uid)) << "the pair still counts for b";
  EXPECT_EQ(now->unmatchedCount(), 14);

  // Silent for longer: taken out, told so when asking, and the room waits with a alone.
  const std::string beforeExpiry = publish(port, a, room, cmd(a, "_heartbeat"))["timetoken"];
  heartbeatFor(port, a, room, 2500);
  auto leaves = received(port, a, room, beforeExpiry, "moxel_leave");
  // Exactly one: the expiry is announced once, not again with each later heartbeat.
  ASSERT_EQ(leaves.size(), 1u);
  EXPECT_EQ(leaves[0]["data"]["left"], json::array({b.uid}));
  // This heartbeat comes too late and does not bring b back, as the answer below shows. Its token
  // also serves to read both answers, which received() tells apart by their destination.
  const std::string late = publish(port, b, room, cmd(b, "_heartbeat"))["timetoken"];
  publish(port, b, room, cmd(b, "moxel_get_state"));
  publish(port, a, room, cmd(a, "moxel_get_state"));
  auto gone = received(port, b, room, late, "moxel_state");
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0]["data"], json({{"inRoom", false}}));
  auto waiting = received(port, a, room, late, "moxel_state");
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0]["data"]["players"].size(), 1u);
  EXPECT_EQ(waiting[0]["data"]["start"], false);
  EXPECT_FALSE(waiting[0]["data"].contains("grid"));
}

TEST_F(RoomsTest, ASeventhPlayerIsRefused) {
  BotOptions quiet = options();
  quiet.play = false;
  std::string room;
  // Six is the most a room holds. Each bot is in before the next one asks, and all must land in
  // the first one's room.
  for (int i = 0; i < 6; ++i) {
    auto b = addBot(quiet);
    ASSERT_TRUE(inRoom(b)) << i << " " << b->error();
    if (room.empty()) room = b->room();
    EXPECT_EQ(b->room(), room);
  }
  // auto_join hands the seventh a new room...
  auto seventh = addBot(quiet);
  ASSERT_TRUE(inRoom(seventh));
  EXPECT_NE(seventh->room(), room);
  // ...and one who asks for the full room by name is refused.
  BotOptions named = quiet;
  named.room = room;
  json reply;
  auto eighth = std::make_shared<Bot>(io, named, 77);
  eighth->onJoinReply = [&](const json& r) { reply = r; };
  bots.push_back(eighth);
  eighth->start();
  ASSERT_TRUE(runUntil(io, [&] { return !reply.is_null(); }));
  // A refused join is a normal answer with status 200: the refusal shows in `code` and `detail`,
  // and there is no `err` as there is for bad requests.
  EXPECT_EQ(reply.value("status", 0), 200);
  EXPECT_EQ(reply.value("code", ""), "err");
  EXPECT_EQ(reply.value("detail", ""), "This room is full!");
  EXPECT_FALSE(reply.contains("err"));
}

TEST_F(RoomsTest, ASeatHandedOutIsKeptForItsCallerUntilItRunsOut) {
  json config = testConfig();
  config["seat_hold_ms"] = 1000;
  InProcessServer held{config};
  port = held.port();
  BotOptions quiet = options();
  quiet.play = false;
  std::string room;
  for (int i = 0; i < 5; ++i) {
    auto b = addBot(quiet);
    ASSERT_TRUE(inRoom(b)) << i << " " << b->error();
    if (room.empty()) room = b->room();
    ASSERT_EQ(b->room(), room);
  }
  const auto autoJoin = [&](const Account& a) { return get(port, "/moxel/auto_join/4" + a.auth()).value("room", ""); };
  const auto join = [&](const Account& a) {
    return publish(port, a, room, json{{"origin", a.uid}, {"dest", "admin"}, {"cmd", "_join"}});
  };
  // The sixth place, handed out, is nobody else's: neither by auto_join nor by name.
  Account first = makeAccount(port, freshName(port), "pw"), other = makeAccount(port, freshName(port), "pw");
  ASSERT_EQ(autoJoin(first), room);
  EXPECT_NE(autoJoin(other), room);
  EXPECT_EQ(join(other).value("detail", ""), "This room is full!");
  // Once the hold has run out, the place is handed out again, and kept for the new caller.
  runUntil(
      io, [] { return false; }, 1300);
  Account late = makeAccount(port, freshName(port), "pw");
  ASSERT_EQ(autoJoin(late), room);
  EXPECT_EQ(join(first).value("detail", ""), "This room is full!");
  EXPECT_EQ(join(late).value("code", ""), "ok");
}

TEST_F(RoomsTest, APrivateRoomTakesFriendsOnly) {
  BotOptions owner = options();
  owner.play = false;
  owner.makePrivateRoom = true;
  auto host = addBot(owner);
  ASSERT_TRUE(inRoom(host)) << host->error();

  BotOptions visitor = options();
  visitor.play = false;
  visitor.room = host->room();
  auto stranger = addBot(visitor);
  // Waits for Refused itself, since inRoom() would return false for a failed bot as well.
  ASSERT_TRUE(runUntil(io, [&] { return stranger->phase() == Bot::Phase::Refused; }));
  EXPECT_EQ(stranger->error(), "This room is private!");
  // The stranger does not see the room either.
  json list = get(port, "/moxel/list_rms?uid=" + std::to_string(stranger->uid()) + "&sid=" + stranger->sid());
  EXPECT_FALSE(list["rooms"].contains(host->room()));

  auto pal = addBot(visitor);
  // This bot only serves to get an account. Once it is signed in it is silenced, and its uid and
  // sid are used directly below, so its own attempts to join cannot interfere.
  ASSERT_TRUE(runUntil(io, [&] { return pal->uid() != 0 && pal->phase() != Bot::Phase::SigningIn; }));
  pal->vanish();
  // Make them friends, then let the friend in.
  Account h{host->uid(), host->sid()}, p{pal->uid(), pal->sid()};
  // It takes both sides: the pal asks with its session, the host approves with its own, and each
  // names the other as the friend.
  ASSERT_EQ(post(port, "/dezedoviror/friend/add" + p.auth(), {{"data", {{"friend_id", h.uid}}}}).value("status", 0),
            200);
  ASSERT_EQ(post(port, "/dezedoviror/friend/approve" + h.auth(), {{"data", {{"friend_id", p.uid}}}}).value("status", 0),
            200);
  json seen = get(port, "/moxel/list_rms" + p.auth());
  ASSERT_TRUE(seen["rooms"].contains(host->room())) << seen;
  // The pal, a friend now, joins with its own session.
  json reply =
      publish(port, p, host->room(), json{{"origin", p.uid}, {"dest", "admin"}, {"cmd", "_join"}, {"game", "moxel"}});
  EXPECT_EQ(reply.value("code", ""), "ok") << reply;
}

TEST_F(RoomsTest, RoomRequestsCheckSessionAndSize) {
  Account a = makeAccount(port, "rosy robin", "pw");
  EXPECT_EQ(get(port, "/moxel/auto_join/4").value("status", 0), 404);
  EXPECT_EQ(get(port, "/moxel/list_rms").value("status", 0), 404);
  // The size is a good one, so the 404 comes from the session; the 400s below have a good session
  // and a bad size.
  EXPECT_EQ(get(port, "/moxel/make_private_room/6?uid=1&sid=x").value("status", 0), 404);
  EXPECT_EQ(get(port, "/moxel/auto_join/5" + a.auth()).value("status", 0), 400);
  EXPECT_EQ(get(port, "/moxel/make_private_room/x" + a.auth()).value("status", 0), 400);
  json r = get(port, "/moxel/auto_join/6" + a.auth());
  EXPECT_EQ(r.value("status", 0), 200);
  EXPECT_TRUE(r["room"].is_string());
  // auto_join has handed out a room, but a room is listed only once somebody is in it.
  EXPECT_EQ(get(port, "/moxel/list_rms" + a.auth())["rooms"], json::object()) << "nobody has joined yet";
  // Matches and boards from somebody not in the room change nothing and are not errors.
  std::string room = r["room"];
  json m{{"origin", a.uid},
         {"dest", "admin"},
         {"cmd", "moxel_match"},
         {"data", {{"t1", {{"row", 1}, {"col", 1}}}, {"t2", {{"row", 1}, {"col", 2}}}, {"id", 1}}}};
  EXPECT_EQ(publish(port, a, room, m).value("status", 0), 200);
  // A join to an unknown name does not create the room; it is refused in the same form as for a
  // full one.
  json closed = publish(port, a, "no-such-room", json{{"origin", a.uid}, {"dest", "admin"}, {"cmd", "_join"}});
  EXPECT_EQ(closed.value("code", ""), "err");
  EXPECT_EQ(closed.value("detail", ""), "This room is closed!");
}

}  // namespace
}  // namespace quarrimo::servertest
