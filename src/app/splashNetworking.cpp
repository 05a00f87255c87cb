#include "src/app/splashNetworking.hpp"

namespace quarrimo {

Networking::Networking(engine::Device& device, engine::Timers& timers, std::string host)
    : device_(device), timers_(timers), host_(host.empty() ? kDefaultHost : std::move(host)) {}

Networking::~Networking() { stopWatching(); }

bool Networking::detectNetwork() {
  if (!device_.canWatchReachability()) return false;
  if (timer_) return true;
  last_.reset();
  // The timer is cancelled in the destructor, so `this` outlives every firing.
  timer_ = timers_.every(kWatchIntervalMs, 0, [this](int) { look(); });
  return true;
}

void Networking::stopWatching() {
  if (timer_) timers_.cancel(timer_);
  timer_ = 0;
  last_.reset();
}

void Networking::look() {
  const bool now = device_.reachable(host_);
  if (last_ && *last_ == now) return;
  last_ = now;
  // A copy: the callback may clear or replace itself.
  auto callback = networkReachabilityCallback;
  if (callback) callback(engine::Json{{"isReachable", now}});
}

}  // namespace quarrimo
