// Two players whose requests go round three gameserver processes (HAProxy, round robin) meet in
// one room and play a whole game while one of the processes is killed with kill -9.
#include "tests/cluster/cluster.hpp"
#include "tools/bot/bot.hpp"

#include <set>

namespace quarrimo::servertest {
namespace {

json gameConfig() {
  json c = testConfig();
  c["log_requests"] = true;         // each process's log shows whose requests it served
  c["heartbeat_expiry_ms"] = 4000;  // a kill -9 under a client must not read as the client leaving
  c["poll_timeout_ms"] = 2000;
  return c;
}

// What the room told all its players, in the order a player heard it, and the matches among it.
struct Heard {
  std::vector<std::string> messages;
  std::vector<std::string> matches;
  void add(const json& m) {
    const json dest = m.value("dest", json());
    if (m.value("origin", json()) != "admin" || (dest != "clients" && dest != "all")) return;
    messages.push_back(m.dump());
    if (m.value("cmd", "") == "moxel_updateTiles") matches.push_back(m.dump());
  }
};

TEST(ClusterGame, TwoPlayersOnDifferentProcessesPlayAWholeGameThroughAKilledProcess) {
  Cluster cluster(3, gameConfig());
  const std::uint16_t proxy = cluster.startProxy();
  ASSERT_NE(proxy, 0);

  asio::io_context io;
  bot::BotOptions o;
  o.port = proxy;
  o.secret = kSecret;
  o.thinkMs = 250;  // slow enough that the game is still on when the process dies
  o.jitterMs = 250;
  o.heartbeatMs = 500;
  auto a = std::make_shared<bot::Bot>(io, o, 11);
  auto b = std::make_shared<bot::Bot>(io, o, 12);
  Heard heardA, heardB;
  a->onMessage = [&](const json& m) { heardA.add(m); };
  b->onMessage = [&](const json& m) { heardB.add(m); };
  a->start();
  ASSERT_TRUE(runUntil(io, [&] { return a->phase() == bot::Bot::Phase::InRoom; })) << a->error();
  b->start();
  ASSERT_TRUE(runUntil(io, [&] { return b->phase() == bot::Bot::Phase::InRoom && a->board() && b->board(); }))
      << a->error() << " " << b->error();
  EXPECT_EQ(a->room(), b->room());
  EXPECT_EQ(a->gameId(), b->gameId());

  // Both players' requests have reached every process.
  for (int i = 0; i < cluster.size(); ++i)
    for (auto uid : {a->uid(), b->uid()})
      EXPECT_GT(linesWith(cluster.log(i), "uid=" + std::to_string(uid) + " "), 0)
          << "process " << i << " never served player " << uid;

  // Mid-game, after the first match, a process dies.
  ASSERT_TRUE(runUntil(
      io, [&] { return a->matchesAccepted() + b->matchesAccepted() >= 1; }, 30000));
  ASSERT_EQ(a->gamesEnded() + b->gamesEnded(), 0) << "the game ended before the kill";
  const int matchesAtKill = a->matchesAccepted() + b->matchesAccepted();
  cluster.kill9(1);
  ASSERT_TRUE(runUntil(
      io, [&] { return a->gamesEnded() >= 1 && b->gamesEnded() >= 1; }, 90000))
      << "a: " << a->gamesEnded() << " " << a->error() << ", b: " << b->gamesEnded() << " " << b->error();
  a->vanish();
  b->vanish();
  io.run_for(std::chrono::milliseconds(20));

  // Both heard the room say the same things in the same order, each once, from the first
  // thing the later player heard to the end of the game.
  ASSERT_FALSE(heardB.messages.empty());
  auto from = std::find(heardA.messages.begin(), heardA.messages.end(), heardB.messages.front());
  ASSERT_NE(from, heardA.messages.end()) << "a never heard " << heardB.messages.front();
  std::vector<std::string> tailA(from, heardA.messages.end());
  const std::size_t n = std::min(tailA.size(), heardB.messages.size());
  EXPECT_GT(n, 3u);
  for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(tailA[i], heardB.messages[i]) << "message " << i;
  // Every match is a pair that can be taken once.
  for (const auto* heard : {&heardA, &heardB}) {
    std::set<std::string> once(heard->matches.begin(), heard->matches.end());
    EXPECT_EQ(once.size(), heard->matches.size()) << "a match was heard twice";
  }
  EXPECT_GT(a->matchesAccepted() + b->matchesAccepted(), matchesAtKill) << "nothing was played after the kill";
  // The same game to the same end: every match of it heard by both, the last one emptying it.
  EXPECT_EQ(heardA.matches.size(), heardB.matches.size());
  ASSERT_FALSE(heardA.matches.empty());
  EXPECT_EQ(json::parse(heardA.matches.back())["data"].value("numTiles", -1), 0) << heardA.matches.back();
}

}  // namespace
}  // namespace quarrimo::servertest
