/*
 * Keeps accounts, sessions, friendships, news and install records in PostgreSQL over one libpq
 * connection. A store method turns its arguments into text parameters, run() executes a statement
 * prepared beforehand by name, check() turns a failure into an exception, and the row readers pick
 * the columns out by position. Changes that take several statements are wrapped in a Transaction,
 * which holds the connection's mutex from BEGIN to the end. The schema has to be current and the
 * statements prepared before the first call, which the open functions at the end see to.
 */
#include <libpq-fe.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "server/social/social_store.hpp"

namespace quarrimo::server {

namespace {

// Each entry moves the schema one version up; never edit one that has shipped.
const char* const kMigrations[] = {
    // 1: accounts, sessions, friendships, news, installs
    R"sql(
    CREATE TABLE users (
        user_id BIGSERIAL PRIMARY KEY,
        avatar_name TEXT NOT NULL,
        avatar_id INTEGER NOT NULL,
        background_id INTEGER NOT NULL,
        user_status TEXT NOT NULL,
        email TEXT NOT NULL DEFAULT '',
        gender TEXT NOT NULL DEFAULT '',
        country TEXT NOT NULL DEFAULT '',
        birthdate TEXT NOT NULL DEFAULT '',
        meta TEXT NOT NULL DEFAULT '',
        level INTEGER NOT NULL DEFAULT 0,
        reputation INTEGER NOT NULL DEFAULT 0,
        device_id TEXT NOT NULL DEFAULT '',
        password_hash TEXT NOT NULL,
        created_at BIGINT NOT NULL);
    CREATE UNIQUE INDEX users_by_name ON users (lower(avatar_name));
    CREATE INDEX users_by_device ON users (device_id);
    CREATE TABLE sessions (
        sid_hash TEXT PRIMARY KEY,
        user_id BIGINT NOT NULL REFERENCES users (user_id),
        created_at BIGINT NOT NULL,
        last_used BIGINT NOT NULL);
    CREATE INDEX sessions_by_use ON sessions (last_used);
    CREATE TABLE friends (
        seq BIGSERIAL,
        user_id BIGINT NOT NULL REFERENCES users (user_id),
        friend_id BIGINT NOT NULL REFERENCES users (user_id),
        status TEXT NOT NULL,
        PRIMARY KEY (user_id, friend_id));
    CREATE TABLE news (
        news_id BIGSERIAL PRIMARY KEY,
        from_id BIGINT NOT NULL REFERENCES users (user_id),
        friend_id BIGINT,
        game_id BIGINT,
        msg TEXT NOT NULL,
        timestamp BIGINT NOT NULL);
    CREATE INDEX news_by_author ON news (from_id, news_id);
    CREATE TABLE news_hidden (
        user_id BIGINT NOT NULL,
        news_id BIGINT NOT NULL,
        PRIMARY KEY (user_id, news_id));
    CREATE TABLE installs (
        device_id TEXT NOT NULL,
        game_id TEXT NOT NULL,
        app_id TEXT NOT NULL,
        os TEXT NOT NULL,
        os_version TEXT NOT NULL,
        timestamp BIGINT NOT NULL,
        received_at BIGINT NOT NULL,
        PRIMARY KEY (device_id, game_id));
    )sql",
    // 2: when an account was last used, so unused guests can expire; install records keep no
    // device id (they now hold a keyed digest of it)
    R"sql(
    ALTER TABLE users ADD COLUMN last_used BIGINT NOT NULL DEFAULT 0;
    UPDATE users SET last_used = GREATEST(created_at,
        COALESCE((SELECT max(s.last_used) FROM sessions s WHERE s.user_id = users.user_id), 0));
    CREATE INDEX users_by_status_use ON users (user_status, last_used);
    UPDATE installs SET device_id = 'legacy:' || md5(device_id);
    )sql",
    // 3: an account's sessions found without reading them all (sign-in caps them, a password
    // change and a deletion end them)
    R"sql(
    CREATE INDEX sessions_by_user ON sessions (user_id, created_at);
    )sql",
    // 4: an account's sessions in the order they were opened; created_at is in whole seconds,
    // and a tie broken by hash ended a random one of several opened within one second. Sessions
    // already there are numbered by created_at, then hash, as they were read before.
    R"sql(
    ALTER TABLE sessions ADD COLUMN seq BIGSERIAL;
    UPDATE sessions SET seq = o.n
        FROM (SELECT sid_hash, row_number() OVER (ORDER BY created_at, sid_hash) AS n FROM sessions) o
        WHERE sessions.sid_hash = o.sid_hash;
    DROP INDEX sessions_by_user;
    CREATE INDEX sessions_by_user ON sessions (user_id, seq);
    )sql",
};

