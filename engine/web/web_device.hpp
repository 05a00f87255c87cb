#pragma once
#include <string>
#include <string_view>

#include "engine/platform/device.hpp"

namespace engine {

// The browser as a device: environment "device", platform "Web", the browser's major version
// (its name in front, "Chrome 120"), model "Browser". The device id is made once and kept in
// the documents folder, so each browser profile is a device of its own. Any field can be
// overridden (--device), as on the desktop.
class WebDevice final : public Device {
 public:
  static constexpr const char* kIdFileName = "device.id";
  // Throws std::invalid_argument when the override list is malformed.
  WebDevice(const std::string& documentsFolder, std::string_view overrides);

  const DeviceInfo& info() const override { return info_; }
  void setKeepAwake(bool on) override;
  void hideStatusBar() override {}
  bool canWatchReachability() const override { return false; }
  bool reachable(const std::string&) const override { return true; }
  // A page cannot close its tab; the user does. The request is noted and the page stays.
  void requestExit() override {}
  bool exitRequested() const override { return false; }

 private:
  DeviceInfo info_;
};

// Opens a URL in a new tab (a mail link in the mail program), never in the game's own tab.
class WebUrlOpener final : public UrlOpener {
 public:
  bool open(const std::string& url) override;
};

}  // namespace engine
