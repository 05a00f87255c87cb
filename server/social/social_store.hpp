#pragma once
// Storage of the social service: accounts, sessions, friendships, news and installs, in SQLite
// (one process) or PostgreSQL (any number of processes sharing it).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarrimo::server {

struct UserRow {
  std::int64_t id = 0;
  std::string avatarName;
  int avatarId = 1;
  int backgroundId = 1;
  std::string status = "GUEST";  // "GUEST" or "NAMED"
  std::string email, gender, country, birthdate, meta;
  int level = 0;
  int reputation = 0;
  std::string deviceId;
  std::string passwordHash;  // argon2id, as crypto_pwhash_str writes it
  std::int64_t createdAt = 0;
};

struct FriendRow {
  std::int64_t userId = 0;
  std::int64_t friendId = 0;
  std::string status;  // "APPROVED", "SENT" or "RECEIVED", as seen by userId
};

struct NewsRow {
  std::int64_t id = 0;
  std::int64_t fromId = 0;
  std::optional<std::int64_t> friendId;
  std::optional<std::int64_t> gameId;
  std::string message;
  std::int64_t timestamp = 0;
};

struct InstallRow {
  std::string deviceId, gameId, appId, os, osVersion;
  std::int64_t timestamp = 0;
  std::int64_t receivedAt = 0;
};

class SocialStore {
 public:
  virtual ~SocialStore() = default;

  // A database server of its own, reached over the network (its queries are kept off the
  // event thread where they can be), rather than a file of this process.
  virtual bool sharedByServers() const { return false; }

  virtual std::optional<UserRow> userById(std::int64_t id) = 0;
  // Names compare without regard to case, so nobody can take "Pink Tiger" beside "pink tiger".
  virtual std::optional<UserRow> userByName(const std::string& name) = 0;
  virtual std::vector<UserRow> usersByDevice(const std::string& deviceId) = 0;
  // Nothing when the name is taken.
  virtual std::optional<std::int64_t> createUser(const UserRow& row) = 0;
  // False when the new name is taken by another account.
  virtual bool updateUser(const UserRow& row) = 0;
  virtual std::vector<UserRow> randomNamedUsers(int count, std::int64_t excluding) = 0;
  virtual int friendCount(std::int64_t id) = 0;

  virtual void createSession(const std::string& sidHash, std::int64_t userId, std::int64_t now) = 0;
  struct SessionRow {
    std::int64_t userId = 0;
    std::int64_t lastUsed = 0;
  };
  virtual std::optional<SessionRow> sessionUser(const std::string& sidHash) = 0;
  virtual void touchSession(const std::string& sidHash, std::int64_t now) = 0;
  virtual void deleteSession(const std::string& sidHash) = 0;
  virtual void deleteSessionsUnusedSince(std::int64_t before) = 0;
  // The session hashes of a user, oldest first.
  virtual std::vector<std::string> sessionsOfUser(std::int64_t userId) = 0;

  virtual std::vector<FriendRow> friendsOf(std::int64_t id) = 0;
  virtual std::optional<std::string> friendStatus(std::int64_t id, std::int64_t other) = 0;
  // Both rows of a friendship change together, or neither.
  virtual void setFriendship(std::int64_t a, std::int64_t b, const std::string& statusOfA,
                             const std::string& statusOfB) = 0;
  virtual void removeFriendship(std::int64_t a, std::int64_t b) = 0;

  virtual std::int64_t addNews(const NewsRow& row) = 0;
  virtual std::optional<NewsRow> newsById(std::int64_t id) = 0;
  // Items by any of `authors`, newest first, leaving out those `viewer` has hidden.
  virtual std::vector<NewsRow> newsBy(const std::vector<std::int64_t>& authors, std::int64_t viewer, int count) = 0;
  virtual void deleteNews(std::int64_t id) = 0;
  virtual void hideNews(std::int64_t viewer, std::int64_t id) = 0;

  // Guests whose last sign-in or request was before `before` (seconds since 1970).
  virtual std::vector<std::int64_t> guestsUnusedSince(std::int64_t before) = 0;
  // Every row that names the user goes with it: sessions, friendships both ways, news by
  // or about the user and who hid it, the account itself. One transaction.
  virtual void deleteUser(std::int64_t id) = 0;

  // True when this device's install of this game is new.
  virtual bool recordInstall(const InstallRow& row) = 0;
  virtual int installCount() = 0;
};

// Opens (creating or migrating) an SQLite database; nothing and a reason on failure.
std::unique_ptr<SocialStore> openSqliteStore(const std::string& path, std::string& error);

// Connects to PostgreSQL ("postgresql://user@host:port/db") and brings its schema up to date
// (several servers starting at once take turns); nothing and a reason on failure.
std::unique_ptr<SocialStore> openPostgresStore(const std::string& url, std::string& error);

// One more connection to a PostgreSQL whose schema a store opened above brought up to date.
std::unique_ptr<SocialStore> openPostgresConnection(const std::string& url, std::string& error);

bool isPostgresUrl(const std::string& location);

// A PostgreSQL URL or the path of an SQLite file.
std::unique_ptr<SocialStore> openSocialStore(const std::string& location, std::string& error);

}  // namespace quarrimo::server
