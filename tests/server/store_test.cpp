/*
 * Checks the account store directly through the SocialStore interface, with the same expectations
 * for an SQLite file and a PostgreSQL database. Each parameterised test gets an empty place of its
 * own, opens a store there and calls it without a server in between. States the interface is not
 * used to produce, such as old dates or another schema version, are written with plain SQL beside
 * the store. The tests on PostgreSQL alone cover a restart, several servers starting at once and
 * an upgrade, and the last test starts a whole server twice on the same files.
 */
#include "tests/server/test_support.hpp"

#include <sqlite3.h>

#include "server/social/social_store.hpp"
#include "tests/server/services.hpp"

namespace quarrimo::servertest {
namespace {

using server::NewsRow;
using server::SocialStore;
using server::UserRow;

// One store of either kind, in a place of its own: an SQLite file in a temporary folder, or a
// fresh database on the test PostgreSQL.
class StoreTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "sqlite") {
      // The process tag keeps test processes running side by side apart, and the counter keeps
      // apart the tests within one process.
      dir_ = std::filesystem::temp_directory_path() /
             ("store_test_" + processTag() + "_" + std::to_string(counter_++));
      std::filesystem::create_directories(dir_);
      location_ = (dir_ / "s.db").string();
    } else {
      location_ = TestServices::instance().freshDatabase();
    }
  }
  void TearDown() override {
    // The folder is set only for SQLite. Taking an error_code keeps a failed cleanup from throwing
    // out of the teardown.
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  // Opens the test's location, as often as a test likes, and records a failure if that does not
  // work. The result may still be null, so callers assert it before use.
  std::unique_ptr<SocialStore> open() {
    std::string error;
    auto store = server::openSocialStore(location_, error);
    EXPECT_TRUE(store) << error;
    return store;
  }
  // For openings that are meant to be refused: nothing is recorded as a failure, and the reason is
  // left in error.
  std::unique_ptr<SocialStore> open(std::string& error) { return server::openSocialStore(location_, error); }

  // A statement straight to the database, behind the store's back.
  void exec(const std::string& sql) {
    if (GetParam() == "sqlite") {
      sqlite3* db = nullptr;
      // A connection separate from the one an open store may be holding. A failed ASSERT leaves
      // only this helper; the test itself goes on.
      ASSERT_EQ(sqlite3_open(location_.c_str(), &db), SQLITE_OK);
      EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
      sqlite3_close(db);
    } else {
      std::string error;
      EXPECT_TRUE(TestServices::exec(location_, sql, &error)) << error;
    }
  }

  // A file path for SQLite and a database URL for PostgreSQL; openSocialStore takes either.
  std::string location_;
  std::filesystem::path dir_;
  static inline int counter_ = 0;
};

// Builds a row in memory only. Fields not set here keep their defaults, and the id is known only
// once createUser has returned it.
UserRow user(const std::string& name, const std::string& status = "NAMED", const std::string& device = "") {
  UserRow u;
  u.avatarName = name;
  u.status = status;
  u.deviceId = device;
  u.passwordHash = "$argon2id$x";
  return u;
}

TEST_P(StoreTest, OpensAgainAndRefusesANewerSchema) {
  {
    // The inner scopes close each store before the next step, so the second opening has to find
    // the account in the database itself.
    auto store = open();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->createUser(user("first one")));
  }
  {
    auto again = open();  // migrations are not run twice
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->userByName("first one"));
  }
  exec("UPDATE schema_version SET version = 99");
  std::string error;
  // Version 99 is beyond what this code knows. Opening must fail with a reason instead of working
  // on tables it may not understand.
  EXPECT_FALSE(open(error));
  EXPECT_NE(error.find("newer schema"), std::string::npos) << error;
}

