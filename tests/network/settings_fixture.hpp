#pragma once
// The real settings store on in-memory files and credentials.
#include "engine/testing/fakes.hpp"
#include "src/app/settings.hpp"

namespace quarrimo::testing {

struct SettingsFixture {
  engine::testing::MemoryFileStore files;
  engine::testing::MemoryCredentialStore credentials;
  Settings store{files, credentials};

  int saves() const { return files.saveCount(Settings::kFileName); }
  const Json& record(const std::string& id) const { return store.users().at(id); }
};

}  // namespace quarrimo::testing
