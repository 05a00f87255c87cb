#pragma once
// tandrel_installtracking: sends one signed install event to the game server the first time
// the game starts with a working network, and remembers in "install.data" that it did.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/ref.hpp"
#include "engine/core/scope.hpp"
#include "engine/platform/device.hpp"
#include "engine/platform/file_store.hpp"
#include "engine/platform/http.hpp"
#include "engine/platform/log.hpp"

namespace quarrimo {

class TandrelInstallTracking {
 public:
  using UnixSecondsFn = std::function<int64_t()>;

  // application: reads server.server_addr, server.secret_key, server.debug_install_tracking,
  // game.game_id and the appstore section. unixSeconds: the wall clock, for the timestamp.
  // Loads the install record.
  TandrelInstallTracking(const engine::Json& application, engine::DeviceInfo device, engine::Http& http,
                         engine::FileStore& files, engine::Log& log, UnixSecondsFn unixSeconds);
  TandrelInstallTracking(const TandrelInstallTracking&) = delete;
  TandrelInstallTracking& operator=(const TandrelInstallTracking&) = delete;

  void initInstallTracker();
  void writeInstallTracker();
  std::string getApplicationID() const;
  // Sends the install event unless it was delivered before.
  void trackInstall();
  void writeToAdTrackers();

  // The body's "os": "android", "ipad", "iphone4" (high-resolution iOS screen) or "iphone".
  std::string osName() const;
  static std::string sign(const std::string& deviceId, const std::string& appId, const std::string& gameId,
                          int64_t timestamp, const std::string& secret);
  const engine::Json& record() const { return record_; }

  static constexpr const char* kFileName = "install.data";

 private:
  void debug(const std::string& line) const;

  engine::DeviceInfo device_;
  engine::Http& http_;
  engine::FileStore& files_;
  engine::Log& log_;
  UnixSecondsFn unixSeconds_;
  std::string serverAddr_;
  std::string secret_;
  std::string gameId_;
  engine::Json appstore_;
  bool debug_ = false;
  engine::Json record_ = engine::Json::object();
  engine::Scope scope_;  // last
};

}  // namespace quarrimo
