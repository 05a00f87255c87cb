// Behind a proxy every caller has the proxy's address: only a proxy the deployment lists may
// say whom a request is from, and then each caller is counted on its own.
#include "server/config.hpp"
#include "server/http/client_address.hpp"
#include "tests/server/raw_http.hpp"
#include "tests/server/test_support.hpp"

namespace quarrimo::servertest {
namespace {

using namespace std::chrono_literals;

TEST(TrustedProxies, TheClientIsTheRightMostAddressNoTrustedProxyWrote) {
  std::string error;
  auto proxies = server::TrustedProxies::parse({"10.0.0.1", "10.0.0.2", "fd00::1"}, error);
  ASSERT_TRUE(proxies) << error;
  struct Case {
    std::vector<std::string_view> fields;
    const char* client;  // nullptr: none
  };
  const Case cases[] = {
      {{"203.0.113.7"}, "203.0.113.7"},
      {{"198.51.100.1, 203.0.113.7"}, "203.0.113.7"},        // a client's own entry on the left is not believed
      {{"203.0.113.7, 10.0.0.2"}, "203.0.113.7"},            // through two proxies of ours
      {{"203.0.113.7,10.0.0.2 , 10.0.0.1"}, "203.0.113.7"},  // spacing as it comes
      {{"198.51.100.1", "203.0.113.7"}, "203.0.113.7"},      // one field a hop, the last the nearest
      {{"203.0.113.7", "10.0.0.1"}, "203.0.113.7"},
      {{"2001:db8::5"}, "2001:db8::5"},
      {{"::ffff:203.0.113.7"}, "203.0.113.7"},
      {{"203.0.113.7, ::ffff:10.0.0.1"}, "203.0.113.7"},  // a proxy written IPv4-mapped is still ours
      {{"203.0.113.7, fd00::1"}, "203.0.113.7"},
      {{"198.51.100.1, unknown"}, nullptr},  // unreadable: nothing left of it is believed
      {{"198.51.100.1, 203.0.113.7:4711"}, nullptr},
      {{"10.0.0.1, 10.0.0.2"}, nullptr},  // only proxies
      {{}, nullptr},
      {{""}, nullptr},
  };
  for (const auto& c : cases) {
    auto got = proxies->forwardedClient(c.fields);
    std::string shown;
    for (auto f : c.fields) shown += "[" + std::string(f) + "]";
    if (!c.client) {
      EXPECT_FALSE(got) << shown << " gave " << got->to_string();
      continue;
    }
    ASSERT_TRUE(got) << shown;
    EXPECT_EQ(got->to_string(), c.client) << shown;
  }
}

TEST(TrustedProxies, TheSettingTakesAddressesOnly) {
  struct Case {
    json value;
    bool ok;
  };
  const Case cases[] = {
      {json::array(), true},         {json{"127.0.0.1", "::1"}, true}, {json("127.0.0.1"), false},
      {json{"127.0.0.1", 5}, false}, {json{"haproxy.local"}, false},   {json{"10.0.0.0/8"}, false},
  };
  for (const auto& c : cases) {
    json config = testConfig();
    config["trusted_proxies"] = c.value;
    std::string error;
    EXPECT_EQ(server::Config::fromJson(config, error).has_value(), c.ok) << c.value << ": " << error;
  }
  std::string error;
  auto config = server::Config::fromJson(testConfig(), error);
  ASSERT_TRUE(config);
  EXPECT_TRUE(config->trustedProxies.empty());  // nobody is believed unless listed
  EXPECT_TRUE(config->setTrustedProxies("127.0.0.1,::1", error)) << error;
  EXPECT_TRUE(config->trustedProxies.contains(boost::asio::ip::make_address("::1")));
  EXPECT_FALSE(config->setTrustedProxies("127.0.0.1,nope", error));
}

std::string forwardedFor(const std::string& addresses) { return "X-Forwarded-For: " + addresses + "\r\n"; }

// "getname" counts by caller: one a caller here, so a second from the same caller is refused.
TEST(TrustedProxies, ACallersLimitCountsTheForwardedClientOnlyFromAListedProxy) {
  json config = testConfig();
  config["rate_limits"]["guest_name"] = {{"max", 1}, {"per_s", 600}};
  config["trusted_proxies"] = {"127.0.0.1"};
  InProcessServer server(config);
  struct Case {
    const char* what;
    const char* from;
    std::string headers;
    int status;
  };
  const Case cases[] = {
      {"a client through the proxy", "127.0.0.1", forwardedFor("10.1.0.1"), 200},
      {"another client through it is counted apart", "127.0.0.1", forwardedFor("10.1.0.2"), 200},
      {"the first again", "127.0.0.1", forwardedFor("10.1.0.1"), 429},
      {"the first naming somebody else on the left", "127.0.0.1", forwardedFor("10.7.7.7, 10.1.0.2"), 429},
      {"a field a hop: the last is the nearest", "127.0.0.1", forwardedFor("10.8.8.8") + forwardedFor("10.1.0.1"), 429},
      {"the proxy's own request", "127.0.0.1", "", 200},
      {"a header it cannot read counts as the proxy", "127.0.0.1", forwardedFor("somebody"), 429},
      {"a caller not listed", "127.0.0.2", forwardedFor("10.1.0.3"), 200},
      {"its forged header changes nothing", "127.0.0.2", forwardedFor("10.1.0.4"), 429},
      {"nor does it name the proxy's clients", "127.0.0.2", forwardedFor("10.1.0.5, 127.0.0.1"), 429},
  };
  for (const auto& c : cases) {
    auto r = requestFrom(server.port(), c.from, "GET", "/dezedoviror/getname", "", c.headers);
    EXPECT_EQ(r.status(), c.status) << c.what << ": " << r.body;
  }
}

TEST(TrustedProxies, WithNoneListedTheHeaderIsNeverBelieved) {
  json config = testConfig();
  config["rate_limits"]["guest_name"] = {{"max", 1}, {"per_s", 600}};
  InProcessServer server(config);
  EXPECT_EQ(
      requestFrom(server.port(), "127.0.0.1", "GET", "/dezedoviror/getname", "", forwardedFor("10.1.0.1")).status(),
      200);
  auto again = requestFrom(server.port(), "127.0.0.1", "GET", "/dezedoviror/getname", "", forwardedFor("10.1.0.2"));
  EXPECT_EQ(again.status(), 429) << again.body;
}

// The proxy holds the connections of all its clients: the cap of one caller's connections is
// not its to keep (the overall cap is).
TEST(TrustedProxies, AListedProxysConnectionsAreNotCappedAsOneCallers) {
  json config = testConfig();
  config["max_connections_per_address"] = 2;
  config["trusted_proxies"] = {"127.0.0.1"};
  InProcessServer server(config);
  // Connections held open together; how many are answered.
  auto served = [&](const char* from) {
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 4; ++i) held.push_back(std::make_unique<RawConnection>(server.port(), from));
    for (auto& c : held) c->send("GET /dezedoviror/game HTTP/1.1\r\nHost: x\r\n\r\n");
    int answered = 0;
    for (auto& c : held) {
      std::string got;
      auto until = std::chrono::steady_clock::now() + 10s;
      // A whole reply (its body ends the JSON record), or the server closed the connection.
      while (got.find("}") == std::string::npos && !c->closedByServer() && std::chrono::steady_clock::now() < until)
        got += c->receive(50ms);
      if (RawConnection::statusOf(got) == 200) ++answered;
    }
    return answered;
  };
  EXPECT_EQ(served("127.0.0.1"), 4);
  EXPECT_EQ(served("127.0.0.2"), 2);
}

}  // namespace
}  // namespace quarrimo::servertest