// Every processes' migrations queue on this one lock, so N servers starting together apply
// each step once.
constexpr const char* kMigrationLock = "SELECT pg_advisory_xact_lock(7215530418)";

// readUser() reads these by position, so a column added, removed or moved here has to change there
// as well.
const char* kUserColumns =
    "user_id, avatar_name, avatar_id, background_id, user_status, email, gender, country, "
    "birthdate, meta, level, reputation, device_id, password_hash, created_at";

// `where` is pasted into the SQL as it stands, so it must be constant text; values go in as $1, $2
// and so on.
std::string userSelect(const char* where) { return std::string("SELECT ") + kUserColumns + " FROM users " + where; }

// The statements, prepared once per connection; parameters are always bound, never spliced.
// `retry` marks those that may be sent again after a lost connection without changing
// anything twice.
struct Statement {
  // Serves both as the server's name for the prepared statement and as the key run() looks it up
  // by.
  const char* name;
  std::string sql;
  // False for add_news, for example: the insert may have been committed just before the connection
  // broke, and sending it again would post the item twice.
  bool retry;
};

const std::vector<Statement>& statements() {
  // Built once and never changed, so pointers to its entries stay valid for every store in the
  // process.
  static const std::vector<Statement> all = {
      {"user_by_id", userSelect("WHERE user_id = $1"), true},
      {"user_by_name", userSelect("WHERE lower(avatar_name) = lower($1)"), true},
      {"users_by_device", userSelect("WHERE device_id = $1 ORDER BY user_id"), true},
      {"create_user",
       "INSERT INTO users (avatar_name, avatar_id, background_id, user_status, email, gender, "
       "country, birthdate, meta, level, reputation, device_id, password_hash, created_at, last_used) "
       "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $14) "
       "ON CONFLICT DO NOTHING RETURNING user_id",
       false},
      {"update_user",
       "UPDATE users SET avatar_name = $1, avatar_id = $2, background_id = $3, user_status = $4, "
       "email = $5, gender = $6, country = $7, birthdate = $8, meta = $9, level = $10, "
       "reputation = $11, password_hash = $12 WHERE user_id = $13",
       true},
      {"random_named", userSelect("WHERE user_status = 'NAMED' AND user_id <> $1 ORDER BY random() LIMIT $2"), true},
      {"friend_count", "SELECT count(*) FROM friends WHERE user_id = $1 AND status = 'APPROVED'", true},
      {"create_session", "INSERT INTO sessions (sid_hash, user_id, created_at, last_used) VALUES ($1, $2, $3, $3)",
       false},
      {"session_user", "SELECT user_id, last_used FROM sessions WHERE sid_hash = $1", true},
      {"touch_session", "UPDATE sessions SET last_used = $2 WHERE sid_hash = $1", true},
      {"touch_user", "UPDATE users SET last_used = $2 WHERE user_id = $1", true},
      {"touch_user_of_session",
       "UPDATE users SET last_used = $2 WHERE user_id = (SELECT user_id FROM sessions WHERE sid_hash = $1)", true},
      {"guests_unused", "SELECT user_id FROM users WHERE user_status = 'GUEST' AND last_used < $1 ORDER BY user_id",
       true},
      {"delete_user_hidden",
       "DELETE FROM news_hidden WHERE user_id = $1 OR news_id IN "
       "(SELECT news_id FROM news WHERE from_id = $1 OR friend_id = $1)",
       false},
      {"delete_user_news", "DELETE FROM news WHERE from_id = $1 OR friend_id = $1", false},
      {"delete_user_friends", "DELETE FROM friends WHERE user_id = $1 OR friend_id = $1", false},
      {"delete_user_sessions", "DELETE FROM sessions WHERE user_id = $1", false},
      {"delete_user", "DELETE FROM users WHERE user_id = $1", false},
      {"delete_session", "DELETE FROM sessions WHERE sid_hash = $1", true},
      {"delete_sessions_unused", "DELETE FROM sessions WHERE last_used < $1", true},
      {"sessions_of_user", "SELECT sid_hash FROM sessions WHERE user_id = $1 ORDER BY seq", true},
      {"friends_of", "SELECT user_id, friend_id, status FROM friends WHERE user_id = $1 ORDER BY seq", true},
      {"friend_status", "SELECT status FROM friends WHERE user_id = $1 AND friend_id = $2", true},
      {"set_friend",
       "INSERT INTO friends (user_id, friend_id, status) VALUES ($1, $2, $3) "
       "ON CONFLICT (user_id, friend_id) DO UPDATE SET status = excluded.status",
       false},
      {"remove_friendship",
       "DELETE FROM friends WHERE (user_id = $1 AND friend_id = $2) OR (user_id = $2 AND friend_id = $1)", true},
      {"add_news",
       "INSERT INTO news (from_id, friend_id, game_id, msg, timestamp) VALUES ($1, $2, $3, $4, $5) "
       "RETURNING news_id",
       false},
      {"news_by_id", "SELECT news_id, from_id, friend_id, game_id, msg, timestamp FROM news WHERE news_id = $1", true},
      {"news_by",
       "SELECT news_id, from_id, friend_id, game_id, msg, timestamp FROM news "
       "WHERE from_id = ANY($1::bigint[]) "
       "AND news_id NOT IN (SELECT news_id FROM news_hidden WHERE user_id = $2) "
       "ORDER BY news_id DESC LIMIT $3",
       true},
      {"delete_news_hidden", "DELETE FROM news_hidden WHERE news_id = $1", false},
      {"delete_news", "DELETE FROM news WHERE news_id = $1", false},
      {"hide_news", "INSERT INTO news_hidden (user_id, news_id) VALUES ($1, $2) ON CONFLICT DO NOTHING", true},
      {"record_install",
       "INSERT INTO installs (device_id, game_id, app_id, os, os_version, timestamp, received_at) "
       "VALUES ($1, $2, $3, $4, $5, $6, $7) ON CONFLICT DO NOTHING",
       false},
      {"install_count", "SELECT count(*) FROM installs", true},
  };
  return all;
}

