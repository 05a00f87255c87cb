// A store on a database server of its own: a query that waits for the database holds up only
// its own request, and one that fails is answered as a failure while the server goes on.
#include <condition_variable>
#include <future>
#include <mutex>

#include "server/social/social_store.hpp"
#include "tests/server/test_support.hpp"

namespace quarrimo::servertest {
namespace {

using namespace std::chrono_literals;
using server::SocialStore;

// Stops the next call of one store method: it waits until the test opens the gate, or fails.
class Gate {
 public:
  // Readies the gate for one call and clears what the last round left. Call it only once the
  // earlier held call has gone through: setting open_ back to false before that call wakes would
  // leave it waiting again.
  void arm(std::string method, bool fail = false) {
    std::lock_guard lock(mutex_);
    armed_ = std::move(method);
    fail_ = fail;
    entered_ = open_ = false;
  }
  // Runs on whatever thread makes the store call and blocks that thread, so a store call made on
  // the event thread would stop the whole server here.
  void pass(const char* method) {
    std::unique_lock lock(mutex_);
    // With nothing armed the name is empty, which equals no method's name, so calls go straight
    // on.
    if (armed_ != method) return;
    // Disarming before the wait makes this a single stop: after arm("friendsOf") the first
    // friendsOf is held, while a second one, from another request, passes at once.
    armed_.clear();
    // Thrown before entered_ is set, so entered() tells nothing about a failing call; the test
    // sees the failure in the reply instead.
    if (fail_) throw std::runtime_error(std::string("the database is gone (") + method + ")");
    entered_ = true;
    changed_.notify_all();
    // The wait gives up the mutex, which lets other store calls pass and lets the test call
    // entered() and open() meanwhile. The predicate covers an open() that comes first and wakeups
    // without a cause.
    changed_.wait(lock, [this] { return open_; });
  }
  // Whether the armed call has begun (a bound, not a measure: it comes at once when it works).
  bool entered() {
    std::unique_lock lock(mutex_);
    // False after 30 seconds without the call, so a request that never asks the store fails the
    // test rather than hanging it.
    return changed_.wait_for(lock, 30s, [this] { return entered_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    // Stays true until the next arm().
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string armed_;
  bool fail_ = false, entered_ = false, open_ = false;
};

// Passes calls on to the real store by way of the gate. The string given to at() must equal the
// one the tests give to arm(); a misspelt name would simply never be stopped.
class GatedStore final : public SocialStore {
 public:
  GatedStore(std::unique_ptr<SocialStore> store, Gate& gate) : s_(std::move(store)), gate_(gate) {}

  // The one method that goes around the gate, so it can be neither held nor made to fail.
  bool sharedByServers() const override { return s_->sharedByServers(); }
  std::optional<server::UserRow> userById(std::int64_t id) override { return at("userById")->userById(id); }
  std::optional<server::UserRow> userByName(const std::string& n) override { return at("userByName")->userByName(n); }
  std::vector<server::UserRow> usersByDevice(const std::string& d) override {
    return at("usersByDevice")->usersByDevice(d);
  }
  std::optional<std::int64_t> createUser(const server::UserRow& r) override { return at("createUser")->createUser(r); }
  bool updateUser(const server::UserRow& r) override { return at("updateUser")->updateUser(r); }
  std::vector<server::UserRow> randomNamedUsers(int c, std::int64_t x) override {
    return at("randomNamedUsers")->randomNamedUsers(c, x);
  }
  int friendCount(std::int64_t id) override { return at("friendCount")->friendCount(id); }
  void createSession(const std::string& h, std::int64_t u, std::int64_t now) override {
    at("createSession")->createSession(h, u, now);
  }
  std::optional<SessionRow> sessionUser(const std::string& h) override { return at("sessionUser")->sessionUser(h); }
  void touchSession(const std::string& h, std::int64_t now) override { at("touchSession")->touchSession(h, now); }
  void deleteSession(const std::string& h) override { at("deleteSession")->deleteSession(h); }
  void deleteSessionsUnusedSince(std::int64_t b) override {
    at("deleteSessionsUnusedSince")->deleteSessionsUnusedSince(b);
  }
  std::vector<std::string> sessionsOfUser(std::int64_t u) override { return at("sessionsOfUser")->sessionsOfUser(u); }
  std::vector<server::FriendRow> friendsOf(std::int64_t id) override { return at("friendsOf")->friendsOf(id); }
  std::optional<std::string> friendStatus(std::int64_t a, std::int64_t b) override {
    return at("friendStatus")->friendStatus(a, b);
  }
  void setFriendship(std::int64_t a, std::int64_t b, const std::string& sa, const std::string& sb) override {
    at("setFriendship")->setFriendship(a, b, sa, sb);
  }
  void removeFriendship(std::int64_t a, std::int64_t b) override { at("removeFriendship")->removeFriendship(a, b); }
  std::int64_t addNews(const server::NewsRow& r) override { return at("addNews")->addNews(r); }
  std::optional<server::NewsRow> newsById(std::int64_t id) override { return at("newsById")->newsById(id); }
  std::vector<server::NewsRow> newsBy(const std::vector<std::int64_t>& a, std::int64_t v, int c) override {
    return at("newsBy")->newsBy(a, v, c);
  }
  void deleteNews(std::int64_t id) override { at("deleteNews")->deleteNews(id); }
  void hideNews(std::int64_t v, std::int64_t id) override { at("hideNews")->hideNews(v, id); }
  std::vector<std::int64_t> guestsUnusedSince(std::int64_t b) override {
    return at("guestsUnusedSince")->guestsUnusedSince(b);
  }
  void deleteUser(std::int64_t id) override { at("deleteUser")->deleteUser(id); }
  bool recordInstall(const server::InstallRow& r) override { return at("recordInstall")->recordInstall(r); }
  int installCount() override { return at("installCount")->installCount(); }

 private:
  // The gate comes before the pointer is handed out: a held call reaches the real store only after
  // open(), and a failing one never does, because the exception leaves from here.
  SocialStore* at(const char* method) {
    gate_.pass(method);
    return s_.get();
  }
  std::unique_ptr<SocialStore> s_;
  // Not owned: the gate has to outlive the server that holds this store.
  Gate& gate_;
};

class SlowStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Always PostgreSQL (with Redis): the store whose queries must not hold up the event thread.
    dir_ = sharedServersFolder("slow_store_test");
    // The last argument wraps the server's store in a GatedStore. The gate is still unarmed, so
    // the calls made during set-up run freely.
    server_ = std::make_unique<InProcessServer>(testConfig(), dir_, "", [this](server::GameServer& g) {
      g.wrapStores(
          [this](std::unique_ptr<SocialStore> s) { return std::make_unique<GatedStore>(std::move(s), gate_); });
    });
    port = server_->port();
    a = makeAccount(port, "amber otter", "pw-a");
    b = makeAccount(port, "brave beaver", "pw-b");
    // Request and approval make a and b friends, which the friend list case counts on when it
    // expects exactly one entry, b.
    post(port, "/dezedoviror/friend/add" + a.auth(), {{"data", {{"friend_id", b.uid}}}});
    post(port, "/dezedoviror/friend/approve" + b.auth(), {{"data", {{"friend_id", a.uid}}}});
  }
  void TearDown() override {
    // A test that stopped early may have left a call held; it is released first so that taking the
    // server down need not wait for it.
    gate_.open();
    // The server goes before its folder is removed.
    server_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // What the rest of the server answers meanwhile: the time, a publish and the poll that
  // hears it, and another social route.
  void othersAreAnswered(const std::string& what) {
    EXPECT_EQ(get(port, "/pubsub/time/moxel").value("status", 0), 200) << what;
    // A new channel for each probe, slow-store-1, slow-store-2 and so on, so that the poll below
    // hears exactly one message and none from an earlier case.
    const std::string channel = "slow-store-" + std::to_string(++probes_);
    // Taken before the publish, so that the poll from this token includes it.
    const std::string token = subscribe(port, b, channel, "0").value("timetoken", "");
    json sent = publish(port, a, channel, json{{"origin", a.uid}, {"dest", "all"}, {"n", probes_}});
    ASSERT_EQ(sent.value("status", 0), 200) << what << ": " << sent;
    json heard = subscribe(port, b, channel, token);
    ASSERT_EQ(heard.value("status", 0), 200) << what << ": " << heard;
    EXPECT_EQ(heard["mesg"].size(), 1u) << what << ": " << heard;
    // This route reads the user through userById, so it also shows that a second store call gets
    // through while the first is held.
    json seen = get(port, "/dezedoviror/user/view_id/" + std::to_string(b.uid) + a.auth());
    EXPECT_EQ(seen["data"].value("avatar_name", ""), b.name) << what << ": " << seen;
  }

  // Declared before server_, hence destroyed after it, since the wrapped store refers to it.
  Gate gate_;
  std::filesystem::path dir_;
  std::unique_ptr<InProcessServer> server_;
  std::uint16_t port = 0;
  Account a, b;
  int probes_ = 0;
};

TEST_F(SlowStoreTest, AQueryWaitingForTheDatabaseHoldsUpOnlyItsOwnRequest) {
  // The room and the free name are fetched before anything is armed, so that the requests in the
  // table need no preparing call that could be stopped in their place.
  const std::string room = get(port, "/moxel/auto_join/4" + b.auth()).value("room", "");
  ASSERT_FALSE(room.empty());
  const std::string newName = get(port, "/dezedoviror/getname").value("name", "");
  struct Case {
    const char* what;
    const char* method;  // the store call that waits
    std::function<json()> request;
    std::function<void(const json&)> check;
  };
  const Case cases[] = {
      {"a friend list", "friendsOf",
       [&] { return get(port, "/dezedoviror/friend/list/" + std::to_string(a.uid) + a.auth()); },
       [&](const json& r) {
         ASSERT_EQ(r.value("status", 0), 200) << r;
         ASSERT_EQ(r["data"].size(), 1u) << r;
         EXPECT_EQ(r["data"][0].value("friend_id", std::int64_t{0}), b.uid);
       }},
      {"a sign-in", "createSession",
       [&] {
         return post(port, "/dezedoviror/login", {{"data", {{"avatar_name", a.name}, {"password", a.password}}}});
       },
       [&](const json& r) {
         EXPECT_EQ(r.value("status", 0), 200) << r;
         EXPECT_EQ(r.value("sid", "").size(), 64u) << r;
       }},
      {"a registration", "createUser",
       [&] {
         return post(
             port, "/dezedoviror/register",
             {{"data", {{"avatar_name", newName}, {"avatar_id", 1}, {"background_id", 1}, {"password", "pw"}}}});
       },
       [](const json& r) {
         EXPECT_EQ(r.value("status", 0), 200) << r;
         EXPECT_GT(r.value("user_id", std::int64_t{0}), 0) << r;
       }},
      {"a news feed", "newsBy", [&] { return get(port, "/dezedoviror/news/get" + b.auth()); },
       [](const json& r) { EXPECT_EQ(r.value("status", 0), 200) << r; }},
      {"a room join's look-up of the player", "friendsOf",
       [&] {
         return publish(port, b, room, json{{"origin", b.uid}, {"dest", "admin"}, {"cmd", "_join"}});
       },
       [](const json& r) { EXPECT_EQ(r.value("code", ""), "ok") << r; }},
      {"the sweep of unused guests", "guestsUnusedSince",
       [&] {
         // The sweep has no HTTP route, so it is started on the server and its callback fills the
         // promise. get() blocks only this request's thread, which makes the sweep look like any
         // other request that waits.
         std::promise<int> gone;
         server_->onServer([&](server::GameServer& g) { g.social().sweepExpired([&](int n) { gone.set_value(n); }); });
         return json(gone.get_future().get());
       },
       [](const json& r) { EXPECT_EQ(r, 0); }},
  };
  for (const auto& c : cases) {
    // Armed before the request is sent, or the store call could slip past.
    gate_.arm(c.method);
    // On its own thread, because the request cannot return until the gate opens.
    auto reply = std::async(std::launch::async, c.request);
    ASSERT_TRUE(gate_.entered()) << c.what << ": the store was never asked";
    // Also on a thread of its own, so that the wait below can give up after 30 seconds even when a
    // probe is stuck.
    auto others = std::async(std::launch::async, [&] { othersAreAnswered(c.what); });
    // A bound, not a measure: they come at once unless they wait for the store.
    EXPECT_EQ(others.wait_for(30s), std::future_status::ready) << c.what << ": the others waited for the store";
    // A wait of zero only looks: the reply must still be pending, which proves that the request
    // really depends on the held call.
    EXPECT_NE(reply.wait_for(0s), std::future_status::ready) << c.what << " was answered before the store";
    // Opened before others.wait(), so that probes stuck behind the store can finish and the test
    // ends with a failure instead of a hang.
    gate_.open();
    others.wait();
    // get() also sees the held call through the gate before the next round arms it again.
    c.check(reply.get());
  }
}

TEST_F(SlowStoreTest, AFailingStoreIsAnsweredAsAFailureAndTheNextRequestWorks) {
  struct Case {
    const char* what;
    const char* method;
    std::function<json()> request;
  };
  const Case cases[] = {
      {"a friend list", "friendsOf",
       [&] { return get(port, "/dezedoviror/friend/list/" + std::to_string(a.uid) + a.auth()); }},
      {"a sign-in", "userByName",
       [&] {
         return post(port, "/dezedoviror/login", {{"data", {{"avatar_name", a.name}, {"password", a.password}}}});
       }},
      {"a friend request", "friendStatus",
       [&] {
         return post(port, "/dezedoviror/friend/add" + a.auth(), {{"data", {{"friend_id", b.uid}}}});
       }},
      {"a profile", "userById",
       [&] { return get(port, "/dezedoviror/user/view_id/" + std::to_string(b.uid) + a.auth()); }},
  };
  for (const auto& c : cases) {
    // With true the call throws instead of waiting, so the request can be made on the test's own
    // thread.
    gate_.arm(c.method, true);
    json failed = c.request();
    EXPECT_EQ(failed.value("status", 0), 500) << c.what << ": " << failed;
    EXPECT_EQ(failed.value("err", ""), "internal error") << c.what;
    // The gate disarmed itself when it threw, so the same request now reaches the real store. The
    // friend request must succeed here too, though a and b are friends already.
    json again = c.request();
    EXPECT_EQ(again.value("status", 0), 200) << c.what << ": " << again;
  }
  // The failures must not have harmed the event loop, the channels or the other routes.
  othersAreAnswered("after the failures");
}

}  // namespace
}  // namespace quarrimo::servertest
