// The counters every limit, the login throttle and the held names keep, on both stores: this
// process's memory and Redis (shared by every process, answered through the event loop).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "server/limits/counter_store.hpp"
#include "server/limits/redis_counter_store.hpp"
#include "server/redis/redis_client.hpp"
#include "tests/server/raw_http.hpp"
#include "tests/server/services.hpp"
#include "tests/server/test_support.hpp"

namespace quarrimo::servertest {
namespace {

using server::CounterStore;
using Step = CounterStore::Step;
using Answer = CounterStore::Answer;
using namespace std::chrono_literals;

std::int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Pids repeat within a run of the suite, and an earlier process's keys may still be in Redis.
std::string freshPrefix() {
  static int n = 0;
  return "counters-test:" + processTag() + ":" + std::to_string(n++) + ":";
}

// A store and the event loop that carries its replies; questions are asked and waited for.
struct Counters {
  asio::io_context io;
  std::unique_ptr<CounterStore> store;

  explicit Counters(const std::string& kind, const std::string& url = {}, std::string prefix = freshPrefix(),
                    std::chrono::milliseconds timeout = 1000ms) {
    if (kind == "memory") {
      store = std::make_unique<server::MemoryCounterStore>();
      return;
    }
    auto [host, port] = redisHostAndPort(url.empty() ? TestServices::instance().redisUrl() : url);
    store = std::make_unique<server::RedisCounterStore>(io, host, port, std::move(prefix), timeout);
  }

  // Runs the loop until `ready` or a few seconds have passed.
  template <typename Ready>
  void pump(Ready ready, std::chrono::milliseconds most = 5000ms) {
    auto until = std::chrono::steady_clock::now() + most;
    while (!ready() && std::chrono::steady_clock::now() < until) {
      io.restart();
      io.run_for(5ms);
    }
  }
  void pumpFor(std::chrono::milliseconds d) {
    pump([] { return false; }, d);
  }