// An account's sessions are looked up on every sign-in (the cap) and password change: by an
// index, not by reading every session of every account.
TEST_P(StoreTest, AnAccountsSessionsAreFoundByIndex) {
  auto store = open();
  ASSERT_TRUE(store);
  // PostgreSQL may well read a nearly empty table from end to end even when an index fits, so its
  // query plan would prove little here; the index definition is checked instead.
  if (GetParam() == "postgres") {
    // 1/0 fails the statement when no index of sessions leads with user_id.
    exec("SELECT 1 / count(*) FROM pg_indexes WHERE tablename = 'sessions' AND indexdef LIKE '%(user_id%'");
    return;
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(location_.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* plan = nullptr;
  ASSERT_EQ(
      sqlite3_prepare_v2(db, "EXPLAIN QUERY PLAN SELECT sid_hash FROM sessions WHERE user_id = 7 ORDER BY created_at",
                         -1, &plan, nullptr),
      SQLITE_OK);
  std::string steps;
  // Each row of the plan is one step, and its fourth column holds the readable description.
  while (sqlite3_step(plan) == SQLITE_ROW)
    steps += reinterpret_cast<const char*>(sqlite3_column_text(plan, 3)) + std::string("; ");
  sqlite3_finalize(plan);
  sqlite3_close(db);
  // SQLite words this differently for an index that holds all the columns asked for ("USING
  // COVERING INDEX"), so adding sid_hash to the index would call for another text here.
  EXPECT_NE(steps.find("USING INDEX sessions_by_user"), std::string::npos) << steps;
}

TEST_P(StoreTest, EveryFieldOfAnAccountComesBackAsStored) {
  auto store = open();
  ASSERT_TRUE(store);
  // Non-ASCII letters and both kinds of quote have to survive, which they would not if values were
  // pasted into the SQL text.
  UserRow u = user("Zoë \u2019s 'quote\"", "GUEST", "dev-1");
  u.avatarId = 7;
  u.backgroundId = 3;
  u.email = "a@example.org";
  u.gender = "F";
  u.country = "NZ";
  u.birthdate = "2016-02-29";
  u.meta = R"({"a":[1,2]})";
  u.level = 12;
  u.reputation = -3;
  u.createdAt = 1766000000;
  auto id = store->createUser(u);
  ASSERT_TRUE(id);
  auto back = store->userById(*id);
  ASSERT_TRUE(back);
  // The store assigns the id and returns it. The local row needs it both for the comparison and
  // for the update further down.
  u.id = *id;
  // The two lists are compared position by position, so a field added to one must be added to the
  // other at the same place.
  EXPECT_EQ(std::tie(back->id, back->avatarName, back->avatarId, back->backgroundId, back->status, back->email,
                     back->gender, back->country, back->birthdate, back->meta, back->level, back->reputation,
                     back->deviceId, back->passwordHash, back->createdAt),
            std::tie(u.id, u.avatarName, u.avatarId, u.backgroundId, u.status, u.email, u.gender, u.country,
                     u.birthdate, u.meta, u.level, u.reputation, u.deviceId, u.passwordHash, u.createdAt));
  u.level = 13;
  u.meta = "";
  ASSERT_TRUE(store->updateUser(u));
  EXPECT_EQ(store->userById(*id)->level, 13);
  // An empty text is a value of its own and must replace the earlier meta.
  EXPECT_EQ(store->userById(*id)->meta, "");
  EXPECT_FALSE(store->userById(*id + 1000));
}

TEST_P(StoreTest, NamesAreUniqueWhateverTheirCase) {
  auto store = open();
  ASSERT_TRUE(store);
  auto a = store->createUser(user("pink tiger"));
  ASSERT_TRUE(a);
  // A taken name is reported by an empty result, not by an exception.
  EXPECT_FALSE(store->createUser(user("Pink Tiger")));
  auto b = store->createUser(user("blue whale"));
  UserRow renamed = *store->userById(*b);
  renamed.avatarName = "PINK TIGER";
  // A refused rename returns false and leaves the stored row as it was, which the next line reads
  // back.
  EXPECT_FALSE(store->updateUser(renamed));
  EXPECT_EQ(store->userById(*b)->avatarName, "blue whale");
  EXPECT_EQ(store->userByName("PINK tiger")->id, *a);
  renamed.avatarName = "Blue Whale";  // one's own name in another case is no clash
  EXPECT_TRUE(store->updateUser(renamed));
  EXPECT_EQ(store->userByName("blue WHALE")->avatarName, "Blue Whale");
}

TEST_P(StoreTest, AccountsByDeviceAndRandomNamedOnes) {
  auto store = open();
  ASSERT_TRUE(store);
  auto g = *store->createUser(user("guest one", "GUEST", "dev-a"));
  auto n1 = *store->createUser(user("named one", "NAMED", "dev-a"));
  auto n2 = *store->createUser(user("named two", "NAMED", "dev-b"));
  auto onA = store->usersByDevice("dev-a");
  ASSERT_EQ(onA.size(), 2u);
  // Accounts on one device come back in the order they were created, guests and named ones alike.
  EXPECT_EQ(onA[0].id, g);
  EXPECT_EQ(onA[1].id, n1);
  EXPECT_TRUE(store->usersByDevice("dev-none").empty());
  auto random = store->randomNamedUsers(10, n1);
  ASSERT_EQ(random.size(), 1u);  // neither the guest nor the one asking
  EXPECT_EQ(random[0].id, n2);
  // Both named accounts qualify when 0 is passed as the one to leave out, so it is the limit that
  // cuts the result to one.
  EXPECT_EQ(store->randomNamedUsers(1, 0).size(), 1u);
}

TEST_P(StoreTest, SessionsAreFoundTouchedAndEnded) {
  auto store = open();
  ASSERT_TRUE(store);
  auto a = *store->createUser(user("a one"));
  store->createSession("h-old", a, 100);
  store->createSession("h-new", a, 100);
  EXPECT_EQ(store->sessionUser("h-old")->userId, a);
  store->touchSession("h-new", 500);
  EXPECT_EQ(store->sessionUser("h-new")->lastUsed, 500);
  // The cutoff goes by last use, not by creation: both sessions were opened at 100, but h-new was
  // touched at 500 and so outlives the cutoff of 200.
  store->deleteSessionsUnusedSince(200);
  EXPECT_FALSE(store->sessionUser("h-old"));
  EXPECT_TRUE(store->sessionUser("h-new"));
  store->deleteSession("h-new");
  EXPECT_FALSE(store->sessionUser("h-new"));
  EXPECT_THROW(store->createSession("h-x", 424242, 1), std::exception);  // nobody's
}

// Sign-in ends an account's oldest sessions: those opened within one second come back in the
// order they were opened, not by their hashes.
TEST_P(StoreTest, AnAccountsSessionsComeBackInTheOrderTheyWereOpened) {
  auto store = open();
  ASSERT_TRUE(store);
  auto a = *store->createUser(user("a one")), b = *store->createUser(user("b one"));
  // Four sessions opened in the same second, with hashes out of alphabetical order: sorting by
  // time and then hash would give h-a first instead of h-c.
  for (const char* hash : {"h-c", "h-b", "h-d", "h-a"}) store->createSession(hash, a, 100);
  // Another account's session, opened in between, must not show up in the list.
  store->createSession("h-other", b, 100);
  store->createSession("h-e", a, 101);
  EXPECT_EQ(store->sessionsOfUser(a), (std::vector<std::string>{"h-c", "h-b", "h-d", "h-a", "h-e"}));
}

TEST_P(StoreTest, AFriendshipChangesOnBothSidesOrNotAtAll) {
  auto store = open();
  ASSERT_TRUE(store);
  auto a = *store->createUser(user("a one")), b = *store->createUser(user("b two")),
       c = *store->createUser(user("c three"));
  // The first status is the one a sees for b, the second the one b sees for a.
  store->setFriendship(a, b, "SENT", "RECEIVED");
  EXPECT_EQ(store->friendStatus(a, b), std::optional<std::string>("SENT"));
  EXPECT_EQ(store->friendStatus(b, a), std::optional<std::string>("RECEIVED"));
  // A friendship with somebody who does not exist is refused as a whole.
  EXPECT_THROW(store->setFriendship(a, 424242, "SENT", "RECEIVED"), std::exception);
  EXPECT_FALSE(store->friendStatus(a, 424242));
  EXPECT_FALSE(store->friendStatus(424242, a));
  // The refused call must not disturb a friendship that was already there.
  EXPECT_EQ(store->friendStatus(a, b), std::optional<std::string>("SENT"));
  // The store is still usable after the refusal.
  store->setFriendship(a, c, "APPROVED", "APPROVED");
  // The friendship with b is updated after the one with c was made, yet b stays first in the list:
  // a change of status keeps the original place.
  store->setFriendship(a, b, "APPROVED", "APPROVED");
  EXPECT_EQ(store->friendCount(a), 2);
  auto list = store->friendsOf(a);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].friendId, b);  // in the order they were first made
  EXPECT_EQ(list[1].friendId, c);
  // The accounts are named the other way round than when the friendship was made; the order must
  // not matter for removal.
  store->removeFriendship(b, a);
  EXPECT_FALSE(store->friendStatus(a, b));
  EXPECT_FALSE(store->friendStatus(b, a));
  EXPECT_EQ(store->friendCount(a), 1);
}

