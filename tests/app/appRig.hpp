/*
 * Gives each test an application of its own. AppRig first builds the harness for the chosen
 * device, then creates the App from what testConfig returns. That configuration is read from disk
 * through readFile with the test's settings on top, and a failure to load it throws before any App
 * exists.
 */
#pragma once
// A whole App on the scene-test harness: fake services on a manual clock, the shipped
// configuration (plus any settings a test lays over it).
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/testing/harness.hpp"
#include "src/app/app.hpp"
#include "src/app/config.hpp"

namespace quarrimo::testing {

// A file that cannot be opened gives nullopt, while an empty one gives an empty string.
inline std::optional<std::string> readFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

inline Json testConfig(const std::vector<std::string>& settings = {}) {
  std::string error;
  auto tree = loadConfig({defaultConfigFile(), {}, settings}, readFile, &error);
  if (!tree) throw std::runtime_error(error);
  return *tree;
}

struct AppRig {
  explicit AppRig(engine::DeviceInfo device = desktop(), const std::vector<std::string>& settings = {})
      : harness(engine::testing::makeFakeServices(std::move(device))) {
    app = std::make_unique<App>(harness.runtime(), testConfig(settings));
  }
  static engine::DeviceInfo desktop() {
    engine::DeviceInfo d;
    d.platformName = "Linux";
    d.platformVersion = "6.1";
    d.model = "PC";
    d.deviceId = "test-device";
    return d;
  }
  // Starts from the desktop device, so the device id stays "test-device".
  static engine::DeviceInfo android() {
    engine::DeviceInfo d = desktop();
    d.platformName = "Android";
    d.platformVersion = "4.1";
    d.model = "Nexus One";
    return d;
  }

  // Shortcuts into the harness; the references are valid only as long as the rig.
  engine::testing::FakeServices& fakes() { return harness.fakes(); }
  engine::SceneManager& scenes() { return harness.runtime().scenes(); }

  engine::testing::SceneHarness harness;  // first: outlives the App
  std::unique_ptr<App> app;
};

}  // namespace quarrimo::testing