  Answer ask(std::vector<Step> steps, std::int64_t now) {
    std::optional<Answer> got;
    store->run(std::move(steps), now, [&](const Answer& a) { got = a; });
    pump([&] { return got.has_value(); });
    EXPECT_TRUE(got) << "no answer";
    return got.value_or(Answer{});
  }
  std::vector<bool> live(std::vector<std::string> keys, std::int64_t now) {
    std::optional<std::vector<bool>> got;
    store->live(std::move(keys), now, [&](std::vector<bool> v) { got = std::move(v); });
    pump([&] { return got.has_value(); });
    EXPECT_TRUE(got) << "no answer";
    return got.value_or(std::vector<bool>{});
  }
};

// A count as a case expects it: its value and the seconds until it runs out (0: no counter).
struct Expected {
  std::int64_t value;
  std::int64_t left;
};
struct Question {
  std::vector<Step> steps;
  std::vector<Expected> counts;
  std::optional<std::size_t> stoppedAt = std::nullopt;
};
struct Case {
  const char* what;
  std::vector<Question> questions;
};

const Case kCases[] = {
    {"later adds, down as well as up, keep the window the first one started",
     {{{Step::add("k", 1, 60)}, {{1, 60}}},
      {{Step::add("k", 4, 600), Step::add("k", -2, 600), Step::peek("k"), Step::peek("other")},
       {{5, 60}, {3, 60}, {3, 60}, {0, 0}}}}},
    {"an erased counter starts again with a window of its own",
     {{{Step::add("k", 3, 60), Step::erase("k"), Step::peek("k"), Step::add("k", 1, 30)},
       {{3, 60}, {0, 0}, {0, 0}, {1, 30}}}}},
    {"a count taken back touches only a counter above 0, and never starts one",
     {{{Step::addLive("k", -1, 60), Step::peek("k")}, {{0, 0}, {0, 0}}},
      {{Step::add("k", 1, 60), Step::addLive("k", -1, 60), Step::addLive("k", -1, 60)}, {{1, 60}, {0, 60}, {0, 60}}}}},
    {"a stop at its limit ends the question, below it the question goes on",
     {{{Step::add("k", 2, 60), Step::stopAtLeast("k", 2), Step::add("after", 1, 60)}, {{2, 60}, {2, 60}}, 1},
      {{Step::peek("after"), Step::stopAtLeast("k", 3), Step::add("after", 1, 60)}, {{0, 0}, {2, 60}, {1, 60}}}}},
    {"a stop is lifted while the counter it names beside is above 0",
     {{{Step::add("k", 5, 60), Step::stopAtLeast("k", 5, "pass")}, {{5, 60}, {5, 60}}, 1},
      {{Step::add("pass", 1, 60), Step::stopAtLeast("k", 5, "pass")}, {{1, 60}, {5, 60}}}}},
    {"a delay starts at a count of `free`, doubles with each count after, up to the longest",
     {{{Step::add("f", 1, 100), Step::addDelay("w", 0, 2, 5)}, {{1, 100}, {0, 0}}},
      {{Step::add("f", 1, 100), Step::addDelay("w", 0, 2, 5), Step::erase("w")}, {{2, 100}, {1, 1}, {0, 0}}},
      {{Step::add("f", 1, 100), Step::addDelay("w", 0, 2, 5), Step::erase("w")}, {{3, 100}, {1, 2}, {0, 0}}},
      {{Step::add("f", 1, 100), Step::addDelay("w", 0, 2, 5), Step::erase("w")}, {{4, 100}, {1, 4}, {0, 0}}},
      {{Step::add("f", 1, 100), Step::addDelay("w", 0, 2, 5)}, {{5, 100}, {1, 5}}},
      // A delay still running keeps its window.
      {{Step::add("f", 1, 100), Step::addDelay("w", 0, 2, 5)}, {{6, 100}, {2, 5}}}}},
};

class BothCounterStores : public ::testing::TestWithParam<std::string> {};

TEST_P(BothCounterStores, QuestionsAreAnsweredAsOne) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Counters counters(GetParam());
    const auto now = unixNow();
    for (std::size_t q = 0; q < c.questions.size(); ++q) {
      SCOPED_TRACE("question " + std::to_string(q));
      const auto& question = c.questions[q];
      Answer a = counters.ask(question.steps, now);
      EXPECT_FALSE(a.onlyHere);
      EXPECT_EQ(a.stoppedAt, question.stoppedAt);
      ASSERT_EQ(a.counts.size(), question.counts.size());
      for (std::size_t i = 0; i < a.counts.size(); ++i) {
        EXPECT_EQ(a.counts[i].value, question.counts[i].value) << "step " << i;
        if (question.counts[i].left == 0)
          EXPECT_EQ(a.counts[i].expiresAt, 0) << "step " << i;
        else
          EXPECT_NEAR(static_cast<double>(a.counts[i].expiresAt - now), static_cast<double>(question.counts[i].left),
                      1.0)
              << "step " << i;
      }
    }
  }
}

TEST_P(BothCounterStores, ManyKeysAreAskedAboutAtOnceAndCountersRunOut) {
  Counters counters(GetParam());
  auto now = unixNow();
  counters.ask({Step::add("k", 1, 60), Step::add("zero", 1, 60), Step::add("zero", -1, 60), Step::add("short", 2, 1)},
               now);
  // Only counters above 0 are live.
  EXPECT_EQ(counters.live({"k", "missing", "zero", "k", "short"}, now),
            (std::vector<bool>{true, false, false, true, true}));
  EXPECT_TRUE(counters.live({}, now).empty());
  std::this_thread::sleep_for(1100ms);
  // The memory store goes by the time it is told, Redis by its own clock: both say it is over.
  now += 2;
  EXPECT_EQ(counters.live({"short", "k"}, now), (std::vector<bool>{false, true}));
  Answer a = counters.ask({Step::peek("short"), Step::add("short", 1, 1)}, now);
  EXPECT_EQ(a.counts.at(0).value, 0);
  EXPECT_EQ(a.counts.at(1).value, 1);
}

INSTANTIATE_TEST_SUITE_P(Stores, BothCounterStores, ::testing::Values("memory", "redis"));

