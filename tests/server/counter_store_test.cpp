// The counters every limit and the login throttle keep, on both stores: this process's memory
// and Redis (shared by every process).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "server/limits/counter_store.hpp"
#include "server/limits/redis_counter_store.hpp"
#include "server/redis/redis_client.hpp"
#include "tests/server/services.hpp"

namespace quarrimo::servertest {
namespace {

using server::CounterStore;

std::int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::unique_ptr<CounterStore> makeStore(const std::string& kind) {
  if (kind == "memory") return std::make_unique<server::MemoryCounterStore>();
  std::string host;
  int port = 0;
  EXPECT_TRUE(server::parseRedisUrl(TestServices::instance().redisUrl(), host, port));
  static int n = 0;
  auto prefix = "counters-test:" + std::to_string(::getpid()) + ":" + std::to_string(n++) + ":";
  auto store = std::make_unique<server::RedisCounterStore>(host, port, prefix);
  EXPECT_TRUE(store->reachable());
  return store;
}

class BothCounterStores : public ::testing::TestWithParam<std::string> {
 protected:
  std::unique_ptr<CounterStore> store = makeStore(GetParam());
  std::int64_t now = unixNow();
};

TEST_P(BothCounterStores, ACounterAddsUpInTheWindowItStartedAndIsGoneWhenErased) {
  EXPECT_EQ(store->peek("k", now).value, 0);
  EXPECT_EQ(store->peek("k", now).expiresAt, 0);
  auto first = store->add("k", 1, 60, now);
  EXPECT_EQ(first.value, 1);
  EXPECT_NEAR(static_cast<double>(first.expiresAt), static_cast<double>(now + 60), 1.0);
  // Later adds, down as well as up, keep the window the first one started.
  EXPECT_EQ(store->add("k", 4, 600, now).value, 5);
  auto down = store->add("k", -2, 600, now);
  EXPECT_EQ(down.value, 3);
  EXPECT_NEAR(static_cast<double>(down.expiresAt), static_cast<double>(now + 60), 1.0);
  EXPECT_EQ(store->peek("k", now).value, 3);
  EXPECT_EQ(store->peek("other", now).value, 0);
  // Asked about many keys at once: only counters above 0 are live.
  store->add("zero", 1, 60, now);
  store->add("zero", -1, 60, now);
  EXPECT_EQ(store->live({"k", "missing", "zero", "k"}, now), (std::vector<bool>{true, false, false, true}));
  EXPECT_TRUE(store->live({}, now).empty());
  store->erase("k");
  EXPECT_EQ(store->peek("k", now).value, 0);
  EXPECT_EQ(store->add("k", 1, 60, now).value, 1);
}

TEST_P(BothCounterStores, ACounterRunsOutWithItsWindow) {
  store->add("short", 2, 1, now);
  store->add("long", 1, 60, now);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  // The memory store goes by the time it is told, Redis by its own clock: both say it is over.
  EXPECT_EQ(store->peek("short", now + 2).value, 0);
  EXPECT_EQ(store->live({"short", "long"}, now + 2), (std::vector<bool>{false, true}));
  EXPECT_EQ(store->add("short", 1, 1, now + 2).value, 1);
}

INSTANTIATE_TEST_SUITE_P(Stores, BothCounterStores, ::testing::Values("memory", "redis"));

TEST(RedisCounters, WithRedisOutOfReachTheProcessCountsOnItsOwn) {
  // Nothing listens on port 1.
  server::RedisCounterStore store("127.0.0.1", 1, "x:", 100);
  EXPECT_FALSE(store.reachable());
  auto now = unixNow();
  store.add("k", 1, 60, now);
  EXPECT_EQ(store.add("k", 1, 60, now).value, 2);
  EXPECT_EQ(store.peek("k", now).value, 2);
}

}  // namespace
}  // namespace quarrimo::servertest