// A parameter: text, or SQL NULL.
using Param = std::optional<std::string>;

Param num(std::int64_t v) { return std::to_string(v); }
// An absent value becomes SQL NULL, not 0.
Param num(const std::optional<std::int64_t>& v) { return v ? num(*v) : std::nullopt; }

// Owns one libpq result and frees it once. It can be moved but not copied, since two owners would
// clear the same result twice. PQclear accepts null, so a moved-from object is destroyed without
// harm.
class Result {
 public:
  explicit Result(PGresult* r) : r_(r) {}
  ~Result() { PQclear(r_); }
  Result(Result&& o) noexcept : r_(std::exchange(o.r_, nullptr)) {}
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  // The swap leaves the old result in the temporary, whose destructor frees it; run() relies on
  // this when a second attempt replaces the first.
  Result& operator=(Result&& o) noexcept {
    std::swap(r_, o.r_);
    return *this;
  }

  int rows() const { return PQntuples(r_); }
  bool null(int row, int col) const { return PQgetisnull(r_, row, col); }
  std::string text(int row, int col) const {
    return std::string(PQgetvalue(r_, row, col), static_cast<std::size_t>(PQgetlength(r_, row, col)));
  }
  // Results come as text. libpq gives an empty string for NULL, which would read as 0 here, so
  // columns that may be NULL go through optInteger().
  std::int64_t integer(int row, int col) const { return std::strtoll(PQgetvalue(r_, row, col), nullptr, 10); }
  std::optional<std::int64_t> optInteger(int row, int col) const {
    if (null(row, col)) return std::nullopt;
    return integer(row, col);
  }
  // The number of rows as text, such as "1" after an insert that took effect and "0" after one
  // skipped by ON CONFLICT.
  std::string affected() const { return PQcmdTuples(r_); }
  // Lends the pointer only; this object still frees it.
  PGresult* get() const { return r_; }

