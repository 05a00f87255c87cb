#pragma once
// The settings store: per-account records, one of them current, kept in "settings.data" of the
// documents folder. Passwords live in the credential store, never in the file.
//
// File: {"curr_user": "<id>", "users": {"<id>": {record}, ...}}, ids as text.
// Nothing reaches the file until saveData(). A file that cannot be decoded is renamed to
// "settings.data.bad" (so nothing is silently lost) and the store starts with defaults.
#include <string>

#include "engine/core/ref.hpp"
#include "engine/platform/file_store.hpp"
#include "engine/platform/log.hpp"

namespace quarrimo {

using engine::Json;

class Settings {
 public:
  static constexpr const char* kFileName = "settings.data";
  static constexpr const char* kBadFileName = "settings.data.bad";
  static constexpr const char* gDefUserID = "DEF_EMPTY_USER";
  // The credential store's service name for account passwords.
  static constexpr const char* kCredentialService = "quarrimo.settings";

  // The defaults every account record starts from (a fresh deep copy each time).
  static Json settings_table();

  // Reads the file at once (loadData). log may be null; it never sees a password.
  Settings(engine::FileStore& files, engine::CredentialStore& credentials, const engine::Log* log = nullptr);
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  void loadData();
  void saveData();

  void setUser(const std::string& userId);
  void setGuestUser();
  // Forgets an account the service no longer has: its record and its saved password. When it
  // was the current one, the device starts again from a fresh guest record.
  void removeUser(const std::string& userId);
  const std::string& getCurrentUser() const { return curr_user_; }

  // A null value removes the key.
  void setValue(const std::string& key, const Json& value);
  // Null when the current record has no such key.
  Json getValue(const std::string& key) const;
  // The current record itself; callers read fields from it to build requests.
  Json& getAllSettings();
  const Json& getAllSettings() const;

  // Every account record by id (for tools and tests).
  const Json& users() const { return users_; }

 private:
  void ensureCurrentRecord();
  void note(const std::string& line) const;

  engine::FileStore& files_;
  engine::CredentialStore& credentials_;
  const engine::Log* log_;
  std::string curr_user_ = gDefUserID;
  Json users_ = Json::object();
};

}  // namespace quarrimo
