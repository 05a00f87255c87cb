/*
 * Calls on `social` go straight through to `store`, which keeps its data in `files` and
 * `credentials`, so a test can act through the interface and then inspect records, saves and
 * stored text.
 */
#pragma once
// The real settings store on in-memory files and credentials, seen through the social
// client's interface.
#include "engine/testing/fakes.hpp"
#include "src/app/settings.hpp"
#include "src/social/socialComm.hpp"

namespace quarrimo::testing {

class StoreForSocial final : public SocialSettings {
 public:
  explicit StoreForSocial(Settings& store) : store_(store) {}
  Json getValue(const std::string& key) const override { return store_.getValue(key); }
  void setValue(const std::string& key, const Json& value) override { store_.setValue(key, value); }
  void setUser(const std::string& id) override { store_.setUser(id); }
  void setGuestUser() override { store_.setGuestUser(); }
  void saveData() override { store_.saveData(); }

 private:
  Settings& store_;
};

struct SettingsFixture {
  // The order matters: members are built top to bottom, and each later one is given those above
  // it.
  engine::testing::MemoryFileStore files;
  engine::testing::MemoryCredentialStore credentials;
  Settings store{files, credentials};
  StoreForSocial social{store};

  // Counts writes of the settings file alone.
  int saves() const { return files.saveCount(Settings::kFileName); }
  const Json& record(const std::string& id) const { return store.users().at(id); }
};

}  // namespace quarrimo::testing
