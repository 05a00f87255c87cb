#include "server/social/login_throttle.hpp"

#include <algorithm>
#include <vector>

namespace quarrimo::server {

namespace {

constexpr std::int64_t kPairMemory = 24 * 3600;        // a caller's failures on an account
constexpr std::int64_t kAccountWindow = 3600;          // failures on an account from anybody
constexpr std::int64_t kCallerWindow = 15 * 60;        // failures of one caller on any account
constexpr std::int64_t kKnownCaller = 30 * 24 * 3600;  // a caller who signed in is known this long

std::string pairKey(std::int64_t account, const std::string& caller) { return std::to_string(account) + "|" + caller; }

using Step = CounterStore::Step;

}  // namespace

void LoginThrottle::begin(std::optional<std::int64_t> account, const std::string& caller, const std::string& address,
                          std::int64_t now, std::function<void(std::optional<Reply>)> done) {
  const std::string byCaller = "login:caller:" + address;
  std::vector<Step> steps{Step::stopAtLeast(byCaller, rules_.callerFailures)};
  if (account) {
    const std::string pair = pairKey(*account, caller), byAccount = "login:account:" + std::to_string(*account);
    const std::string wait = "login:wait:" + pair;
    steps.push_back(Step::stopAtLeast(wait, 1));
    steps.push_back(Step::stopAtLeast(byAccount, rules_.accountFailures, "login:known:" + pair));
    steps.push_back(Step::add("login:failures:" + pair, 1, kPairMemory));
    // The next guess waits 1 s, then 2, 4, ... up to the longest delay.
    steps.push_back(Step::addDelay(wait, steps.size() - 1, rules_.freeFailures, rules_.maxDelaySeconds));
    steps.push_back(Step::add(byAccount, 1, kAccountWindow));
  }
  steps.push_back(Step::add(byCaller, 1, kCallerWindow));
  counters_.run(std::move(steps), now, [now, done = std::move(done)](const CounterStore::Answer& a) {
    if (a.onlyHere) return done(Reply{{"status", 503}, {"err", "server busy"}, {"retry_after", 1}});
    if (!a.stoppedAt) return done(std::nullopt);
    auto wait = std::max<std::int64_t>(1, a.counts[*a.stoppedAt].expiresAt - now);
    done(slowDownReply(wait, "Too many attempts, try again later"));
  });
}

void LoginThrottle::succeeded(std::int64_t account, const std::string& caller, const std::string& address,
                              std::int64_t now, std::function<void()> done) {
  const std::string pair = pairKey(account, caller);
  counters_.run(
      {
          Step::erase("login:failures:" + pair),
          Step::erase("login:wait:" + pair),
          Step::add("login:known:" + pair, 1, kKnownCaller),
          // This attempt was counted as a failure when it began.
          Step::addLive("login:account:" + std::to_string(account), -1, kAccountWindow),
          Step::addLive("login:caller:" + address, -1, kCallerWindow),
      },
      now, [done = std::move(done)](const CounterStore::Answer&) { done(); });
}

}  // namespace quarrimo::server
