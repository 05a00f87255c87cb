// Account changes made while a gameserver process dies (kill -9) or PostgreSQL goes through a
// fast shutdown and comes back: whatever a client was told is done is there afterwards,
// through any other process.
#include <atomic>
#include <mutex>
#include <set>

#include "tests/cluster/cluster.hpp"

namespace quarrimo::servertest {
namespace {

json tryPost(std::uint16_t port, const std::string& target, const json& body) {
  try {
    return post(port, target, body);
  } catch (const std::exception& e) {
    return json{{"status", 0}, {"err", e.what()}};
  }
}
json tryGet(std::uint16_t port, const std::string& target) {
  try {
    return get(port, target);
  } catch (const std::exception& e) {
    return json{{"status", 0}, {"err", e.what()}};
  }
}

// Makes account changes one after the other through one process and keeps what was
// acknowledged: new accounts, friend invitations from the anchor account, and changes of the
// anchor's password and avatar (each a new password and a new avatar at once).
class Writer {
 public:
  explicit Writer(std::uint16_t port) {
    anchor_ = makeAccount(port, get(port, "/dezedoviror/getname").value("name", ""), "pw-0");
    password_ = "pw-0";
  }

  // Changes through `port` until `stop` is set; with `untilFailure`, ends at the first change
  // that was not acknowledged.
  void run(std::uint16_t port, const std::atomic<bool>& stop, bool untilFailure) {
    while (!stop) {
      if (step(port)) continue;
      ++failures_;
      if (untilFailure) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  int acks() const { return acks_; }
  int failures() const { return failures_; }

  // Checks through `port` that every acknowledged change is there.
  void verify(std::uint16_t port) {
    std::lock_guard lock(mutex_);
    SCOPED_TRACE("verified through port " + std::to_string(port));
    for (const auto& a : accounts_) {
      json login = tryPost(port, "/dezedoviror/login", {{"data", {{"avatar_name", a.name}, {"password", a.password}}}});
      EXPECT_EQ(login.value("status", 0), 200) << a.name << ": " << login;
    }
    // The anchor's password is the last one acknowledged, or the one sent after it if that
    // landed unanswered; its avatar is the one sent with that password.
    json login =
        tryPost(port, "/dezedoviror/login", {{"data", {{"avatar_name", anchor_.name}, {"password", password_}}}});
    int avatar = avatar_;
    if (login.value("status", 0) != 200 && !pendingPassword_.empty()) {
      login = tryPost(port, "/dezedoviror/login",
                      {{"data", {{"avatar_name", anchor_.name}, {"password", pendingPassword_}}}});
      avatar = pendingAvatar_;
    }
    ASSERT_EQ(login.value("status", 0), 200) << login;
    EXPECT_EQ(login["data"].value("avatar_id", 0), avatar) << login;
    Account anchor = anchor_;
    anchor.sid = login.value("sid", "");
    json list = tryGet(port, "/dezedoviror/friend/list/" + std::to_string(anchor.uid) + anchor.auth());
    ASSERT_EQ(list.value("status", 0), 200) << list;
    std::set<std::int64_t> listed;
    for (const auto& f : list["data"]) listed.insert(f.value("friend_id", std::int64_t{0}));
    for (auto id : invited_) EXPECT_TRUE(listed.count(id)) << "invitation of " << id << " is gone: " << list;
    EXPECT_GT(accounts_.size(), 0u);
    EXPECT_GT(invited_.size(), 0u);
  }

 private:
  // One round of changes; false when one of them was not acknowledged.
  bool step(std::uint16_t port) {
    ++round_;
    json name = tryGet(port, "/dezedoviror/getname");
    if (name.value("status", 0) != 200) return false;
    Account a;
    a.name = name.value("name", "");
    a.password = "pw-new-" + std::to_string(round_);
    json reg = tryPost(port, "/dezedoviror/register",
                       {{"data",
                         {{"avatar_name", a.name},
                          {"avatar_id", 1},
                          {"background_id", 1},
                          {"user_status", "NAMED"},
                          {"password", a.password}}}});
    if (reg.value("status", 0) != 200) return false;
    a.uid = reg.value("user_id", std::int64_t{0});
    acknowledged([&] { accounts_.push_back(a); });

    json add = tryPost(port, "/dezedoviror/friend/add" + anchor_.auth(), {{"data", {{"friend_id", a.uid}}}});
    if (add.value("status", 0) != 200) return false;
    acknowledged([&] { invited_.push_back(a.uid); });

    const std::string next = "pw-" + std::to_string(round_);
    const int avatar = round_ % 10 + 1;
    {
      std::lock_guard lock(mutex_);
      pendingPassword_ = next;
      pendingAvatar_ = avatar;
    }
    json mod = tryPost(port, "/dezedoviror/user/modify" + anchor_.auth(),
                       {{"data", {{"old_password", password_}, {"password", next}, {"avatar_id", avatar}}}});
    if (mod.value("status", 0) == 406) {
      // Only an earlier change that got no answer may have moved the password on.
      std::lock_guard lock(mutex_);
      EXPECT_FALSE(earlierPending_.empty()) << "the acknowledged password " << password_ << " was refused";
      if (earlierPending_.empty()) return false;
      password_ = std::exchange(earlierPending_, "");
      avatar_ = earlierAvatar_;
      return false;
    }
    if (mod.value("status", 0) != 200) {
      std::lock_guard lock(mutex_);
      earlierPending_ = next;
      earlierAvatar_ = avatar;
      return false;
    }
    acknowledged([&] {
      password_ = next;
      avatar_ = avatar;
      pendingPassword_.clear();
      earlierPending_.clear();
    });
    return true;
  }
  void acknowledged(const std::function<void()>& record) {
    std::lock_guard lock(mutex_);
    record();
    ++acks_;
  }

  std::mutex mutex_;
  Account anchor_;
  std::string password_, pendingPassword_, earlierPending_;
  int avatar_ = 2, pendingAvatar_ = 0, earlierAvatar_ = 0;
  std::vector<Account> accounts_;
  std::vector<std::int64_t> invited_;
  std::atomic<int> acks_{0};
  std::atomic<int> failures_{0};
  int round_ = 0;
};

TEST(Durability, AcknowledgedAccountChangesSurviveAKilledProcessAndAPostgresRestart) {
  PrivateService postgres("postgres");
  Cluster cluster(3, testConfig(), postgres.url());
  Writer writer(cluster.port(0));

  // Process 0 dies with changes coming in.
  {
    std::atomic<bool> stop{false};
    std::thread changes([&] { writer.run(cluster.port(0), stop, true); });
    ASSERT_TRUE(waitFor([&] { return writer.acks() >= 15; }, 60000));
    cluster.kill9(0);
    changes.join();
  }
  writer.verify(cluster.port(1));

  // PostgreSQL goes down and comes back under process 1 while changes come in; some are
  // refused meanwhile, and the process takes them again once it is back.
  {
    std::atomic<bool> stop{false};
    std::thread changes([&] { writer.run(cluster.port(1), stop, false); });
    ASSERT_TRUE(waitFor([&] { return writer.acks() >= 30; }, 60000));
    postgres.restartPostgres();
    const int afterRestart = writer.acks();
    EXPECT_TRUE(waitFor([&] { return writer.acks() >= afterRestart + 9; }, 60000))
        << "no change was acknowledged after the restart:\n"
        << cluster.log(1);
    stop = true;
    changes.join();
  }
  writer.verify(cluster.port(2));
  writer.verify(cluster.port(1));
}

}  // namespace
}  // namespace quarrimo::servertest
