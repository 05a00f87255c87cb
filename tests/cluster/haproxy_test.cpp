// deploy/haproxy.cfg in front of three real gameserver processes on one PostgreSQL and Redis.
#include <future>

#include "tests/cluster/cluster.hpp"
#include "tests/server/raw_http.hpp"

namespace quarrimo::servertest {
namespace {

json clusterConfig() {
  json c = testConfig();
  c["log_requests"] = true;    // each process's log shows what it served
  c.erase("poll_timeout_ms");  // the real hold, which the proxy's timeouts must outlast
  return c;
}

// A GET through the proxy; what came back when it is not the server's JSON (the proxy's own
// error page, a cut connection) as {"status": 0, ...}.
json through(std::uint16_t proxy, const std::string& target) {
  int code = 0;
  std::string raw;
  try {
    json reply = httpRequest(proxy, http::verb::get, target, {}, &code, &raw);
    if (reply.is_object()) return reply;
  } catch (const std::exception& e) {
    raw = e.what();
  }
  return json{{"status", 0}, {"http", code}, {"body", raw}};
}

// Counts, per process, the lines of its request log that hold `needle`.
std::vector<int> served(Cluster& cluster, const std::string& needle) {
  std::vector<int> n;
  for (int i = 0; i < cluster.size(); ++i) n.push_back(linesWith(cluster.log(i), needle));
  return n;
}

TEST(Haproxy, SpreadsRequestsOverEveryProcessHoldsLongPollsAndRoutesAroundAKilledOne) {
  Cluster cluster(3, clusterConfig());
  const std::uint16_t proxy = cluster.startProxy();
  ASSERT_NE(proxy, 0);

  Account ann = makeAccount(proxy, "amber otter", "pw-ann");
  Account ben = makeAccount(proxy, "busy beaver", "pw-ben");
  ASSERT_NE(ann.uid, 0);

  // A poll held through the proxy for the server's whole hold gets the server's "timeout",
  // not the proxy's own error; meanwhile another poll is woken by a publish that may well
  // reach another process.
  const std::string quiet = "chan-quiet", busy = "chan-busy";
  auto noteOf = [&](int n) { return json{{"origin", ann.uid}, {"dest", "clients"}, {"cmd", "note"}, {"data", n}}; };
  std::string quietToken = publish(proxy, ann, quiet, noteOf(1)).value("timetoken", "");
  std::string busyToken = publish(proxy, ann, busy, noteOf(2)).value("timetoken", "");
  ASSERT_FALSE(quietToken.empty());
  ASSERT_FALSE(busyToken.empty());
  auto held = std::async(std::launch::async, [&] {
    return through(proxy, "/pubsub/subscribe/moxel/" + quiet + "/" + quietToken + ann.auth());
  });
  auto woken = std::async(std::launch::async, [&] { return subscribe(proxy, ben, busy, busyToken); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(publish(proxy, ann, busy, noteOf(7)).value("status", 0), 200);
  json heard = woken.get();
  ASSERT_EQ(heard["mesg"].size(), 1u) << heard;
  EXPECT_EQ(heard["mesg"][0]["data"], 7);

  // Any process answers any signed-in request: round robin reaches all three.
  for (int i = 0; i < 30; ++i) {
    json list = through(proxy, "/dezedoviror/friend/list/" + std::to_string(ann.uid) + ann.auth());
    ASSERT_EQ(list.value("status", 0), 200) << list;
  }
  auto before = served(cluster, "/friend/list/");
  for (int i = 0; i < cluster.size(); ++i) EXPECT_GE(before[i], 5) << "process " << i << " served too few";

  json timedOut = held.get();
  EXPECT_EQ(timedOut.value("status", 0), 200) << timedOut;
  EXPECT_EQ(timedOut.value("code", ""), "timeout") << timedOut;

  // One process dies: every request still gets an answer, from the other two, at once
  // (before any health check has noticed).
  cluster.kill9(1);
  for (int i = 0; i < 30; ++i) {
    json list = through(proxy, "/dezedoviror/friend/list/" + std::to_string(ann.uid) + ann.auth());
    ASSERT_EQ(list.value("status", 0), 200) << "request " << i << ": " << list << "\n" << cluster.proxyLog();
  }
  auto after = served(cluster, "/friend/list/");
  EXPECT_EQ(after[1], before[1]);
  EXPECT_EQ(after[0] + after[2], before[0] + before[2] + 30);

  // Started again on its port, it is taken back once its health checks pass.
  ASSERT_TRUE(cluster.start(1, cluster.port(1)));
  EXPECT_TRUE(waitFor(
      [&] {
        get(proxy, "/dezedoviror/friend/list/" + std::to_string(ann.uid) + ann.auth());
        return linesWith(cluster.log(1), "/friend/list/") > before[1];
      },
      15000))
      << cluster.proxyLog();
}

// HAProxy names each player in X-Forwarded-For; processes told to trust it count every
// player's limits apart (else all players are HAProxy's one address), and a player's own
// X-Forwarded-For, which HAProxy passes on before its own, names nobody else.
TEST(Haproxy, PlayersBehindItAreCountedApartByProcessesThatTrustIt) {
  json config = clusterConfig();
  config["trusted_proxies"] = {"127.0.0.1"};
  config["rate_limits"]["guest_name"] = {{"max", 1}, {"per_s", 600}};
  Cluster cluster(2, config);
  const std::uint16_t proxy = cluster.startProxy();
  ASSERT_NE(proxy, 0);
  struct Case {
    const char* what;
    const char* from;
    std::string headers;
    int status;
  };
  const Case cases[] = {
      {"a player", "127.0.0.2", "", 200},
      {"another player", "127.0.0.3", "", 200},
      {"the first again", "127.0.0.2", "", 429},
      {"the first naming somebody else", "127.0.0.2", "X-Forwarded-For: 10.9.9.9\r\n", 429},
  };
  for (const auto& c : cases) {
    auto r = requestFrom(proxy, c.from, "GET", "/dezedoviror/getname", "", c.headers);
    EXPECT_EQ(r.status(), c.status) << c.what << ": " << r.body << "\n" << cluster.proxyLog();
  }
}

}  // namespace
}  // namespace quarrimo::servertest