 private:
  PGresult* r_;
};

// A statement refused for breaking a constraint (a name taken, a user who does not exist).
struct Conflict : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The numbers are positions in kUserColumns, so every query read by this function has to select
// exactly that list.
UserRow readUser(const Result& r, int i) {
  UserRow u;
  u.id = r.integer(i, 0);
  u.avatarName = r.text(i, 1);
  u.avatarId = static_cast<int>(r.integer(i, 2));
  u.backgroundId = static_cast<int>(r.integer(i, 3));
  u.status = r.text(i, 4);
  u.email = r.text(i, 5);
  u.gender = r.text(i, 6);
  u.country = r.text(i, 7);
  u.birthdate = r.text(i, 8);
  u.meta = r.text(i, 9);
  u.level = static_cast<int>(r.integer(i, 10));
  u.reputation = static_cast<int>(r.integer(i, 11));
  u.deviceId = r.text(i, 12);
  u.passwordHash = r.text(i, 13);
  u.createdAt = r.integer(i, 14);
  return u;
}

// Both news queries select the same six columns in this order. The friend and game ids may be
// NULL, the others may not.
NewsRow readNews(const Result& r, int i) {
  NewsRow n;
  n.id = r.integer(i, 0);
  n.fromId = r.integer(i, 1);
  n.friendId = r.optInteger(i, 2);
  n.gameId = r.optInteger(i, 3);
  n.message = r.text(i, 4);
  n.timestamp = r.integer(i, 5);
  return n;
}

// One connection, one statement at a time: mutex_ guards the connection and the transaction flag,
// so threads sharing a store wait for each other.
class PostgresStore final : public SocialStore {
 public:
  // Takes over the connection and closes it in the destructor. Nothing is prepared yet: migrate()
  // or prepare() has to run before any other method.
  explicit PostgresStore(PGconn* conn) : conn_(conn) {
    for (const auto& s : statements()) byName_[s.name] = &s;
  }
  ~PostgresStore() override { PQfinish(conn_); }

  bool sharedByServers() const override { return true; }

