/*
 * Lets the social client read and change account settings through its own SocialSettings
 * interface: the calls go straight to one Settings store, and nothing is kept here.
 */
#pragma once
// The settings store as the social client sees it.
#include "src/app/settings.hpp"
#include "src/social/socialComm.hpp"

namespace quarrimo {

class SocialSettingsOfStore final : public SocialSettings {
 public:
  explicit SocialSettingsOfStore(Settings& settings) : settings_(settings) {}
  Json getValue(const std::string& key) const override { return settings_.getValue(key); }
  void setValue(const std::string& key, const Json& value) override { settings_.setValue(key, value); }
  void setUser(const std::string& userId) override { settings_.setUser(userId); }
  void setGuestUser() override { settings_.setGuestUser(); }
  void saveData() override { settings_.saveData(); }

 private:
  // A reference, not a copy, so the store must outlive this adapter.
  Settings& settings_;
};

}  // namespace quarrimo