TEST_P(StoreTest, NewsNewestFirstWithoutWhatTheViewerHid) {
  auto store = open();
  ASSERT_TRUE(store);
  auto a = *store->createUser(user("a one")), b = *store->createUser(user("b two")),
       c = *store->createUser(user("c three"));
  auto post = [&](std::int64_t from, const std::string& text, std::optional<std::int64_t> game = {}) {
    NewsRow n;
    n.fromId = from;
    n.message = text;
    n.gameId = game;
    // All items carry the same time, so newest first has to follow from the order in which they
    // were added.
    n.timestamp = 1000;
    return store->addNews(n);
  };
  auto n1 = post(a, "first", 2);
  auto n2 = post(b, "second");
  auto n3 = post(a, "third");
  post(c, "not asked for");
  store->hideNews(b, n3);
  store->hideNews(b, n3);  // twice is once
  // The first argument lists the authors, the second is the viewer, the third the limit. For b,
  // who hid n3, this leaves n2 and n1; c was not asked for.
  auto feed = store->newsBy({a, b}, b, 10);
  ASSERT_EQ(feed.size(), 2u);
  EXPECT_EQ(feed[0].id, n2);
  EXPECT_EQ(feed[1].id, n1);
  EXPECT_EQ(feed[1].gameId, std::optional<std::int64_t>(2));
  EXPECT_FALSE(feed[0].gameId);
  EXPECT_EQ(store->newsBy({a, b}, a, 1).size(), 1u);
  // No authors must simply mean no news; a query built with an empty list of ids could fail
  // instead.
  EXPECT_TRUE(store->newsBy({}, a, 10).empty());
  EXPECT_EQ(store->newsById(n3)->message, "third");
  store->deleteNews(n3);
  EXPECT_FALSE(store->newsById(n3));
  EXPECT_EQ(store->newsBy({a}, a, 10).size(), 1u);
}

