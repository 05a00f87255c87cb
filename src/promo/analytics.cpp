/*
 * Picks one application key out of the configuration by device and passes start and event calls on
 * to the engine's service. The constructor copies the flurry record, so later lookups no longer
 * need the configuration.
 */
#include "src/promo/analytics.hpp"

namespace quarrimo {

TandrelAnalytics::TandrelAnalytics(const engine::Json& application, engine::DeviceInfo device,
                                   engine::Analytics& service)
    : device_(std::move(device)), service_(service) {
  auto a = application.find("analytics");
  // A missing or malformed section leaves flurry_ null, which the key lookup answers with nothing.
  if (a != application.end() && a->is_object()) {
    auto f = a->find("flurry");
    if (f != a->end() && f->is_object()) flurry_ = *f;
  }
}

std::optional<std::string> TandrelAnalytics::getFlurryAnalyticsApplicationKey() const {
  if (!flurry_.is_object()) return std::nullopt;
  // The simulator test comes first, so a simulated Android device still gets "simulator".
  const char* key = device_.environment == "simulator"  ? "simulator"
                    : device_.platformName == "Android" ? "android"
                                                        : "iphone";
  auto it = flurry_.find(key);
  if (it == flurry_.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::string> TandrelAnalytics::getAnalyticsApplicationKey(const std::string& provider) const {
  if (provider != "flurry") return std::nullopt;
  return getFlurryAnalyticsApplicationKey();
}

void TandrelAnalytics::start() {
  service_.start(getFlurryAnalyticsApplicationKey().value_or(""));
  logEvent("ApplicationStarted");
}

void TandrelAnalytics::logEvent(const std::string& name) { service_.logEvent(name); }

}  // namespace quarrimo
