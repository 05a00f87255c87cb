// Three gameserver processes on one PostgreSQL and one Redis, each reached on a port of its
// own so that the test chooses which process serves a request: what one of them was told
// holds at the others, and the limits count for all of them together.
#include <future>

#include "tests/cluster/cluster.hpp"

namespace quarrimo::servertest {
namespace {

// A Redis slow to answer on a loaded machine would have each process count on its own (and
// refuse passwords): the tests are about counting together.
json sharedConfig() {
  json c = testConfig();
  c["redis_counter_timeout_ms"] = 15000;
  return c;
}

json login(std::uint16_t port, const Account& a, const std::string& password) {
  return post(port, "/dezedoviror/login", {{"data", {{"avatar_name", a.name}, {"password", password}}}});
}

TEST(AcrossProcesses, AFriendshipMadeThroughOneIsSeenThroughTheOthers) {
  Cluster cluster(3, testConfig());
  Account ann = makeAccount(cluster.port(0), "amber otter", "pw-ann");
  Account ben = makeAccount(cluster.port(1), "busy beaver", "pw-ben");
  ASSERT_EQ(post(cluster.port(0), "/dezedoviror/friend/add" + ann.auth(), {{"data", {{"friend_id", ben.uid}}}})
                .value("status", 0),
            200);
  ASSERT_EQ(post(cluster.port(1), "/dezedoviror/friend/approve" + ben.auth(), {{"data", {{"friend_id", ann.uid}}}})
                .value("status", 0),
            200);
  for (const auto& [who, other] : {std::pair{&ann, &ben}, std::pair{&ben, &ann}}) {
    json list = get(cluster.port(2), "/dezedoviror/friend/list/" + std::to_string(who->uid) + who->auth());
    ASSERT_EQ(list.value("status", 0), 200) << list;
    ASSERT_EQ(list["data"].size(), 1u) << who->name << ": " << list;
    EXPECT_EQ(list["data"][0]["friend_id"], other->uid);
    EXPECT_EQ(list["data"][0]["friend_status"], "APPROVED");
  }
}

TEST(AcrossProcesses, GuessesSpreadOverThemLockTheAccountOnEveryOne) {
  Cluster cluster(3, sharedConfig());  // three wrong guesses, then the tries are delayed
  Account ben = makeAccount(cluster.port(0), "busy beaver", "pw-ben");
  Account cat = makeAccount(cluster.port(0), "calm cat", "pw-cat");
  for (int i = 0; i < cluster.size(); ++i) EXPECT_EQ(login(cluster.port(i), ben, "wrong").value("status", 0), 401);
  for (int i = 0; i < cluster.size(); ++i) {
    json r = login(cluster.port(i), ben, ben.password);
    EXPECT_EQ(r.value("status", 0), 429) << "process " << i << ": " << r;
    EXPECT_GE(r.value("retry_after", 0), 1) << "process " << i << ": " << r;
  }
  // Only that account is held back, not every login of the caller.
  EXPECT_EQ(login(cluster.port(2), cat, cat.password).value("status", 0), 200);
}

// Requests sent at once through all three: a limit counted by each process alone would let
// three times as many through.
TEST(AcrossProcesses, ARateLimitCountsTheRequestsOfEveryProcessSentAtOnce) {
  constexpr int kMax = 6, kEach = 5;
  json config = sharedConfig();
  config["rate_limits"]["guest_name"] = {{"max", kMax}, {"per_s", 600}};
  Cluster cluster(3, config);
  std::vector<std::future<std::vector<int>>> sent;
  for (int i = 0; i < cluster.size(); ++i)
    sent.push_back(std::async(std::launch::async, [port = cluster.port(i)] {
      std::vector<int> statuses;
      for (int n = 0; n < kEach; ++n) statuses.push_back(get(port, "/dezedoviror/getname").value("status", 0));
      return statuses;
    }));
  int accepted = 0, refused = 0;
  for (auto& f : sent)
    for (int status : f.get()) {
      if (status == 200) ++accepted;
      if (status == 429) ++refused;
    }
  EXPECT_EQ(accepted, kMax);
  EXPECT_EQ(refused, cluster.size() * kEach - kMax);
  for (int i = 0; i < cluster.size(); ++i)
    EXPECT_EQ(get(cluster.port(i), "/dezedoviror/getname").value("status", 0), 429) << "process " << i;
}

// With SO_REUSEPORT the kernel hands each new connection to one of the processes on the
// port; once one is killed, the port still answers every new connection.
TEST(AcrossProcesses, OnOneSharedPortEveryProcessTakesConnectionsAndADeadOneIsLeftOut) {
  json config = testConfig();
  config["log_requests"] = true;
  Cluster cluster(3, config, {}, {}, /*sharedPort=*/true);
  for (int i = 1; i < cluster.size(); ++i) ASSERT_EQ(cluster.port(i), cluster.port(0));
  const std::uint16_t port = cluster.port(0);
  auto served = [&] {
    std::vector<int> n;
    for (int i = 0; i < cluster.size(); ++i) n.push_back(linesWith(cluster.log(i), "/pubsub/time/moxel"));
    return n;
  };
  // 60 connections: one process left with none would happen about once in 10^10 runs.
  for (int n = 0; n < 60; ++n) ASSERT_EQ(get(port, "/pubsub/time/moxel").value("status", 0), 200);
  const std::vector<int> before = served();
  for (int i = 0; i < cluster.size(); ++i) EXPECT_GT(before[i], 0) << "process " << i << " took no connection";

  cluster.kill9(1);
  for (int n = 0; n < 30; ++n) ASSERT_EQ(get(port, "/pubsub/time/moxel").value("status", 0), 200) << "request " << n;
  const std::vector<int> after = served();
  EXPECT_EQ(after[1], before[1]);
  EXPECT_EQ(after[0] + after[2], before[0] + before[2] + 30);
}

}  // namespace
}  // namespace quarrimo::servertest