TEST_P(StoreTest, AnInstallIsNewOncePerDeviceAndGame) {
  auto store = open();
  ASSERT_TRUE(store);
  server::InstallRow r{"dev-1", "g1", "app", "android", "14", 10, 11};
  EXPECT_TRUE(store->recordInstall(r));
  // The same device and game again is no error: the call returns false and adds no row.
  EXPECT_FALSE(store->recordInstall(r));
  r.gameId = "g2";
  EXPECT_TRUE(store->recordInstall(r));
  // Three calls, two distinct pairs of device and game.
  EXPECT_EQ(store->installCount(), 2);
}

TEST(PostgresStore, CarriesOnAfterTheDatabaseRestarts) {
  PrivateService postgres("postgres");  // restarted: not the one other tests are using
  auto url = postgres.url();
  std::string error;
  auto store = server::openPostgresStore(url, error);
  ASSERT_TRUE(store) << error;
  auto a = *store->createUser(user("before restart"));
  postgres.restartPostgres();
  // The first statement after the restart finds the connection gone and makes it again.
  EXPECT_EQ(store->userByName("before restart")->id, a);
  auto b = store->createUser(user("after restart"));
  ASSERT_TRUE(b);
  // A friendship writes both sides, so this also shows that a change of several rows works on the
  // renewed connection.
  store->setFriendship(a, *b, "SENT", "RECEIVED");
  EXPECT_EQ(store->friendStatus(*b, a), std::optional<std::string>("RECEIVED"));
}