TEST(RedisCounters, EveryStoreOnOneRedisCountsTheSameCounters) {
  auto prefix = freshPrefix();
  Counters a("redis", {}, prefix), b("redis", {}, prefix);
  const auto now = unixNow();
  a.ask({Step::add("guesses", 3, 60)}, now);
  Answer seen = b.ask({Step::stopAtLeast("guesses", 3), Step::add("guesses", 1, 60)}, now);
  EXPECT_EQ(seen.stoppedAt, std::optional<std::size_t>(0));
  EXPECT_EQ(seen.counts.at(0).value, 3);
}

TEST(RedisCounters, WithRedisOutOfReachTheProcessCountsOnItsOwnAndSaysSo) {
  // Nothing listens on port 1.
  Counters counters("redis", "redis://127.0.0.1:1", freshPrefix(), 100ms);
  const auto now = unixNow();
  Answer first = counters.ask({Step::add("k", 1, 60)}, now);
  EXPECT_TRUE(first.onlyHere);
  EXPECT_EQ(first.counts.at(0).value, 1);
  // Known to be out of reach now: answered at once, before the question returns.
  std::optional<Answer> second;
  counters.store->run({Step::add("k", 1, 60), Step::stopAtLeast("k", 2)}, now, [&](const Answer& a) { second = a; });
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->onlyHere);
  EXPECT_EQ(second->counts.at(0).value, 2);
  EXPECT_EQ(second->stoppedAt, std::optional<std::size_t>(1));
  EXPECT_EQ(counters.live({"k", "other"}, now), (std::vector<bool>{true, false}));
}

// A Redis of the test's own, so that pausing it holds up no other test.
class PausedRedis : public ::testing::Test {
 protected:
  PrivateService redis{"redis"};
  Counters counters{"redis", redis.url(), freshPrefix(), 200ms};
  std::unique_ptr<server::RedisClient> admin;

  void SetUp() override {
    auto [host, port] = redisHostAndPort(redis.url());
    admin = std::make_unique<server::RedisClient>(counters.io, host, port);
    counters.pump([&] { return admin->connected(); });
    ASSERT_TRUE(admin->connected());
  }
  void command(std::vector<std::string> args) {
    bool done = false;
    admin->command(args, [&](const server::RedisValue& v) {
      EXPECT_FALSE(v.failed()) << v.text;
      done = true;
    });
    counters.pump([&] { return done; });
  }
};

TEST_F(PausedRedis, ASlowRedisIsAnsweredHereInTimeAndItsLateReplyDropped) {
  const auto now = unixNow();
  EXPECT_FALSE(counters.ask({Step::add("k", 1, 60)}, now).onlyHere);
  command({"CLIENT", "PAUSE", "800", "ALL"});
  int answers = 0;
  std::optional<Answer> slow;
  counters.store->run({Step::add("k", 1, 60)}, now, [&](const Answer& a) {
    ++answers;
    slow = a;
  });
  counters.pump([&] { return slow.has_value(); });
  ASSERT_TRUE(slow);
  EXPECT_TRUE(slow->onlyHere);
  EXPECT_EQ(slow->counts.at(0).value, 1);  // this process had not counted "k" before
  // The pause ends and Redis replies: the question was answered already.
  counters.pumpFor(1000ms);
  EXPECT_EQ(answers, 1);
  // Redis did count it, and answers again.
  Answer after = counters.ask({Step::peek("k")}, now);
  EXPECT_FALSE(after.onlyHere);
  EXPECT_EQ(after.counts.at(0).value, 2);
}

TEST_F(PausedRedis, AStoreGoneBeforeItsRepliesNeverAnswers) {
  command({"CLIENT", "PAUSE", "300", "ALL"});
  bool answered = false;
  counters.store->run({Step::add("k", 1, 60)}, unixNow(), [&](const Answer&) { answered = true; });
  counters.store->live({"k"}, unixNow(), [&](std::vector<bool>) { answered = true; });
  counters.store.reset();
  counters.pumpFor(600ms);
  EXPECT_FALSE(answered);
}

TEST_F(PausedRedis, FlushedFunctionsAreLoadedAgain) {
  const auto now = unixNow();
  EXPECT_FALSE(counters.ask({Step::add("k", 1, 60)}, now).onlyHere);
  command({"FUNCTION", "FLUSH"});
  Answer a = counters.ask({Step::add("k", 1, 60)}, now);
  EXPECT_FALSE(a.onlyHere);
  EXPECT_EQ(a.counts.at(0).value, 2);
}

