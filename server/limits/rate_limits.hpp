#pragma once
// Named rate limits ("news_post": 10 per 60 s by account, ...), counted in a CounterStore. The
// config file's "rate_limits" record may change any of them: {"news_post": {"max": 5, "per_s": 60}}.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "server/limits/counter_store.hpp"

namespace quarrimo::server {

struct RateRule {
  std::int64_t max = 0;
  std::int64_t perSeconds = 60;
};

class RateLimits {
 public:
  // The shipped rules, changed by `overrides` (the config's "rate_limits", may be null).
  RateLimits(CounterStore& counters, const nlohmann::json& overrides);

  // Counts one more `what` by `who` (an account or a caller); `done` is told, when that is
  // over the rule, the seconds until it may be tried again.
  void hit(const std::string& what, const std::string& who, std::int64_t now,
           std::function<void(std::optional<std::int64_t> wait)> done);

  RateRule rule(const std::string& what) const;
  const std::map<std::string, RateRule>& rules() const { return rules_; }

 private:
  CounterStore& counters_;
  std::map<std::string, RateRule> rules_;
};

}  // namespace quarrimo::server
