#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "engine/core/scope.hpp"
#include "engine/core/timers.hpp"
#include "engine/platform/device.hpp"

namespace engine {

// Applies a list such as "environment=simulator,platform=iPhone OS,version=4.3,model=iPad,
// id=abc,scale=1,orientation=portrait" to info. Keys: environment, platform, version, model,
// id, scale, orientation. False (and *error says why) on an unknown key, a pair without "="
// or a scale that is not a positive number; info is then unchanged.
bool applyDeviceOverrides(DeviceInfo& info, std::string_view list, std::string* error = nullptr);

// A fresh random identifier in the form of a UUID, lower-case hex.
std::string makeDeviceId();

// The desktop as a device: environment "device", platform name from SDL ("Linux"), the
// kernel's release as the version, model "Desktop". The device id is made once and kept in
// "device.id" in the documents folder. Any field can be overridden, so that a desktop run
// can act as an iPad or an Android phone.
class DesktopDevice final : public Device {
 public:
  static constexpr const char* kIdFileName = "device.id";
  // documentsFolder may be empty: the id is then made for this run only.
  // Throws std::invalid_argument when the override list is malformed.
  DesktopDevice(const std::string& documentsFolder, std::string_view overrides);

  const DeviceInfo& info() const override { return info_; }
  void setKeepAwake(bool on) override;
  void hideStatusBar() override {}  // a desktop window has no status bar
  bool canWatchReachability() const override { return false; }
  bool reachable(const std::string&) const override { return true; }
  void requestExit() override { exit_ = true; }
  bool exitRequested() const override { return exit_; }

 private:
  void init(const std::string& documentsFolder, std::string_view overrides);
  DeviceInfo info_;
  bool exit_ = false;
};

// Opens URLs (web pages, mailto:) with the desktop's default handler. Disabled (headless runs,
// tests of a whole program), it only reports the URL to the sink and answers false.
class SdlUrlOpener final : public UrlOpener {
 public:
  SdlUrlOpener() = default;
  // timers: for watching the desktop's opener program; without them the second open answers
  // at once, as the first does.
  SdlUrlOpener(bool enabled, std::function<void(const std::string&)> report, Timers* timers = nullptr)
      : enabled_(enabled), report_(std::move(report)), timers_(timers) {}
  bool open(const std::string& url) override;
  // On Linux xdg-open is run and watched: it ends with an error when nothing handles the URL.
  void open(const std::string& url, std::function<void(bool opened)> done) override;

 private:
  void watch(long pid, int64_t waitedMs, std::function<void(bool)> done);
  bool enabled_ = true;
  std::function<void(const std::string&)> report_;
  Timers* timers_ = nullptr;
  Scope scope_;  // the watch's timers end with the opener
};

}  // namespace engine