  // Brings the schema up to date in one transaction, so a step that fails leaves the database as
  // it was. A database at version 2 runs entries 2 and 3 of the list and ends at 4.
  void migrate() {
    Transaction t(*this);
    // Taken before the version is read and held until the transaction ends. A second server waits
    // here, then reads the version the first one wrote and finds nothing left to do.
    simple(kMigrationLock);
    simple("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
    // The table holds a single row; none yet means a new database, which starts at 0.
    Result v = simple("SELECT version FROM schema_version");
    std::int64_t version = 0;
    if (v.rows() > 0)
      version = v.integer(0, 0);
    else
      simple("INSERT INTO schema_version (version) VALUES (0)");
    const auto latest = static_cast<std::int64_t>(std::size(kMigrations));
    // An older server must not work on a schema it does not know. The exception rolls the
    // transaction back.
    if (version > latest)
      throw std::runtime_error("the database is of a newer schema (" + std::to_string(version) +
                               ") than this server knows (" + std::to_string(latest) + ")");
    // Entry i leads from version i to i + 1. An entry holds several statements, which PQexec
    // accepts in one string and a prepared statement would not.
    for (auto i = version; i < latest; ++i) simple(kMigrations[i]);
    simple(("UPDATE schema_version SET version = " + std::to_string(latest)).c_str());
    t.commit();
    // Only now, because the server checks a statement against existing tables and columns when it
    // is prepared.
    prepareAll();
  }

  // For a connection to a database whose schema is already current: no lock and no version check.
  void prepare() { prepareAll(); }

  std::optional<UserRow> userById(std::int64_t id) override {
    auto r = run("user_by_id", {num(id)});
    if (!r.rows()) return std::nullopt;
    return readUser(r, 0);
  }

  // Letter case is ignored on both sides, in the same form as the unique index, which both
  // enforces this rule and serves the lookup.
  std::optional<UserRow> userByName(const std::string& name) override {
    auto r = run("user_by_name", {name});
    if (!r.rows()) return std::nullopt;
    return readUser(r, 0);
  }

  std::vector<UserRow> usersByDevice(const std::string& deviceId) override {
    auto r = run("users_by_device", {deviceId});
    std::vector<UserRow> out;
    for (int i = 0; i < r.rows(); ++i) out.push_back(readUser(r, i));
    return out;
  }

  // A taken name is not an error here: ON CONFLICT DO NOTHING returns no row. The creation time is
  // bound once but also fills last_used, so a new guest does not look long unused.
  std::optional<std::int64_t> createUser(const UserRow& u) override {
    auto r = run("create_user",
                 {u.avatarName, num(u.avatarId), num(u.backgroundId), u.status, u.email, u.gender, u.country,
                  u.birthdate, u.meta, num(u.level), num(u.reputation), u.deviceId, u.passwordHash, num(u.createdAt)});
    if (!r.rows()) return std::nullopt;  // the name is taken
    return r.integer(0, 0);
  }

  // False means the new name collides with another account's, ignoring case. The device id and the
  // creation time are not written, so changes to them in `u` have no effect.
  bool updateUser(const UserRow& u) override {
    try {
      run("update_user", {u.avatarName, num(u.avatarId), num(u.backgroundId), u.status, u.email, u.gender, u.country,
                          u.birthdate, u.meta, num(u.level), num(u.reputation), u.passwordHash, num(u.id)});
    } catch (const Conflict&) {
      return false;
    }
    return true;
  }

  // Fewer than `count` come back when there are not enough named users.
  std::vector<UserRow> randomNamedUsers(int count, std::int64_t excluding) override {
    auto r = run("random_named", {num(excluding), num(count)});
    std::vector<UserRow> out;
    for (int i = 0; i < r.rows(); ++i) out.push_back(readUser(r, i));
    return out;
  }

  // A count gives one row even when nothing matches, so reading row 0 needs no check. Pending
  // requests are not counted.
  int friendCount(std::int64_t id) override { return static_cast<int>(run("friend_count", {num(id)}).integer(0, 0)); }

  // Opening a session also counts as using the account, which keeps a guest from expiring. Both
  // are written or neither.
  void createSession(const std::string& sidHash, std::int64_t userId, std::int64_t now) override {
    Transaction t(*this);
    run("create_session", {sidHash, num(userId), num(now)});
    run("touch_user", {num(userId), num(now)});
    t.commit();
  }

  std::optional<SessionRow> sessionUser(const std::string& sidHash) override {
    auto r = run("session_user", {sidHash});
    if (!r.rows()) return std::nullopt;
    return SessionRow{r.integer(0, 0), r.integer(0, 1)};
  }

  // The account is found through the session. If the session is gone, the lookup yields NULL and
  // neither statement changes a row.
  void touchSession(const std::string& sidHash, std::int64_t now) override {
    Transaction t(*this);
    run("touch_session", {sidHash, num(now)});
    run("touch_user_of_session", {sidHash, num(now)});
    t.commit();
  }

  void deleteSession(const std::string& sidHash) override { run("delete_session", {sidHash}); }

  void deleteSessionsUnusedSince(std::int64_t before) override { run("delete_sessions_unused", {num(before)}); }

  // In the order the sessions were opened, oldest first, going by seq rather than by the time in
  // whole seconds.
  std::vector<std::string> sessionsOfUser(std::int64_t userId) override {
    auto r = run("sessions_of_user", {num(userId)});
    std::vector<std::string> out;
    for (int i = 0; i < r.rows(); ++i) out.push_back(r.text(i, 0));
    return out;
  }

  // In the order the rows were first made: a later change of status updates the row in place and
  // keeps its seq, so an approved request does not move in the list.
  std::vector<FriendRow> friendsOf(std::int64_t id) override {
    auto r = run("friends_of", {num(id)});
    std::vector<FriendRow> out;
    for (int i = 0; i < r.rows(); ++i) out.push_back(FriendRow{r.integer(i, 0), r.integer(i, 1), r.text(i, 2)});
    return out;
  }

  // Reads only the row on the side of `id`; the other side may say something different, as SENT
  // does against RECEIVED.
  std::optional<std::string> friendStatus(std::int64_t id, std::int64_t other) override {
    auto r = run("friend_status", {num(id), num(other)});
    if (!r.rows()) return std::nullopt;
    return r.text(0, 0);
  }

  // Writes both sides in one transaction, so no friendship is left with a single row. A side that
  // already has a row only gets the new status.
  void setFriendship(std::int64_t a, std::int64_t b, const std::string& statusOfA,
                     const std::string& statusOfB) override {
    Transaction t(*this);
    run("set_friend", {num(a), num(b), statusOfA});
    run("set_friend", {num(b), num(a), statusOfB});
    t.commit();
  }

  // One statement takes both rows, so it needs no transaction. Removing a friendship that does not
  // exist is no error, which is also why it may be sent again.
  void removeFriendship(std::int64_t a, std::int64_t b) override { run("remove_friendship", {num(a), num(b)}); }

  // The new id comes back from the insert itself. An author who is not in users breaks the foreign
  // key and ends in a Conflict.
  std::int64_t addNews(const NewsRow& n) override {
    return run("add_news", {num(n.fromId), num(n.friendId), num(n.gameId), n.message, num(n.timestamp)}).integer(0, 0);
  }

  std::optional<NewsRow> newsById(std::int64_t id) override {
    auto r = run("news_by_id", {num(id)});
    if (!r.rows()) return std::nullopt;
    return readNews(r, 0);
  }

  // Newest first, by id, without the items `viewer` has hidden.
  std::vector<NewsRow> newsBy(const std::vector<std::int64_t>& authors, std::int64_t viewer, int count) override {
    std::vector<NewsRow> out;
    if (authors.empty()) return out;
    // An array literal of numbers only, bound as one parameter.
    std::string array = "{";
    // Authors 7 and 12 become {7,12}, with a comma before each number but the first.
    for (std::size_t i = 0; i < authors.size(); ++i) array += (i ? "," : "") + std::to_string(authors[i]);
    array += "}";
    auto r = run("news_by", {array, num(viewer), num(count)});
    for (int i = 0; i < r.rows(); ++i) out.push_back(readNews(r, i));
    return out;
  }

  // news_hidden has no foreign key to news, so the marks for this item would stay behind if they
  // were not deleted here.
  void deleteNews(std::int64_t id) override {
    Transaction t(*this);
    run("delete_news_hidden", {num(id)});
    run("delete_news", {num(id)});
    t.commit();
  }

  // Hiding an item twice leaves one mark and is no error.
  void hideNews(std::int64_t viewer, std::int64_t id) override { run("hide_news", {num(viewer), num(id)}); }

  std::vector<std::int64_t> guestsUnusedSince(std::int64_t before) override {
    auto r = run("guests_unused", {num(before)});
    std::vector<std::int64_t> out;
    for (int i = 0; i < r.rows(); ++i) out.push_back(r.integer(i, 0));
    return out;
  }

  // Removes the account with everything that hangs on it, in one transaction, so a failure half
  // way leaves the account whole. News in which others mention this user goes too.
  void deleteUser(std::int64_t id) override {
    Transaction t(*this);
    // The order matters: the hidden marks are found through the news rows and must go before them,
    // and the users row comes last because news, friends and sessions refer to it.
    for (const char* step :
         {"delete_user_hidden", "delete_user_news", "delete_user_friends", "delete_user_sessions", "delete_user"})
      run(step, {num(id)});
    t.commit();
  }

  // True only the first time a device and game pair is seen. A repeat keeps the first record with
  // its times and version.
  bool recordInstall(const InstallRow& r) override {
    return run("record_install",
               {r.deviceId, r.gameId, r.appId, r.os, r.osVersion, num(r.timestamp), num(r.receivedAt)})
               .affected() == "1";
  }

  int installCount() override { return static_cast<int>(run("install_count", {}).integer(0, 0)); }

 private:
  // BEGIN ... COMMIT, rolled back unless committed; no retry inside one.
  class Transaction {
   public:
    // The lock comes first, so no other thread's statement can land between BEGIN and COMMIT. If
    // BEGIN fails, the constructor throws, the flag is never set and the lock is released.
    explicit Transaction(PostgresStore& s) : s_(s), lock_(s.mutex_) {
      s_.simple("BEGIN");
      // From here on run() must not reconnect: a new connection would have lost the statements
      // already sent, and the rest would be applied without them.
      s_.inTransaction_ = true;
    }
    ~Transaction() {
      // This body runs before lock_ is released, so the rollback still belongs to this
      // transaction.
      s_.inTransaction_ = false;
      // Sent directly, without check(), because a destructor running during an exception must not
      // throw another.
      if (!done_) PQclear(PQexec(s_.conn_, "ROLLBACK"));
    }
    void commit() {
      // done_ is set only after COMMIT has been accepted; if it throws, the destructor still sends
      // a ROLLBACK.
      s_.simple("COMMIT");
      done_ = true;
    }

   private:
    PostgresStore& s_;
    std::unique_lock<std::recursive_mutex> lock_;
    bool done_ = false;
  };

  // A constant statement of our own (schema, transaction control); never outside input.
  Result simple(const char* sql) {
    // Within a Transaction this thread already holds the mutex, so it has to be a recursive one.
    std::lock_guard lock(mutex_);
    Result r(PQexec(conn_, sql));
    check(r, sql);
    return r;
  }

  // Prepared statements belong to a connection, not to the database, so each new connection needs
  // them again. On the same connection a second run would fail, as the names are in use. No
  // parameter types are given; the server works them out from the SQL.
  void prepareAll() {
    for (const auto& s : statements()) {
      Result r(PQprepare(conn_, s.name, s.sql.c_str(), 0, nullptr));
      check(r, s.name);
    }
  }

  // The way the store methods reach the database. `name` must be one of statements(); any other
  // throws from at(). Parameters are bound in order, the first as $1.
  Result run(const char* name, const std::vector<Param>& params) {
    std::lock_guard lock(mutex_);
    const Statement& st = *byName_.at(name);
    // A connection lost while idle (the database restarted) is made again before use.
    if (PQstatus(conn_) != CONNECTION_OK && !inTransaction_) reconnect();
    // These point into the strings in `params`, which outlive the call. A null pointer is how
    // libpq takes SQL NULL.
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
    // Without lengths and formats the parameters are sent as text, and the final 0 asks for text
    // results, which the readers in Result expect.
    Result r(PQexecPrepared(conn_, name, static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0));
    // The loss may show only once the statement is sent. It is repeated once, and only if marked
    // for it and outside a transaction; otherwise check() reports the failure and the next call
    // reconnects.
    if (PQstatus(conn_) != CONNECTION_OK && !inTransaction_ && st.retry) {
      reconnect();
      r = Result(PQexecPrepared(conn_, name, static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0));
    }
    check(r, name);
    return r;
  }

  // PQreset connects again with the same settings, but as a new session without prepared
  // statements, so they are made again before anything runs.
  void reconnect() {
    PQreset(conn_);
    if (PQstatus(conn_) != CONNECTION_OK) throw std::runtime_error(std::string("postgres: ") + PQerrorMessage(conn_));
    prepareAll();
  }

  // Returns quietly on success, with or without rows, and throws on everything else. Broken
  // constraints get their own type so that updateUser() can tell a taken name from a failing
  // database.
  void check(const Result& r, const char* what) {
    PGresult* raw = r.get();
    // libpq may return no result at all, for instance when the statement could not be sent; the
    // message is then taken from the connection.
    auto status = raw ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
    std::string message = raw ? PQresultErrorMessage(raw) : PQerrorMessage(conn_);
    // Errors raised by libpq itself, such as a lost connection, carry no SQLSTATE, so the field
    // can be null.
    const char* state = raw ? PQresultErrorField(raw, PG_DIAG_SQLSTATE) : nullptr;
    std::string code = state ? state : "";
    if (code == "23505" || code == "23503")  // unique or foreign key violation
      throw Conflict(std::string("postgres ") + what + ": " + message);
    throw std::runtime_error(std::string("postgres ") + what + ": " + message);
  }

  PGconn* conn_;
  // Recursive because run() and simple() lock it again on the thread that has the transaction
  // open.
  std::recursive_mutex mutex_;  // a transaction holds it across its statements
  // Set and cleared by Transaction and read by run(), in both cases with the mutex held.
  bool inTransaction_ = false;
  std::unordered_map<std::string, const Statement*> byName_;
};

}  // namespace

