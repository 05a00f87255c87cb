/*
 * Stands in for SocialSettings in tests, which can read or preset its public fields directly to
 * check what was stored under which account.
 */
#pragma once
// A settings store in memory: per-account records with one current id, saves counted.
#include <map>
#include <string>

#include "src/social/socialComm.hpp"

namespace quarrimo::testing {

class FakeSettings final : public SocialSettings {
 public:
  // An unknown account and a missing key both read as null, and reading creates no record.
  Json getValue(const std::string& key) const override {
    auto it = users.find(current);
    if (it == users.end() || !it->second.contains(key)) return Json();
    return it->second.at(key);
  }
  void setValue(const std::string& key, const Json& value) override {
    // Storing null removes the key, so getValue() gives null again.
    if (value.is_null())
      users[current].erase(key);
    else
      users[current][key] = value;
  }
  void setUser(const std::string& id) override {
    current = id;
    // A returning account keeps its record; setGuestUser() instead starts from an empty one each
    // time.
    if (!users.count(id)) users[id] = Json::object();
  }
  void setGuestUser() override {
    current = "DEF_EMPTY_USER";
    users[current] = Json::object();
  }
  void saveData() override { ++saves; }

  std::string current = "DEF_EMPTY_USER";
  std::map<std::string, Json> users{{"DEF_EMPTY_USER", Json::object()}};
  int saves = 0;
};

}  // namespace quarrimo::testing
