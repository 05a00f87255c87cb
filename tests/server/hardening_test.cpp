// Attacks on the social service from outside: what a stranger can do with requests alone.
#include "server/http/fields.hpp"
#include "tests/server/raw_http.hpp"
#include "tests/server/test_support.hpp"

#include <set>

namespace quarrimo::servertest {
namespace {

// JSON nested a million deep parses, but anything that recursed into it would overflow the
// stack: every route that reads a body refuses it, without a session too.
TEST(Hardening, DeeplyNestedJsonIsRefusedEverywhere) {
  json config = testConfig();
  config["max_body_bytes"] = 4 << 20;
  InProcessServer server(config);
  const auto port = server.port();
  Account a = makeAccount(port, "sunny otter", "pw");
  const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
  const std::string inData = "{\"data\":{\"password\":\"x\",\"avatar_name\":\"y\",\"extra\":" + deep + "}}";
  struct Case {
    const char* what;
    std::string target, body;
  } cases[] = {
      {"login", "/dezedoviror/login", inData},
      {"register", "/dezedoviror/register", inData},
      {"install tracking", "/dezedoviror/trackinstall/?sign=0", "{\"device_id\":\"d\",\"x\":" + deep + "}"},
      {"news", "/dezedoviror/news/post" + a.auth(), inData},
  };
  for (const auto& c : cases) {
    json r = httpRequest(port, http::verb::post, c.target, c.body);
    EXPECT_EQ(r.value("status", 0), 400) << c.what << ": " << r;
  }
  EXPECT_EQ(get(port, "/dezedoviror/game").value("status", 0), 200);
}

json loginData(const std::string& name, const std::string& password, const std::string& device = "") {
  json d{{"avatar_name", name}, {"password", password}};
  if (!device.empty()) d["device_id"] = device;
  return json{{"data", d}};
}

RawReply loginFrom(std::uint16_t port, const char* from, const std::string& name, const std::string& password,
                   const std::string& device = "") {
  return requestFrom(port, from, "POST", "/dezedoviror/login", loginData(name, password, device).dump());
}

// Just after the clock's next second begins. The login counters count whole seconds: a wait of
// 1 s set near a second's end would be over a moment later, so the guesses that check it are
// sent early in one second.
void atTheStartOfASecond() {
  using namespace std::chrono;
  std::this_thread::sleep_until(floor<seconds>(system_clock::now()) + seconds(1) + milliseconds(20));
}

// Guesses sent all at once are counted before any hash is checked: no more than the free ones
// are ever verified, however many arrive together.
TEST(Hardening, ParallelGuessesAreCountedBeforeTheHash) {
  json config = testConfig();
  config["password_hash"] = "interactive";  // slow enough that the guesses overlap
  InProcessServer server(config);
  const auto port = server.port();
  const std::string name = freshName(port);
  makeAccount(port, name, "right-one");
  auto start = std::chrono::steady_clock::now();
  std::vector<std::future<int>> guesses;
  for (int i = 0; i < 40; ++i)
    guesses.push_back(std::async(std::launch::async, [&, i] {
      return post(port, "/dezedoviror/login", loginData(name, "wrong" + std::to_string(i))).value("status", 0);
    }));
  int verified = 0, refused = 0;
  for (auto& g : guesses) {
    int status = g.get();
    if (status == 401) ++verified;
    if (status == 429) ++refused;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // login_max_failures (3), and one more for each delay (1 s, 2 s, 4 s, ...) that ran out while
  // the 40 were answered; without the count before the hash all 40 are checked.
  int delaysRunOut = 0;
  while ((1 << (delaysRunOut + 1)) - 1 <= seconds) ++delaysRunOut;
  EXPECT_GE(verified, 3);
  EXPECT_LE(verified, 4 + delaysRunOut) << seconds << " s";
  EXPECT_EQ(verified + refused, 40);
  // The child is slowed down, never locked out.
  RawReply wait = loginFrom(port, "127.0.0.1", name, "right-one");
  if (wait.status() == 429) std::this_thread::sleep_for(std::chrono::seconds(std::stoi(wait.retryAfter)));
  EXPECT_EQ(loginFrom(port, "127.0.0.1", name, "right-one").status(), 200);
}

// A stranger's guesses slow the stranger down, not the child; a caller who keeps guessing waits
// longer each time; an account guessed at from everywhere is closed to callers it has not seen
// sign in, and one caller cannot try a password on account after account.
TEST(Hardening, GuessesAreThrottledByAccountAndCaller) {
  json config = testConfig();
  config["login_account_max_failures"] = 11;
  config["login_caller_max_failures"] = 10;
  InProcessServer server(config);
  const auto port = server.port();
  const std::string name = freshName(port);
  makeAccount(port, name, "right-one");  // from 127.0.0.1, which is now known to the account

  std::vector<int> stranger;
  atTheStartOfASecond();
  for (int i = 0; i < 10; ++i) stranger.push_back(loginFrom(port, "127.0.0.2", name, "guess").status());
  EXPECT_EQ(stranger, (std::vector<int>{401, 401, 401, 429, 429, 429, 429, 429, 429, 429}));
  EXPECT_EQ(loginFrom(port, "127.0.0.1", name, "right-one").status(), 200);

  // The child's own mistakes: a delay that doubles, never a lock.
  atTheStartOfASecond();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(loginFrom(port, "127.0.0.1", name, "oops", "tablet").status(), 401);
  RawReply wait = loginFrom(port, "127.0.0.1", name, "right-one", "tablet");
  EXPECT_EQ(wait.status(), 429);
  EXPECT_EQ(wait.retryAfter, "1");
  EXPECT_EQ(wait.body.value("retry_after", 0), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // the wait of 1 s is over
  atTheStartOfASecond();
  EXPECT_EQ(loginFrom(port, "127.0.0.1", name, "oops", "tablet").status(), 401);
  EXPECT_EQ(loginFrom(port, "127.0.0.1", name, "right-one", "tablet").retryAfter, "2");

  // Guesses from many callers: 3 from the stranger and 4 from the tablet so far; four more
  // reach the cap of 11.
  for (const char* from : {"127.0.0.3", "127.0.0.4"})
    for (int i = 0; i < 2; ++i) EXPECT_EQ(loginFrom(port, from, name, "guess").status(), 401) << from;
  EXPECT_EQ(loginFrom(port, "127.0.0.5", name, "right-one").status(), 429);
  EXPECT_EQ(loginFrom(port, "127.0.0.1", name, "right-one").status(), 200);

  // Spraying: one caller, a few guesses on each of many accounts.
  std::vector<std::string> names;
  for (int i = 0; i < 8; ++i) {
    names.push_back(freshName(port));
    makeAccount(port, names.back(), "pw" + std::to_string(i));
  }
  int verified = 0;
  for (const auto& n : names)
    for (int i = 0; i < 4; ++i)
      if (loginFrom(port, "127.0.0.6", n, "summer2024").status() == 401) ++verified;
  EXPECT_EQ(verified, 10);
}

// A login for a name nobody has costs a hash check too, so the time of the answer does not say
// which names exist.
TEST(Hardening, UnknownNamesTakeAsLongAsKnownOnes) {
  json config = testConfig();
  config["password_hash"] = "interactive";
  InProcessServer server(config);
  const auto port = server.port();
  const std::string name = freshName(port);
  makeAccount(port, name, "right-one");
  auto timeOf = [&](const std::string& who, const std::string& device) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(post(port, "/dezedoviror/login", loginData(who, "wrong", device)).value("status", 0), 401);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  // The quickest of several: a busy machine only ever adds time, so the quickest answers are
  // the nearest to what each costs.
  double known = 1e9, unknown = 1e9;
  for (int i = 0; i < 5; ++i) {
    known = std::min(known, timeOf(name, "d" + std::to_string(i)));
    unknown = std::min(unknown, timeOf("nobody " + std::to_string(i), ""));
  }
  // Without the stand-in hash the unknown name is answered a hundred times sooner.
  EXPECT_GT(unknown, known / 3) << "known " << known << " ms, unknown " << unknown << " ms";
}

TEST(Hardening, APasswordChangeEndsEveryOtherSession) {
  InProcessServer server;
  const auto port = server.port();
  const std::string name = freshName(port);
  Account phone = makeAccount(port, name, "old-pw");
  json second = post(port, "/dezedoviror/login", loginData(name, "old-pw"));
  Account tablet{phone.uid, second.value("sid", "")};
  auto alive = [&](const Account& a) {
    return get(port, "/dezedoviror/user/view_id/" + std::to_string(a.uid) + a.auth()).value("status", 0) == 200;
  };
  ASSERT_TRUE(alive(phone));
  ASSERT_TRUE(alive(tablet));
  // A change of the profile alone keeps them all.
  EXPECT_EQ(
      post(port, "/dezedoviror/user/modify" + phone.auth(), {{"data", {{"old_password", "old-pw"}, {"avatar_id", 5}}}})
          .value("status", 0),
      200);
  EXPECT_TRUE(alive(tablet));
  EXPECT_EQ(post(port, "/dezedoviror/user/modify" + phone.auth(),
                 {{"data", {{"old_password", "old-pw"}, {"password", "new-pw"}}}})
                .value("status", 0),
            200);
  EXPECT_TRUE(alive(phone));
  EXPECT_FALSE(alive(tablet));
}

// Every write has a limit per account or per caller, answered 429 with Retry-After.
TEST(Hardening, WritesAreRateLimited) {
  json config = testConfig();
  config.erase("rate_limits");  // the shipped limits, but a few made small to be reached quickly
  config["rate_limits"] = {{"friend_request", {{"max", 3}}},
                           {"register", {{"max", 4}}},
                           {"guest_name", {{"max", 30}}},
                           {"install", {{"max", 2}}}};
  InProcessServer server(config);
  const auto port = server.port();
  Account a = makeAccount(port, freshName(port), "pw");  // one registration of four
  std::vector<Account> others;
  for (int i = 0; i < 3; ++i) others.push_back(makeAccount(port, freshName(port), "pw"));

  struct Case {
    const char* what;
    int allowed;
    std::function<RawReply(int)> send;
  };
  auto signedPost = [&](const std::string& path, json data) {
    return requestFrom(port, "127.0.0.1", "POST", path + a.auth(), json{{"data", data}}.dump());
  };
  const Case cases[] = {
      {"news posts (shipped: 10 a minute)", 10,
       [&](int) {
         return signedPost("/dezedoviror/news/post", {{"message", "hello"}});
       }},
      {"friend requests", 3,
       [&](int i) {
         return signedPost("/dezedoviror/friend/add", {{"friend_id", others[i % 3].uid + (i >= 3 ? 1000 : 0)}});
       }},
      {"registrations, by caller", 0,
       [&](int) {
         json d{{"avatar_name", freshName(port)}, {"avatar_id", 1}, {"background_id", 1}, {"password", "p"}};
         return requestFrom(port, "127.0.0.1", "POST", "/dezedoviror/register", json{{"data", d}}.dump());
       }},
      {"install events, by caller", 2,
       [&](int) {
         return requestFrom(port, "127.0.0.1", "POST", "/dezedoviror/trackinstall/?sign=0", "{\"device_id\":\"d\"}");
       }},
  };
  for (const auto& c : cases) {
    for (int i = 0; i < c.allowed; ++i) EXPECT_NE(c.send(i).status(), 429) << c.what << " #" << i;
    RawReply over = c.send(c.allowed);
    EXPECT_EQ(over.status(), 429) << c.what << ": " << over.body;
    EXPECT_FALSE(over.retryAfter.empty()) << c.what;
    EXPECT_GT(over.body.value("retry_after", 0), 0) << c.what;
  }
  // Another caller is not held back by the first one's registrations.
  std::string name = requestFrom(port, "127.0.0.2", "GET", "/dezedoviror/getname").body.value("name", "");
  json d{{"avatar_name", name}, {"avatar_id", 1}, {"background_id", 1}, {"password", "p"}};
  EXPECT_EQ(requestFrom(port, "127.0.0.2", "POST", "/dezedoviror/register", json{{"data", d}}.dump()).status(), 200);
}

// Texts other children see hold no invisible characters that turn a line around or hide
// something in it.
TEST(Hardening, ShownTextsHoldNoInvisibleCharacters) {
  InProcessServer server;
  const auto port = server.port();
  Account a = makeAccount(port, freshName(port), "pw");
  for (const char* bad : {"2015-04-01\xE2\x80\xAE",
                          "\xE2\x80\x8B"
                          "2015-04-01",
                          "2015\xC2\xAD-04-01"}) {
    json d{{"old_password", "pw"}, {"birthdate", bad}};
    EXPECT_EQ(post(port, "/dezedoviror/user/modify" + a.auth(), {{"data", d}}).value("status", 0), 400) << bad;
  }
  json fine{{"old_password", "pw"}, {"birthdate", "2015-04-01"}};
  EXPECT_EQ(post(port, "/dezedoviror/user/modify" + a.auth(), {{"data", fine}}).value("status", 0), 200);
}

// Shown texts are kept composed (NFC): a text typed with combining accents is the same text as
// the one typed with accented letters, and a length limit holds for what is kept.
TEST(Hardening, ShownTextsAreComposed) {
  struct Case {
    const char* given;
    const char* kept;  // nullptr: refused
    std::size_t maxBytes = 64;
  } cases[] = {
      {"jose\xCC\x81@example.org", "jos\xC3\xA9@example.org"},  // e + U+0301 -> U+00E9
      {"jos\xC3\xA9@example.org", "jos\xC3\xA9@example.org"},   // already composed
      {"A\xCC\x8A", "\xC3\x85"},                                // A + ring -> U+00C5
      {"\xE2\x84\xAB", "\xC3\x85"},                             // U+212B ANGSTROM SIGN
      {"\xE1\x84\x80\xE1\x85\xA1", "\xEA\xB0\x80"},             // Hangul jamo -> U+AC00
      {"o\xCC\x88\xCC\xA3", "\xE1\xBB\x8D\xCC\x88"},            // marks put in order, then composed
      {"plain text", "plain text"},
      {"\xE0\xA5\x98", nullptr, 3},  // U+0958 grows to 6 bytes
  };
  for (const auto& c : cases) {
    json data{{"t", c.given}};
    server::Fields f(data);
    if (!c.kept) {
      EXPECT_THROW(f.displayText("t", c.maxBytes), server::BadField) << c.given;
      continue;
    }
    EXPECT_EQ(f.displayText("t", c.maxBytes).value_or("?"), c.kept) << c.given;
  }

  // What the service keeps and shows is the composed text.
  InProcessServer server;
  const auto port = server.port();
  Account a = makeAccount(port, freshName(port), "pw");
  json d{{"old_password", "pw"}, {"email", "jose\xCC\x81@example.org"}};
  json changed = post(port, "/dezedoviror/user/modify" + a.auth(), {{"data", d}});
  ASSERT_EQ(changed.value("status", 0), 200) << changed.dump();
  json login = post(port, "/dezedoviror/login", {{"data", {{"user_id", a.uid}, {"password", "pw"}}}});
  EXPECT_EQ(login["data"].value("email", ""), "jos\xC3\xA9@example.org") << login.dump();
}

// An account keeps its ten newest sessions; signing in an eleventh time ends the oldest.
TEST(Hardening, SessionsPerAccountAreCapped) {
  InProcessServer server;
  const auto port = server.port();
  const std::string name = freshName(port);
  std::vector<Account> sessions{makeAccount(port, name, "pw")};
  for (int i = 0; i < 11; ++i) {
    json r = post(port, "/dezedoviror/login", loginData(name, "pw"));
    sessions.push_back(Account{sessions[0].uid, r.value("sid", "")});
  }
  std::vector<bool> alive;
  for (const auto& s : sessions)
    alive.push_back(get(port, "/dezedoviror/user/view_id/" + std::to_string(s.uid) + s.auth()).value("status", 0) ==
                    200);
  std::vector<bool> want(12, true);
  want[0] = want[1] = false;
  EXPECT_EQ(alive, want);
}

// A generated name is held for the caller it went to: two children asking at once are never
// offered the same one, and only the first may take it.
TEST(Hardening, AGeneratedNameIsHeldForItsCaller) {
  InProcessServer server;
  const auto port = server.port();
  std::set<std::string> seen;
  std::string first;
  for (int i = 0; i < 40; ++i) {
    for (const char* from : {"127.0.0.1", "127.0.0.2"}) {
      std::string n = requestFrom(port, from, "GET", "/dezedoviror/getguestname").body.value("name", "");
      EXPECT_TRUE(seen.insert(n).second) << n << " offered twice";
      if (first.empty()) first = n;
    }
  }
  json d{{"avatar_name", first}, {"avatar_id", 1}, {"background_id", 1}, {"password", "p"}};
  EXPECT_EQ(requestFrom(port, "127.0.0.2", "POST", "/dezedoviror/register", json{{"data", d}}.dump()).status(), 409);
  EXPECT_EQ(requestFrom(port, "127.0.0.1", "POST", "/dezedoviror/register", json{{"data", d}}.dump()).status(), 200);
}

}  // namespace
}  // namespace quarrimo::servertest
