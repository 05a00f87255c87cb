#pragma once
// tandrel_analytics: which analytics application key this device starts the service with,
// and the one place the screens log their named events through.
#include <optional>
#include <string>

#include "engine/core/ref.hpp"
#include "engine/platform/analytics.hpp"
#include "engine/platform/device.hpp"

namespace quarrimo {

class TandrelAnalytics {
 public:
  // application: reads the analytics.flurry record.
  TandrelAnalytics(const engine::Json& application, engine::DeviceInfo device, engine::Analytics& service);

  // "simulator" in the simulator, "android" on Android, "iphone" on every other device;
  // nothing without a flurry record (or without that key in it).
  std::optional<std::string> getFlurryAnalyticsApplicationKey() const;
  std::optional<std::string> getAnalyticsApplicationKey(const std::string& provider = "flurry") const;

  // Starts the service with this device's key (without one when there is none) and logs
  // "ApplicationStarted".
  void start();
  void logEvent(const std::string& name);

 private:
  engine::Json flurry_;
  engine::DeviceInfo device_;
  engine::Analytics& service_;
};

}  // namespace quarrimo