TEST_P(StoreTest, GuestsExpireByLastUseAndADeletedUserLeavesNoRowBehind) {
  auto store = open();
  ASSERT_TRUE(store);
  // Ages are counted from this fixed moment and not from the clock, so the cutoffs below give the
  // same result on any day.
  const std::int64_t now = 1'800'000'000, day = 24 * 3600;
  auto g89 = store->createUser(user("amber otter", "GUEST"));
  auto g91 = store->createUser(user("brave otter", "GUEST"));
  auto named = store->createUser(user("calm otter", "NAMED"));
  ASSERT_TRUE(g89 && g91 && named);
  exec("UPDATE users SET last_used = " + std::to_string(now - 89 * day) + " WHERE avatar_name = 'amber otter'");
  exec("UPDATE users SET last_used = " + std::to_string(now - 91 * day) + " WHERE avatar_name = 'brave otter'");
  exec("UPDATE users SET last_used = " + std::to_string(now - 400 * day) + " WHERE avatar_name = 'calm otter'");
  // With a cutoff of 90 days, the guest unused for 89 stays and the one unused for 91 is listed.
  // The named account is not, despite its 400 days.
  EXPECT_EQ(store->guestsUnusedSince(now - 90 * day), std::vector<std::int64_t>{*g91});  // named never expire
  // A sign-in counts as use.
  store->createSession("sid-old", *g91, now - 10 * day);
  // The session opened ten days before now moved the guest's last use from 91 days back to 10,
  // within the limit.
  EXPECT_TRUE(store->guestsUnusedSince(now - 90 * day).empty());
  store->touchSession("sid-old", now);
  // Touching the session renews its account as well: that guest is now fresh, so with a cutoff of
  // five days only the one at 89 days is listed.
  EXPECT_EQ(store->guestsUnusedSince(now - 5 * day), std::vector<std::int64_t>{*g89});

  // Everything that names the guest: friendship both ways, news by it and about it, hidden marks.
  store->setFriendship(*g91, *named, "APPROVED", "APPROVED");
  store->setFriendship(*g89, *named, "SENT", "RECEIVED");
  // The leading 0 is no real id; addNews assigns one and returns it. The second id is the author
  // and the third, if given, the account the item is about.
  NewsRow byGuest{0, *g91, std::nullopt, 2, "brave otter is feeling happy.", now};
  NewsRow aboutGuest{0, *named, *g91, 2, "calm otter is feeling sad.", now};
  NewsRow other{0, *named, std::nullopt, 2, "calm otter is feeling happy.", now};
  auto n1 = store->addNews(byGuest);
  store->addNews(aboutGuest);
  auto n3 = store->addNews(other);
  // Hidden marks in both directions: one on the guest's news and one made by the guest. Deleting
  // the account has to clear both.
  store->hideNews(*named, n1);
  store->hideNews(*g91, n3);

  store->deleteUser(*g91);
  EXPECT_FALSE(store->userById(*g91));
  EXPECT_FALSE(store->sessionUser("sid-old"));
  EXPECT_FALSE(store->friendStatus(*named, *g91));
  EXPECT_EQ(store->friendsOf(*named).size(), 1u);  // the other guest's request stays
  // Of the three items only the named account's news about itself is left. The item about the
  // guest goes too, although somebody else wrote it.
  auto left = store->newsBy({*g91, *named}, *named, 10);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].id, n3);
  // The viewer had hidden this item, so its absence from the feed proves nothing; looking it up by
  // id shows that it is really gone.
  EXPECT_FALSE(store->newsById(n1));
  // Its name is free again.
  EXPECT_TRUE(store->createUser(user("brave otter", "GUEST")));
}