// A whole server on a Redis of its own: its password checks while Redis is slow or gone.
class ServerOnPausedRedis : public ::testing::Test {
 protected:
  std::unique_ptr<PrivateService> redis = std::make_unique<PrivateService>("redis");
  std::unique_ptr<InProcessServer> server;

  void SetUp() override {
    json config = testConfig();
    config["redis_counter_timeout_ms"] = 300;
    config["redis_prefix"] = freshPrefix();
    server = std::make_unique<InProcessServer>(config, std::filesystem::path{}, redis->url());
  }
  void redisCli(const std::string& args) { ASSERT_EQ(runRedisCli(redis->url(), args), 0) << args; }
  static bool redisAnswers(const std::string& url) { return runRedisCli(url, "ping", true) == 0; }
  static std::string loginRequest(const std::string& name, const std::string& password) {
    std::string body = json{{"data", {{"avatar_name", name}, {"password", password}}}}.dump();
    return "POST /dezedoviror/login HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: "
           "application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  }
};

TEST_F(ServerOnPausedRedis, ARequestWhoseConnectionClosedBeforeItsCountsCameIsDroppedSafely) {
  const auto port = server->port();
  Account ann = makeAccount(port, "amber otter", "pw-ann");
  // Redis holds its replies for a while, within the timeout, while callers hang up.
  redisCli("CLIENT PAUSE 250 ALL");
  for (int i = 0; i < 5; ++i) {
    RawConnection c(port);
    ASSERT_TRUE(c.connected());
    ASSERT_TRUE(c.send(loginRequest(ann.name, ann.password)));
  }
  // Their logins go on to the end (the last of them forgive the guesses counted meanwhile).
  std::this_thread::sleep_for(1000ms);
  json r = post(port, "/dezedoviror/login", {{"data", {{"avatar_name", ann.name}, {"password", ann.password}}}});
  EXPECT_EQ(r.value("status", 0), 200) << r;
}

TEST_F(ServerOnPausedRedis, WhileALoginWaitsForItsCountsTheServerAnswersOthers) {
  json config = testConfig();
  config["redis_counter_timeout_ms"] = 5000;
  config["redis_prefix"] = freshPrefix();
  InProcessServer patient(config, std::filesystem::path{}, redis->url());
  const auto port = patient.port();
  Account ann = makeAccount(port, "amber otter", "pw-ann");
  redisCli("CLIENT PAUSE 1500 ALL");
  RawConnection login(port);
  ASSERT_TRUE(login.send(loginRequest(ann.name, ann.password)));
  // A route that needs neither Redis nor the store is answered meanwhile...
  EXPECT_EQ(get(port, "/dezedoviror/game").value("status", 0), 200);
  // ...before the login, which goes on once Redis does.
  EXPECT_EQ(login.receive(0ms), "");
  EXPECT_EQ(RawConnection::statusOf(login.receive(3000ms)), 200);
}

TEST_F(ServerOnPausedRedis, APasswordIsNotCheckedWhileTheSharedCountersCannotBeAsked) {
  const auto port = server->port();
  Account ann = makeAccount(port, "amber otter", "pw-ann");
  const json right{{"data", {{"avatar_name", ann.name}, {"password", ann.password}}}};
  struct Case {
    const char* what;
    std::function<void()> before;
  };
  const Case cases[] = {
      {"Redis slower than the timeout", [&] { redisCli("CLIENT PAUSE 1000 ALL"); }},
      {"Redis gone",
       [&] {
         const std::string url = redis->url();
         redis.reset();
         // It stops on its own time once told to.
         for (int i = 0; i < 100 && redisAnswers(url); ++i) std::this_thread::sleep_for(50ms);
         ASSERT_FALSE(redisAnswers(url));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.before();
    json r = post(port, "/dezedoviror/login", right);
    EXPECT_EQ(r.value("status", 0), 503) << r;
    EXPECT_EQ(r.value("err", ""), "server busy");
    // What needs no password goes on, counted in this process.
    EXPECT_EQ(get(port, "/dezedoviror/getname").value("status", 0), 200);
  }
}

}  // namespace
}  // namespace quarrimo::servertest
