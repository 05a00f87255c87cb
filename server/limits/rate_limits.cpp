/*
 * Turns a named limit into a single Add step on the counter store and judges the count that comes
 * back. The rules are fixed at construction, defaults first and then overrides. Attempts over the
 * limit are counted as well, but do not lengthen the wait, since Add keeps a live counter's
 * expiry.
 */
#include "server/limits/rate_limits.hpp"

#include <algorithm>

namespace quarrimo::server {

RateLimits::RateLimits(CounterStore& counters, const nlohmann::json& overrides) : counters_(counters) {
  rules_ = {
      {"login", {60, 60}},           // by caller, every attempt
      {"register", {20, 600}},       // by caller
      {"guest_name", {60, 60}},      // by caller
      {"install", {60, 60}},         // by caller
      {"modify", {20, 60}},          // by account
      {"news_post", {10, 60}},       // by account
      {"friend_request", {30, 60}},  // by account
  };
  if (!overrides.is_object()) return;
  // Walks the known rules, so an override with another name is ignored. Either field may be
  // changed alone, and values below 1 become 1.
  for (auto& [name, rule] : rules_) {
    auto it = overrides.find(name);
    if (it == overrides.end() || !it->is_object()) continue;
    if (auto m = it->find("max"); m != it->end() && m->is_number_integer())
      rule.max = std::max<std::int64_t>(1, m->get<std::int64_t>());
    if (auto w = it->find("per_s"); w != it->end() && w->is_number_integer())
      rule.perSeconds = std::max<std::int64_t>(1, w->get<std::int64_t>());
  }
}

RateRule RateLimits::rule(const std::string& what) const {
  auto it = rules_.find(what);
  return it == rules_.end() ? RateRule{} : it->second;
}

void RateLimits::hit(const std::string& what, const std::string& who, std::int64_t now,
                     std::function<void(std::optional<std::int64_t>)> done) {
  auto it = rules_.find(what);
  // An unknown name is let through uncounted, although rule() reports a max of 0 for it.
  if (it == rules_.end()) return done(std::nullopt);
  std::vector<CounterStore::Step> steps{CounterStore::Step::add("rate:" + what + ":" + who, 1, it->second.perSeconds)};
  counters_.run(std::move(steps), now,
                [max = it->second.max, now, done = std::move(done)](const CounterStore::Answer& a) {
                  // A lone Add step cannot stop early, so its count is there.
                  const auto& count = a.counts[0];
                  if (count.value <= max) return done(std::nullopt);
                  // With max 10, an 11th hit at 130 on a counter expiring at 160 gives 30.
                  done(std::max<std::int64_t>(1, count.expiresAt - now));
                });
}

}  // namespace quarrimo::server
