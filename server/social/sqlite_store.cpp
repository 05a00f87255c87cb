/*
 * Keeps accounts, sessions, friendships, news and installs in one SQLite database.
 * openSqliteStore() opens the handle, sets the connection up and runs the outstanding migrations
 * before giving out the store. The store's methods prepare their SQL in a Stmt, bind values, step,
 * and turn rows into structs; changes that span several statements sit in a Transaction, which
 * rolls back unless committed. SQL errors surface as std::runtime_error, while an absent row or a
 * taken name is an ordinary return value. The methods share the single handle, and no statement is
 * kept between calls.
 */
#include <sqlite3.h>

#include <stdexcept>
#include <string>

#include "server/social/social_store.hpp"

namespace quarrimo::server {

namespace {

// Each entry moves the schema one version up; never edit one that has shipped.
const char* const kMigrations[] = {
    // 1: accounts, sessions, friendships, news, installs
    R"sql(
    CREATE TABLE users (
        user_id INTEGER PRIMARY KEY AUTOINCREMENT,
        avatar_name TEXT NOT NULL UNIQUE COLLATE NOCASE,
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
        created_at INTEGER NOT NULL);
    CREATE INDEX users_by_device ON users(device_id);
    CREATE TABLE sessions (
        sid_hash TEXT PRIMARY KEY,
        user_id INTEGER NOT NULL REFERENCES users(user_id),
        created_at INTEGER NOT NULL,
        last_used INTEGER NOT NULL);
    CREATE INDEX sessions_by_use ON sessions(last_used);
    CREATE TABLE friends (
        user_id INTEGER NOT NULL REFERENCES users(user_id),
        friend_id INTEGER NOT NULL REFERENCES users(user_id),
        status TEXT NOT NULL,
        PRIMARY KEY (user_id, friend_id));
    CREATE TABLE news (
        news_id INTEGER PRIMARY KEY AUTOINCREMENT,
        from_id INTEGER NOT NULL REFERENCES users(user_id),
        friend_id INTEGER,
        game_id INTEGER,
        msg TEXT NOT NULL,
        timestamp INTEGER NOT NULL);
    CREATE INDEX news_by_author ON news(from_id, news_id);
    CREATE TABLE news_hidden (
        user_id INTEGER NOT NULL,
        news_id INTEGER NOT NULL,
        PRIMARY KEY (user_id, news_id));
    CREATE TABLE installs (
        device_id TEXT NOT NULL,
        game_id TEXT NOT NULL,
        app_id TEXT NOT NULL,
        os TEXT NOT NULL,
        os_version TEXT NOT NULL,
        timestamp INTEGER NOT NULL,
        received_at INTEGER NOT NULL,
        PRIMARY KEY (device_id, game_id));
    )sql",
    // 2: when an account was last used, so unused guests can expire; install records keep no
    // device id (they now hold a keyed digest of it)
    R"sql(
    ALTER TABLE users ADD COLUMN last_used INTEGER NOT NULL DEFAULT 0;
    UPDATE users SET last_used = max(created_at,
        coalesce((SELECT max(s.last_used) FROM sessions s WHERE s.user_id = users.user_id), 0));
    CREATE INDEX users_by_status_use ON users(user_status, last_used);
    UPDATE installs SET device_id = 'legacy:' || rowid;
    )sql",
    // 3: an account's sessions found without reading them all (sign-in caps them, a password
    // change and a deletion end them)
    R"sql(
    CREATE INDEX sessions_by_user ON sessions(user_id, created_at);
    )sql",
};

class Db;

