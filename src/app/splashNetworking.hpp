#pragma once
// networking: the platform's reachability watch of one fixed public host. detectNetwork()
// starts it where the platform can watch (answers false where it cannot, as on the desktop);
// every report {"isReachable": bool} goes to networkReachabilityCallback, if one is set.
#include <functional>
#include <optional>
#include <string>

#include "engine/core/ref.hpp"
#include "engine/core/timers.hpp"
#include "engine/platform/device.hpp"

namespace quarrimo {

class Networking {
 public:
  // How often the platform's last answer is looked at; a report goes out on the first look
  // and on every change.
  static constexpr int64_t kWatchIntervalMs = 500;
  static constexpr const char* kDefaultHost = "www.example.com";

  Networking(engine::Device& device, engine::Timers& timers, std::string host);
  ~Networking();
  Networking(const Networking&) = delete;
  Networking& operator=(const Networking&) = delete;

  std::function<void(const engine::Json& event)> networkReachabilityCallback;

  bool detectNetwork();
  void stopWatching();
  bool watching() const { return timer_ != 0; }
  const std::string& host() const { return host_; }

 private:
  void look();

  engine::Device& device_;
  engine::Timers& timers_;
  std::string host_;
  engine::TimerId timer_ = 0;
  std::optional<bool> last_;
};

}  // namespace quarrimo