namespace {

// Gives a store that is connected but not yet prepared, or null with the reason in `error`.
std::unique_ptr<PostgresStore> connect(const std::string& url, std::string& error) {
  PGconn* conn = PQconnectdb(url.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    // The message belongs to the connection, so it is copied before PQfinish. A failed attempt
    // still leaves an object that has to be freed.
    error = std::string("cannot connect to PostgreSQL: ") + PQerrorMessage(conn);
    PQfinish(conn);
    return nullptr;
  }
  // "already exists, skipping" and the like are for a console, not the server's log.
  PQsetNoticeProcessor(
      conn, [](void*, const char*) {}, nullptr);
  // From here the store owns the connection and closes it.
  return std::make_unique<PostgresStore>(conn);
}

}  // namespace

// Opens the database and brings its schema up to date. Failures come back as null and a text, not
// as an exception; the store is destroyed on the way out and its connection closed.
std::unique_ptr<SocialStore> openPostgresStore(const std::string& url, std::string& error) {
  auto store = connect(url, error);
  if (!store) return nullptr;
  try {
    store->migrate();
  } catch (const std::exception& e) {
    error = e.what();
    return nullptr;
  }
  return store;
}

// Opens a connection without touching the schema. If the tables are not there yet, preparing the
// statements fails and the reason ends up in `error`.
std::unique_ptr<SocialStore> openPostgresConnection(const std::string& url, std::string& error) {
  auto store = connect(url, error);
  if (!store) return nullptr;
  try {
    store->prepare();
  } catch (const std::exception& e) {
    error = e.what();
    return nullptr;
  }
  return store;
}

// rfind with position 0 can match only at the very start, so this is a prefix test that does not
// search the rest of the string.
bool isPostgresUrl(const std::string& location) {
  return location.rfind("postgres://", 0) == 0 || location.rfind("postgresql://", 0) == 0;
}

// Whatever does not begin with one of the PostgreSQL schemes is handed to the SQLite store, so a
// mistyped scheme ends up there as well.
std::unique_ptr<SocialStore> openSocialStore(const std::string& location, std::string& error) {
  return isPostgresUrl(location) ? openPostgresStore(location, error) : openSqliteStore(location, error);
}

}  // namespace quarrimo::server