// Owns one prepared statement for the length of a scope. Parameters count from 1 and columns from
// 0. The column readers make sense only after step() has given true, and what they return is a
// copy that outlives the statement.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("sql prepare: ") + sqlite3_errmsg(db));
  }
  ~Stmt() { sqlite3_finalize(stmt_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& bind(int i, std::int64_t v) {
    check(sqlite3_bind_int64(stmt_, i, v));
    return *this;
  }
  Stmt& bind(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the string may be gone by
    // the time step() runs.
    check(sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Stmt& bind(int i, const std::optional<std::int64_t>& v) {
    check(v ? sqlite3_bind_int64(stmt_, i, *v) : sqlite3_bind_null(stmt_, i));
    return *this;
  }
  // True while there is a row.
  bool step() {
    // Inserts, updates and deletes give false on success, so callers may ignore the result; a
    // failure, such as a broken constraint, is thrown.
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw std::runtime_error(std::string("sql step: ") + sqlite3_errmsg(db_));
  }
  std::int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
  std::optional<std::int64_t> optInteger(int col) const {
    // sqlite3_column_int64 reads NULL as 0, so the type has to be asked first.
    if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::nullopt;
    return integer(col);
  }
  std::string text(int col) const {
    // The text is fetched before its length, because the fetch may convert the value and
    // sqlite3_column_bytes then counts the converted form. NULL becomes an empty string.
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : "";
  }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) throw std::runtime_error(std::string("sql bind: ") + sqlite3_errmsg(db_));
  }
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

void exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "unknown";
    sqlite3_free(err);
    throw std::runtime_error("sql: " + msg);
  }
}

