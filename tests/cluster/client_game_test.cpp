// Two real game programs (quarrimo --headless, each driven by a script) on three gameserver
// processes over Redis and PostgreSQL, reached on one shared port or through HAProxy: they
// meet in an easy room and play a whole game while the process serving the first one's polls
// is killed with kill -9. Each client logs the room messages it handles
// (communications.debug_show_messages); both must have heard the same ones in the same order,
// none twice, and shown the same scores at the end.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "src/game/singleLayout.hpp"
#include "tests/cluster/cluster.hpp"
#include "tests/e2e_support/game_program.hpp"

namespace quarrimo::servertest {
namespace {

namespace e2e = quarrimo::testing;

constexpr const char* kClientSecret = "cluster_client_secret";
constexpr int kSide = 4;  // an easy board

// What a client's log says it handled in its room.
struct ClientLog {
  std::vector<std::string> heard;  // messages of the room to all its players, in order
  std::vector<json> matches;       // the moxel_updateTiles among them
  std::vector<json> results;       // {"id": game, "scores": {user: score}} per results panel shown

  static ClientLog read(const std::string& text) {
    ClientLog log;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("message on ", 0) == 0) {
        const auto at = line.find(": {");
        if (at == std::string::npos) continue;
        const json m = json::parse(line.substr(at + 2), nullptr, false);
        const json dest = m.value("dest", json());
        if (m.value("origin", json()) != "admin" || (dest != "clients" && dest != "all")) continue;
        log.heard.push_back(m.dump());
        if (m.value("cmd", "") == "moxel_updateTiles") log.matches.push_back(m.value("data", json()));
      } else if (line.rfind("results of ", 0) == 0) {
        const auto at = line.find(": {");
        if (at == std::string::npos) continue;
        log.results.push_back({{"id", json::parse(line.substr(11, at - 11), nullptr, false)},
                               {"scores", json::parse(line.substr(at + 2), nullptr, false)}});
      }
    }
    return log;
  }
  // The game of the first match heard, once its last pair was taken.
  bool firstGameOver() const {
    if (matches.empty()) return false;
    const json game = matches.front().value("id", json());
    for (const json& m : matches)
      if (m.value("id", json()) == game && m.value("numTiles", -1) == 0) return true;
    return false;
  }
};

// From a fresh device to an easy room, then every pair of tiles turned one after the other, as
// a child who remembers nothing would (the taps land wherever the board takes them; a tile
// already taken takes none). `reversed` goes through the board from its other end, so that
// the two players seldom turn the same tiles.
std::string playerScript(bool reversed) {
  const auto g = BoardGeometry::forSize(kSide, 320);
  std::ostringstream s;
  s << "wait 12000\ntap multiBtn\nwait 3000\ntap easyBtn\n";
  const int n = kSide * kSide;
  auto touch = [&](int cell) {
    const int i = reversed ? n - 1 - cell : cell;
    const engine::Point c = g.tileCenter(i / kSide + 1, i % kSide + 1);
    s << "touch " << c.x << " " << c.y << "\n";
  };
  // A mismatched pair turns back within a second (a slowed turn: 1.4 s); the taps meanwhile
  // would be ignored. Three rounds, more than a game needs; the test ends the program.
  for (int round = 0; round < 3; ++round)
    for (int a = 0; a < n; ++a)
      for (int b = a + 1; b < n; ++b) {
        touch(a);
        touch(b);
        s << "wait 1500\n";
      }
  return s.str();
}

// Who the device's signed-in account is.
std::string userOf(const e2e::HeadlessDevices& devices, const std::string& device) {
  try {
    return devices.settingsOf(device).value("curr_user", "");
  } catch (const std::exception&) {
    return "";
  }
}