TEST(PostgresStore, ServersStartingTogetherMigrateOnce) {
  auto url = TestServices::instance().freshDatabase();
  std::vector<std::thread> starting;
  // One slot per thread, sized before the threads start, so each writes only to its own string and
  // no lock is needed. The texts are checked after all have joined.
  std::vector<std::string> errors(4);
  for (int i = 0; i < 4; ++i)
    starting.emplace_back([&, i] {
      if (!server::openPostgresStore(url, errors[i])) errors[i] += " (failed)";
    });
  for (auto& t : starting) t.join();
  for (const auto& e : errors) EXPECT_EQ(e, "");
  std::string error;
  // Dividing by a count of zero makes the statement fail, so this passes only if version 4 has
  // been recorded.
  EXPECT_TRUE(TestServices::exec(url, "SELECT 1 / count(*) FROM schema_version WHERE version = 4", &error)) << error;
}

// A database of the version before sessions were numbered: its sessions keep the order they
// were read in (by time, then hash), and those opened after the upgrade come after them.
TEST(PostgresStore, SessionsOfTheVersionBeforeAreNumberedInTheOrderTheyHad) {
  auto url = TestServices::instance().freshDatabase();
  std::string error;
  auto exec = [&](const std::string& sql) { EXPECT_TRUE(TestServices::exec(url, sql, &error)) << error << sql; };
  std::int64_t uid = 0;
  {
    // Opening once creates the current tables and the account. The store is closed again before
    // the schema is changed underneath it.
    auto store = server::openPostgresStore(url, error);
    ASSERT_TRUE(store) << error;
    uid = *store->createUser(user("old timer"));
  }
  // Back to the previous version's sessions table.
  exec("DROP INDEX sessions_by_user; ALTER TABLE sessions DROP COLUMN seq; "
       "CREATE INDEX sessions_by_user ON sessions (user_id, created_at); UPDATE schema_version SET version = 3");
  const std::string id = std::to_string(uid);
  // The rows go in out of order on purpose. The two at 200 share their time, so only the hash can
  // put h-a before h-b.
  exec("INSERT INTO sessions (sid_hash, user_id, created_at, last_used) VALUES ('h-late', " + id + ", 300, 300), ('h-b', " +
       id + ", 200, 200), ('h-a', " + id + ", 200, 200), ('h-early', " + id + ", 100, 100)");

  auto store = server::openPostgresStore(url, error);
  ASSERT_TRUE(store) << error;
  store->createSession("h-0", uid, 50);  // a clock set back does not put a new session first
  // The new session was created at 50, earlier than all the others, and still comes last because
  // its number is higher.
  EXPECT_EQ(store->sessionsOfUser(uid), (std::vector<std::string>{"h-early", "h-a", "h-b", "h-late", "h-0"}));
  exec("SELECT 1 / count(*) FROM schema_version WHERE version = 4");
  exec("SELECT 1 / count(*) FROM pg_indexes WHERE indexname = 'sessions_by_user' AND indexdef LIKE '%(user_id, seq)%'");
}

// Runs every StoreTest once per kind of store. The value also becomes the end of the test's name,
// so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(BothStores, StoreTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

TEST(Sessions, ASessionUnusedForAMonthIsOver) {
  std::filesystem::path dir;
  Account a;
  {
    InProcessServer server;
    a = makeAccount(server.port(), "lofty llama", "pw");
    server.stop();
    dir = server.dir();
    // Has to come before the server goes out of scope, because the second server opens the same
    // folder.
    server.keepFiles();
    // All sessions are put back 31 days, just over the month, after the server has stopped and can
    // no longer renew them.
    queryStore(storeOf(server), "UPDATE sessions SET last_used = " + std::to_string(secondsAgo(31LL * 24 * 3600)));
  }

  InProcessServer again(testConfig(), dir);
  // The expired session is answered like an unknown one, and on a path outside the social ones as
  // well.
  EXPECT_EQ(get(again.port(), "/moxel/list_rms" + a.auth()).value("status", 0), 404);
  again.stop();
  // The folder was kept on purpose, so the test removes it itself once the second server has
  // stopped.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quarrimo::servertest
