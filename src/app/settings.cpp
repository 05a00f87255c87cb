/*
 * Keeps one settings record per account in memory and writes them to a file that holds no
 * passwords. loadData, run by the constructor, joins the stored passwords to their records;
 * saveData splits them off again into the credential store. setUser and setValue change memory
 * only, so their effect outlasts the run only after saveData. ensureCurrentRecord upholds the rule
 * that the current user has a record.
 */
#include "src/app/settings.hpp"

namespace quarrimo {

namespace {

// A decoded file has exactly the expected shape; anything else counts as undecodable.
bool wellFormed(const Json& j) {
  if (!j.is_object()) return false;
  // Both keys may be missing; loadData then keeps the defaults it set beforehand.
  if (auto it = j.find("curr_user"); it != j.end() && !it->is_string() && !it->is_number_integer()) return false;
  auto users = j.find("users");
  if (users == j.end()) return true;
  if (!users->is_object()) return false;
  for (const auto& record : *users)
    if (!record.is_object()) return false;
  return true;
}

// A numeric id such as 123 becomes the text "123", so that it matches the text keys of the users.
std::string idText(const Json& id) { return id.is_string() ? id.get<std::string>() : id.dump(); }

}  // namespace

Json Settings::settings_table() {
  return {{"numRows", 4},       {"numCols", 4},       {"soundOn", true},   {"musicOn", true},
          {"soundVolume", 0.5}, {"musicVolume", 0.5}, {"bestTime4x4", -1}, {"bestTime6x6", -1}};
}

Settings::Settings(engine::FileStore& files, engine::CredentialStore& credentials, const engine::Log* log)
    : files_(files), credentials_(credentials), log_(log) {
  loadData();
}

void Settings::note(const std::string& line) const {
  if (log_) log_->write("settings: " + line);
}

void Settings::loadData() {
  curr_user_ = gDefUserID;
  users_ = Json::object();

  std::optional<std::string> text = files_.load(kFileName);
  bool decoded = false;
  // A file holding just "0" counts as having no data: it leads to defaults without being set
  // aside.
  if (text && *text != "0") {
    Json j = Json::parse(*text, nullptr, false);
    if (!j.is_discarded() && wellFormed(j)) {
      if (auto it = j.find("users"); it != j.end()) users_ = *it;
      if (auto it = j.find("curr_user"); it != j.end()) curr_user_ = idText(*it);
      decoded = true;
    } else {
      // Kept aside rather than overwritten by the next save.
      if (files_.rename(kFileName, kBadFileName))
        note("could not decode settings.data; kept it as settings.data.bad and started with defaults");
      else
        note("could not decode settings.data and could not keep it aside; started with defaults");
    }
  }
  if (!decoded) users_[curr_user_] = settings_table();
  // A decoded file may name a current user without a record, or have no users at all; this fills
  // the gap.
  ensureCurrentRecord();

  for (auto it = users_.begin(); it != users_.end(); ++it) {
    // Runs after the current record is ensured, so a record just created gets its password too.
    // The stored password replaces one found in the file.
    if (auto password = credentials_.get(kCredentialService, it.key())) (*it)["password"] = *password;
  }
}

void Settings::saveData() {
  Json users = Json::object();
  for (auto it = users_.begin(); it != users_.end(); ++it) {
    // Works on a copy, so the password leaves only what is written and stays available in memory.
    Json record = *it;
    auto password = record.find("password");
    if (password != record.end() && password->is_string()) {
      if (!credentials_.set(kCredentialService, it.key(), password->get<std::string>()))
        note("could not store the password of account " + it.key());
    } else {
      // A password taken out of the record must not come back at the next start.
      if (credentials_.get(kCredentialService, it.key())) credentials_.remove(kCredentialService, it.key());
    }
    // Done for both branches, so a password value that is not text stays out of the file as well.
    record.erase("password");
    users[it.key()] = std::move(record);
  }
  Json file = {{"curr_user", curr_user_}, {"users", std::move(users)}};
  // A failed write is only noted in the log; the caller gets no result and the records in memory
  // remain.
  if (!files_.save(kFileName, file.dump())) note("could not write settings.data");
}

void Settings::ensureCurrentRecord() {
  if (!users_.contains(curr_user_) || !users_[curr_user_].is_object()) users_[curr_user_] = settings_table();
}

// A known user keeps the existing record; a new one starts with the defaults.
void Settings::setUser(const std::string& userId) {
  curr_user_ = userId;
  ensureCurrentRecord();
}

// Unlike setUser, this replaces any existing record, so a guest starts from the defaults each
// time.
void Settings::setGuestUser() {
  curr_user_ = gDefUserID;
  users_[curr_user_] = settings_table();
}

void Settings::removeUser(const std::string& userId) {
  users_.erase(userId);
  if (credentials_.get(kCredentialService, userId)) credentials_.remove(kCredentialService, userId);
  // Removing the current user falls back to the guest. Removing the guest while current recreates
  // that record with defaults.
  if (curr_user_ == userId) setGuestUser();
}

void Settings::setValue(const std::string& key, const Json& value) {
  Json& record = getAllSettings();
  // Erasing on null matches getValue, which returns null for an absent key.
  if (value.is_null())
    record.erase(key);
  else
    record[key] = value;
}

Json Settings::getValue(const std::string& key) const {
  const Json& record = getAllSettings();
  auto it = record.find(key);
  return it == record.end() ? Json() : *it;
}

Json& Settings::getAllSettings() {
  ensureCurrentRecord();
  return users_[curr_user_];
}

// The const form cannot create a missing record, so it returns a shared empty object, which
// getValue reads as no value.
const Json& Settings::getAllSettings() const {
  static const Json empty = Json::object();
  auto it = users_.find(curr_user_);
  return it == users_.end() ? empty : *it;
}

}  // namespace quarrimo