// BEGIN IMMEDIATE ... COMMIT, rolled back unless committed.
class Transaction {
 public:
  // IMMEDIATE takes the write lock at the start, so a check made inside, such as whether a name is
  // taken, still holds when the write follows. If the lock can't be had this throws, and with no
  // object built there is nothing to roll back.
  explicit Transaction(sqlite3* db) : db_(db) { exec(db_, "BEGIN IMMEDIATE"); }
  ~Transaction() {
    // Calls sqlite3_exec directly because exec() can throw, and a throw from a destructor ends the
    // process. The result is ignored.
    if (!done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  void commit() {
    // `done_` is set only after COMMIT succeeds, so a commit that throws still reaches the
    // rollback.
    exec(db_, "COMMIT");
    done_ = true;
  }

 private:
  sqlite3* db_;
  bool done_ = false;
};

// readUser() reads these by position, so their order and its column numbers 0 to 14 have to change
// together.
const char* kUserColumns =
    "user_id, avatar_name, avatar_id, background_id, user_status, email, gender, country, "
    "birthdate, meta, level, reputation, device_id, password_hash, created_at";

UserRow readUser(const Stmt& s) {
  UserRow u;
  u.id = s.integer(0);
  u.avatarName = s.text(1);
  u.avatarId = static_cast<int>(s.integer(2));
  u.backgroundId = static_cast<int>(s.integer(3));
  u.status = s.text(4);
  u.email = s.text(5);
  u.gender = s.text(6);
  u.country = s.text(7);
  u.birthdate = s.text(8);
  u.meta = s.text(9);
  u.level = static_cast<int>(s.integer(10));
  u.reputation = static_cast<int>(s.integer(11));
  u.deviceId = s.text(12);
  u.passwordHash = s.text(13);
  u.createdAt = s.integer(14);
  return u;
}

NewsRow readNews(const Stmt& s) {
  NewsRow n;
  n.id = s.integer(0);
  n.fromId = s.integer(1);
  n.friendId = s.optInteger(2);
  n.gameId = s.optInteger(3);
  n.message = s.text(4);
  n.timestamp = s.integer(5);
  return n;
}

// Takes ownership of the handle and closes it on destruction. migrate() has to succeed before the
// other methods are used, since it creates their tables.
class SqliteStore final : public SocialStore {
 public:
  explicit SqliteStore(sqlite3* db) : db_(db) {}
  ~SqliteStore() override { sqlite3_close_v2(db_); }

  // The stored version is the number of migrations applied, which is also the index of the next
  // one. At version 1 with three entries, the loop runs entries 1 and 2 and stores 2, then 3; a
  // new database starts from 0 and runs all three.
  void migrate() {
    exec(db_, "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
    std::int64_t version = 0;
    {
      // The inner block finalizes this SELECT before the migrations start, so it leaves no open
      // read on the handle.
      Stmt s(db_, "SELECT version FROM schema_version");
      if (s.step())
        version = s.integer(0);
      else
        exec(db_, "INSERT INTO schema_version (version) VALUES (0)");
    }
    const auto latest = static_cast<std::int64_t>(std::size(kMigrations));
    if (version > latest)
      throw std::runtime_error("the database is of a newer schema (" + std::to_string(version) +
                               ") than this server knows (" + std::to_string(latest) + ")");
    for (auto v = version; v < latest; ++v) {
      // One transaction covers a schema change and its version number, so an interrupted upgrade
      // resumes at the first step not committed.
      Transaction t(db_);
      exec(db_, kMigrations[v]);
      Stmt(db_, "UPDATE schema_version SET version = ?").bind(1, v + 1).step();
      t.commit();
    }
  }

  std::optional<UserRow> userById(std::int64_t id) override {
    Stmt s(db_, (std::string("SELECT ") + kUserColumns + " FROM users WHERE user_id = ?").c_str());
    s.bind(1, id);
    if (!s.step()) return std::nullopt;
    return readUser(s);
  }

  std::optional<UserRow> userByName(const std::string& name) override {
    // The match without regard to case comes from the column's NOCASE collation, not from this
    // query; NOCASE folds ASCII letters only.
    Stmt s(db_, (std::string("SELECT ") + kUserColumns + " FROM users WHERE avatar_name = ?").c_str());
    s.bind(1, name);
    if (!s.step()) return std::nullopt;
    return readUser(s);
  }

  std::vector<UserRow> usersByDevice(const std::string& deviceId) override {
    Stmt s(db_, (std::string("SELECT ") + kUserColumns + " FROM users WHERE device_id = ? ORDER BY user_id").c_str());
    s.bind(1, deviceId);
    std::vector<UserRow> out;
    while (s.step()) out.push_back(readUser(s));
    return out;
  }

  std::optional<std::int64_t> createUser(const UserRow& u) override {
    Transaction t(db_);
    {
      // Checked first so that a taken name gives an empty result; left to the UNIQUE constraint,
      // the insert would throw instead. Returning here rolls back a transaction that has written
      // nothing.
      Stmt taken(db_, "SELECT 1 FROM users WHERE avatar_name = ?");
      taken.bind(1, u.avatarName);
      if (taken.step()) return std::nullopt;
    }
    // The last placeholder, ?14, reuses parameter 14, so `last_used` starts equal to `created_at`.
    // With the column's default of 0 a new guest would at once look long unused.
    Stmt s(db_,
           "INSERT INTO users (avatar_name, avatar_id, background_id, user_status, email, "
           "gender, country, birthdate, meta, level, reputation, device_id, password_hash, "
           "created_at, last_used) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?14)");
    s.bind(1, u.avatarName).bind(2, std::int64_t{u.avatarId}).bind(3, std::int64_t{u.backgroundId});
    s.bind(4, u.status).bind(5, u.email).bind(6, u.gender).bind(7, u.country);
    s.bind(8, u.birthdate).bind(9, u.meta).bind(10, std::int64_t{u.level});
    s.bind(11, std::int64_t{u.reputation}).bind(12, u.deviceId).bind(13, u.passwordHash);
    s.bind(14, u.createdAt);
    s.step();
    auto id = sqlite3_last_insert_rowid(db_);
    t.commit();
    return id;
  }

  bool updateUser(const UserRow& u) override {
    Transaction t(db_);
    {
      // Leaving out the account's own row lets it keep its name or change only the case, such as
      // "pink tiger" to "Pink Tiger".
      Stmt taken(db_, "SELECT 1 FROM users WHERE avatar_name = ? AND user_id <> ?");
      taken.bind(1, u.avatarName).bind(2, u.id);
      if (taken.step()) return false;
    }
    // `device_id` and `created_at` aren't written, so changes to them in `u` have no effect here.
    // An id that matches no account changes nothing and still gives true.
    Stmt s(db_,
           "UPDATE users SET avatar_name = ?, avatar_id = ?, background_id = ?, user_status = ?, "
           "email = ?, gender = ?, country = ?, birthdate = ?, meta = ?, level = ?, "
           "reputation = ?, password_hash = ? WHERE user_id = ?");
    s.bind(1, u.avatarName).bind(2, std::int64_t{u.avatarId}).bind(3, std::int64_t{u.backgroundId});
    s.bind(4, u.status).bind(5, u.email).bind(6, u.gender).bind(7, u.country);
    s.bind(8, u.birthdate).bind(9, u.meta).bind(10, std::int64_t{u.level});
    s.bind(11, std::int64_t{u.reputation}).bind(12, u.passwordHash).bind(13, u.id);
    s.step();
    t.commit();
    return true;
  }

  std::vector<UserRow> randomNamedUsers(int count, std::int64_t excluding) override {
    Stmt s(db_, (std::string("SELECT ") + kUserColumns +
                 " FROM users WHERE user_status = 'NAMED' AND user_id <> ? "
                 "ORDER BY random() LIMIT ?")
                    .c_str());
    s.bind(1, excluding).bind(2, std::int64_t{count});
    std::vector<UserRow> out;
    while (s.step()) out.push_back(readUser(s));
    return out;
  }

  int friendCount(std::int64_t id) override {
    Stmt s(db_, "SELECT count(*) FROM friends WHERE user_id = ? AND status = 'APPROVED'");
    s.bind(1, id);
    // count(*) without GROUP BY gives exactly one row, so the result of step() needs no check.
    s.step();
    return static_cast<int>(s.integer(0));
  }

  void createSession(const std::string& sidHash, std::int64_t userId, std::int64_t now) override {
    Transaction t(db_);
    Stmt s(db_, "INSERT INTO sessions (sid_hash, user_id, created_at, last_used) VALUES (?, ?, ?, ?)");
    s.bind(1, sidHash).bind(2, userId).bind(3, now).bind(4, now);
    s.step();
    Stmt(db_, "UPDATE users SET last_used = ? WHERE user_id = ?").bind(1, now).bind(2, userId).step();
    t.commit();
  }

  std::optional<SessionRow> sessionUser(const std::string& sidHash) override {
    Stmt s(db_, "SELECT user_id, last_used FROM sessions WHERE sid_hash = ?");
    s.bind(1, sidHash);
    if (!s.step()) return std::nullopt;
    return SessionRow{s.integer(0), s.integer(1)};
  }

  void touchSession(const std::string& sidHash, std::int64_t now) override {
    Transaction t(db_);
    Stmt s(db_, "UPDATE sessions SET last_used = ? WHERE sid_hash = ?");
    s.bind(1, now).bind(2, sidHash);
    s.step();
    // Finds the owner through the session row. For an unknown hash the subquery gives NULL, which
    // equals no `user_id`, so neither table changes.
    Stmt(db_, "UPDATE users SET last_used = ? WHERE user_id = (SELECT user_id FROM sessions WHERE sid_hash = ?)")
        .bind(1, now)
        .bind(2, sidHash)
        .step();
    t.commit();
  }

  void deleteSession(const std::string& sidHash) override {
    Stmt s(db_, "DELETE FROM sessions WHERE sid_hash = ?");
    s.bind(1, sidHash);
    s.step();
  }

  void deleteSessionsUnusedSince(std::int64_t before) override {
    Stmt s(db_, "DELETE FROM sessions WHERE last_used < ?");
    s.bind(1, before);
    s.step();
  }

  std::vector<std::string> sessionsOfUser(std::int64_t userId) override {
    // `rowid` settles the order of sessions whose `created_at` is the same.
    Stmt s(db_, "SELECT sid_hash FROM sessions WHERE user_id = ? ORDER BY created_at, rowid");
    s.bind(1, userId);
    std::vector<std::string> out;
    while (s.step()) out.push_back(s.text(0));
    return out;
  }

  std::vector<FriendRow> friendsOf(std::int64_t id) override {
    // The upsert in setFriendship() keeps a row's rowid, so a friend stays in the same place in
    // the list when the status changes.
    Stmt s(db_, "SELECT user_id, friend_id, status FROM friends WHERE user_id = ? ORDER BY rowid");
    s.bind(1, id);
    std::vector<FriendRow> out;
    while (s.step()) out.push_back(FriendRow{s.integer(0), s.integer(1), s.text(2)});
    return out;
  }

  std::optional<std::string> friendStatus(std::int64_t id, std::int64_t other) override {
    Stmt s(db_, "SELECT status FROM friends WHERE user_id = ? AND friend_id = ?");
    s.bind(1, id).bind(2, other);
    if (!s.step()) return std::nullopt;
    return s.text(0);
  }

  void setFriendship(std::int64_t a, std::int64_t b, const std::string& statusOfA,
                     const std::string& statusOfB) override {
    Transaction t(db_);
    // Each direction is a row of its own. With a = 5, b = 9, "SENT" and "RECEIVED", the first run
    // writes (5, 9, SENT) and the second (9, 5, RECEIVED); a row already there gets the new status
    // instead of breaking the primary key.
    const char* sql =
        "INSERT INTO friends (user_id, friend_id, status) VALUES (?, ?, ?) "
        "ON CONFLICT (user_id, friend_id) DO UPDATE SET status = excluded.status";
    Stmt(db_, sql).bind(1, a).bind(2, b).bind(3, statusOfA).step();
    Stmt(db_, sql).bind(1, b).bind(2, a).bind(3, statusOfB).step();
    t.commit();
  }

  void removeFriendship(std::int64_t a, std::int64_t b) override {
    Transaction t(db_);
    Stmt s(db_, "DELETE FROM friends WHERE (user_id = ? AND friend_id = ?) OR (user_id = ? AND friend_id = ?)");
    s.bind(1, a).bind(2, b).bind(3, b).bind(4, a);
    s.step();
    t.commit();
  }

  std::int64_t addNews(const NewsRow& n) override {
    Stmt s(db_, "INSERT INTO news (from_id, friend_id, game_id, msg, timestamp) VALUES (?, ?, ?, ?, ?)");
    s.bind(1, n.fromId).bind(2, n.friendId).bind(3, n.gameId).bind(4, n.message).bind(5, n.timestamp);
    s.step();
    return sqlite3_last_insert_rowid(db_);
  }

  std::optional<NewsRow> newsById(std::int64_t id) override {
    Stmt s(db_, "SELECT news_id, from_id, friend_id, game_id, msg, timestamp FROM news WHERE news_id = ?");
    s.bind(1, id);
    if (!s.step()) return std::nullopt;
    return readNews(s);
  }

  std::vector<NewsRow> newsBy(const std::vector<std::int64_t>& authors, std::int64_t viewer, int count) override {
    std::vector<NewsRow> out;
    if (authors.empty()) return out;
    // Placeholders only: the ids are bound, never written into the text.
    std::string sql = "SELECT news_id, from_id, friend_id, game_id, msg, timestamp FROM news WHERE from_id IN (";
    // Three authors give "?,?,?" and take parameters 1 to 3, which leaves 4 for the viewer and 5
    // for the limit. The binds below have to follow that order.
    for (std::size_t i = 0; i < authors.size(); ++i) sql += i ? ",?" : "?";
    // Newest means last inserted: AUTOINCREMENT ids grow, and `timestamp` plays no part in the
    // order.
    sql +=
        ") AND news_id NOT IN (SELECT news_id FROM news_hidden WHERE user_id = ?) "
        "ORDER BY news_id DESC LIMIT ?";
    Stmt s(db_, sql.c_str());
    int i = 1;
    for (auto a : authors) s.bind(i++, a);
    s.bind(i++, viewer);
    s.bind(i, std::int64_t{count});
    while (s.step()) out.push_back(readNews(s));
    return out;
  }

  void deleteNews(std::int64_t id) override {
    Transaction t(db_);
    // news_hidden declares no foreign key, so SQLite would let these rows stay behind without
    // complaint.
    Stmt(db_, "DELETE FROM news_hidden WHERE news_id = ?").bind(1, id).step();
    Stmt(db_, "DELETE FROM news WHERE news_id = ?").bind(1, id).step();
    t.commit();
  }

  void hideNews(std::int64_t viewer, std::int64_t id) override {
    // Hiding an item twice meets the primary key (viewer, item), and OR IGNORE turns that into no
    // change.
    Stmt s(db_, "INSERT OR IGNORE INTO news_hidden (user_id, news_id) VALUES (?, ?)");
    s.bind(1, viewer).bind(2, id);
    s.step();
  }

  std::vector<std::int64_t> guestsUnusedSince(std::int64_t before) override {
    // createSession() and touchSession() move `last_used` forward, which keeps active guests out
    // of this list. The comparison is strict: with `before` at 1000, a guest last seen at 999 is
    // listed and one seen at 1000 is not.
    Stmt s(db_, "SELECT user_id FROM users WHERE user_status = 'GUEST' AND last_used < ? ORDER BY user_id");
    s.bind(1, before);
    std::vector<std::int64_t> out;
    while (s.step()) out.push_back(s.integer(0));
    return out;
  }

  void deleteUser(std::int64_t id) override {
    Transaction t(db_);
    // Has to run before the news is deleted, since its subquery finds the user's items there.
    Stmt(db_,
         "DELETE FROM news_hidden WHERE user_id = ? OR news_id IN "
         "(SELECT news_id FROM news WHERE from_id = ? OR friend_id = ?)")
        .bind(1, id)
        .bind(2, id)
        .bind(3, id)
        .step();
    Stmt(db_, "DELETE FROM news WHERE from_id = ? OR friend_id = ?").bind(1, id).bind(2, id).step();
    Stmt(db_, "DELETE FROM friends WHERE user_id = ? OR friend_id = ?").bind(1, id).bind(2, id).step();
    Stmt(db_, "DELETE FROM sessions WHERE user_id = ?").bind(1, id).step();
    // Comes last because news, friends and sessions refer to users, and with foreign_keys on
    // SQLite refuses to delete a row that is still referred to.
    Stmt(db_, "DELETE FROM users WHERE user_id = ?").bind(1, id).step();
    t.commit();
  }

  bool recordInstall(const InstallRow& r) override {
    Stmt s(db_,
           "INSERT OR IGNORE INTO installs (device_id, game_id, app_id, os, os_version, "
           "timestamp, received_at) VALUES (?, ?, ?, ?, ?, ?, ?)");
    s.bind(1, r.deviceId).bind(2, r.gameId).bind(3, r.appId).bind(4, r.os).bind(5, r.osVersion);
    s.bind(6, r.timestamp).bind(7, r.receivedAt);
    s.step();
    // The primary key is (device_id, game_id), so a repeat is ignored and counts 0 changes; the
    // first record stays as it was.
    return sqlite3_changes(db_) == 1;
  }

  int installCount() override {
    Stmt s(db_, "SELECT count(*) FROM installs");
    s.step();
    return static_cast<int>(s.integer(0));
  }

 private:
  sqlite3* db_;
};

}  // namespace

std::unique_ptr<SocialStore> openSqliteStore(const std::string& path, std::string& error) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails; it carries the message, so it is
    // read first and closed after. Closing a null handle does nothing.
    error = "cannot open database " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_close_v2(db);
    return nullptr;
  }
  // Owns the handle from here on, so the failure path below closes it by dropping `store`.
  auto store = std::make_unique<SqliteStore>(db);
  try {
    // Set first, so that the statements below can already wait up to 5 seconds for another
    // connection's lock before failing.
    sqlite3_busy_timeout(db, 5000);
    exec(db, "PRAGMA journal_mode = WAL");
    exec(db, "PRAGMA synchronous = NORMAL");
    // Holds for this connection only and has no effect inside a transaction, so it is set before
    // migrate() opens one.
    exec(db, "PRAGMA foreign_keys = ON");
    store->migrate();
  } catch (const std::exception& e) {
    error = path + ": " + e.what();
    return nullptr;
  }
  return store;
}

}  // namespace quarrimo::server