// How many requests of `user` each process served: all of them, or only the room's polls
// (subscribe requests).
std::vector<int> servedPerProcess(Cluster& cluster, const std::string& user, bool pollsOnly) {
  std::vector<int> n;
  for (int i = 0; i < cluster.size(); ++i) {
    int count = 0;
    std::istringstream in(cluster.log(i));
    for (std::string line; std::getline(in, line);)
      if (line.find("uid=" + user + " ") != std::string::npos &&
          (!pollsOnly || line.find("/pubsub/subscribe/") != std::string::npos))
        ++count;
    n.push_back(count);
  }
  return n;
}

std::string describe(const std::vector<int>& perProcess) {
  std::string s;
  for (std::size_t i = 0; i < perProcess.size(); ++i)
    s += (i ? ", " : "") + std::string("process ") + std::to_string(i) + ": " + std::to_string(perProcess[i]);
  return s;
}

class ClusterClients : public ::testing::TestWithParam<bool> {};  // true: behind HAProxy

TEST_P(ClusterClients, TwoGameProgramsOnDifferentProcessesPlayAWholeGameThroughAKilledProcess) {
  const bool haproxy = GetParam();
  Cluster cluster(3, e2e::e2eServerConfig(kClientSecret), {}, {}, /*sharedPort=*/!haproxy);
  std::uint16_t port = cluster.port(0);
  if (haproxy) {
    port = cluster.startProxy();
    ASSERT_NE(port, 0);
  }
  e2e::HeadlessDevices devices(haproxy ? "cluster-haproxy" : "cluster-reuseport", "127.0.0.1:" + std::to_string(port),
                               kClientSecret);
  const std::vector<std::string> settings = {"communications.debug_show_messages=true"};
  auto start = [&](const std::string& name, bool reversed) {
    return std::make_unique<e2e::GameProcess>(
        [&] {
          auto args = devices.arguments(name, name, playerScript(reversed), settings);
          // The last frame, as the program stops: the results panel.
          args.insert(args.end(), {"--screenshot", devices.dir() + "/" + name + "_last.png"});
          return args;
        }(),
        devices.errFile(name));
  };
  auto a = start("a", false);
  // The second one asks for a room once the first waits in one.
  std::this_thread::sleep_for(std::chrono::seconds(4));
  auto b = start("b", true);
  auto logOf = [&](e2e::GameProcess& p) { return ClientLog::read(p.errors()); };
  auto both = [&](const std::function<bool(const ClientLog&)>& done, int timeoutMs) {
    return waitFor([&] { return done(logOf(*a)) && done(logOf(*b)); }, timeoutMs);
  };

  // Mid-game, after the first match both have heard, the process that served the first
  // player's polls dies.
  ASSERT_TRUE(both([](const ClientLog& l) { return !l.matches.empty(); }, 120000)) << "a:\n"
                                                                                   << a->errors() << "\nb:\n"
                                                                                   << b->errors();
  ASSERT_FALSE(logOf(*a).firstGameOver()) << "the game ended before the kill";
  const std::string userA = userOf(devices, "a"), userB = userOf(devices, "b");
  ASSERT_FALSE(userA.empty());
  ASSERT_FALSE(userB.empty());
  const std::vector<int> pollsA = servedPerProcess(cluster, userA, true);
  const std::vector<int> requestsA = servedPerProcess(cluster, userA, false),
                         requestsB = servedPerProcess(cluster, userB, false);
  std::cout << "before the kill, requests of a: " << describe(requestsA) << " (polls: " << describe(pollsA)
            << ")\nrequests of b: " << describe(requestsB) << "\n";
  if (haproxy) {
    // Round robin: every player is served by several processes at once.
    for (const auto* perProcess : {&requestsA, &requestsB})
      EXPECT_GE(std::count_if(perProcess->begin(), perProcess->end(), [](int n) { return n > 0; }), 2)
          << describe(*perProcess);
  }
  const int victim = static_cast<int>(std::max_element(pollsA.begin(), pollsA.end()) - pollsA.begin());
  const std::size_t matchesAtKill = logOf(*a).matches.size();
  cluster.kill9(victim);

  ASSERT_TRUE(both([](const ClientLog& l) { return l.firstGameOver() && !l.results.empty(); }, 150000))
      << "a:\n"
      << a->errors() << "\nb:\n"
      << b->errors();
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the results panel in the last frame
  // Both at once, so that neither sees the other leave in its last frame.
  a->quit();
  b->quit();
  const e2e::GameRun runA = a->wait(std::chrono::seconds(15)), runB = b->wait(std::chrono::seconds(15));
  const ClientLog heardA = ClientLog::read(runA.errors), heardB = ClientLog::read(runB.errors);
  for (const auto* run : {&runA, &runB}) EXPECT_EQ(e2e::countMatches(run->errors, "script line"), 0u) << run->errors;

  // Both heard the room say the same things in the same order, each once, from the first
  // thing the later player heard to the end of the game.
  ASSERT_FALSE(heardB.heard.empty());
  auto from = std::find(heardA.heard.begin(), heardA.heard.end(), heardB.heard.front());
  ASSERT_NE(from, heardA.heard.end()) << "a never heard " << heardB.heard.front();
  const std::vector<std::string> tailA(from, heardA.heard.end());
  const std::size_t n = std::min(tailA.size(), heardB.heard.size());
  for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(tailA[i], heardB.heard[i]) << "message " << i;
  for (const auto* log : {&heardA, &heardB}) {
    std::set<std::string> once;
    for (const json& m : log->matches) EXPECT_TRUE(once.insert(m.dump()).second) << "heard twice: " << m;
  }
  EXPECT_GT(heardA.matches.size(), matchesAtKill) << "nothing was played after the kill";

  // The same game to the same end, every pair of it heard by both, and the same scores on
  // both results panels.
  const json game = heardA.matches.front().value("id", json());
  auto pairsOf = [&](const ClientLog& log) {
    std::vector<json> pairs;
    for (const json& m : log.matches)
      if (m.value("id", json()) == game) pairs.push_back(m);
    return pairs;
  };
  EXPECT_EQ(pairsOf(heardA), pairsOf(heardB));
  // Each pair leaves two tiles fewer: none is missing, none came twice, none out of order.
  std::vector<int> left, expected;
  for (const json& m : pairsOf(heardA)) left.push_back(m.value("numTiles", -1));
  for (int n = kSide * kSide - 2; n >= 0; n -= 2) expected.push_back(n);
  EXPECT_EQ(left, expected);
  ASSERT_FALSE(heardA.results.empty());
  ASSERT_FALSE(heardB.results.empty());
  EXPECT_EQ(heardA.results.front()["id"], game);
  EXPECT_EQ(heardB.results.front()["id"], game);
  const json scores = heardA.results.front()["scores"];
  EXPECT_EQ(scores, heardB.results.front()["scores"]);
  EXPECT_TRUE(scores.contains(userA) && scores.contains(userB)) << scores;
  EXPECT_GT(scores.value(userA, 0) + scores.value(userB, 0), 0) << scores;

  // The killed process had served the first player's polls; they went on at another one.
  const std::vector<int> afterA = servedPerProcess(cluster, userA, true);
  std::cout << "process " << victim << " killed; polls of a at the end: " << describe(afterA) << "\n";
  int afterKill = 0;
  for (int i = 0; i < cluster.size(); ++i)
    if (i != victim) afterKill += afterA[static_cast<std::size_t>(i)] - pollsA[static_cast<std::size_t>(i)];
  EXPECT_GT(pollsA[static_cast<std::size_t>(victim)], 0);
  EXPECT_GT(afterKill, 0) << "the first player's polls never reached another process after the kill";
}

INSTANTIATE_TEST_SUITE_P(Fronts, ClusterClients, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "BehindHAProxy" : "OnOneSharedPort"; });

}  // namespace
}  // namespace quarrimo::servertest
