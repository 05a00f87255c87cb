#include "server/social/login_throttle.hpp"

#include <algorithm>

namespace quarrimo::server {

namespace {

constexpr std::int64_t kPairMemory = 24 * 3600;        // a caller's failures on an account
constexpr std::int64_t kAccountWindow = 3600;          // failures on an account from anybody
constexpr std::int64_t kCallerWindow = 15 * 60;        // failures of one caller on any account
constexpr std::int64_t kKnownCaller = 30 * 24 * 3600;  // a caller who signed in is known this long

std::string pairKey(std::int64_t account, const std::string& caller) { return std::to_string(account) + "|" + caller; }

std::int64_t untilExpiry(const CounterStore::Count& c, std::int64_t now) {
  return std::max<std::int64_t>(1, c.expiresAt - now);
}

}  // namespace

std::optional<std::int64_t> LoginThrottle::begin(std::optional<std::int64_t> account, const std::string& caller,
                                                 const std::string& address, std::int64_t now) {
  auto byCaller = counters_.peek("login:caller:" + address, now);
  if (byCaller.value >= rules_.callerFailures) return untilExpiry(byCaller, now);
  if (account) {
    std::string pair = pairKey(*account, caller);
    auto wait = counters_.peek("login:wait:" + pair, now);
    if (wait.value > 0) return untilExpiry(wait, now);
    if (counters_.peek("login:known:" + pair, now).value == 0) {
      auto byAccount = counters_.peek("login:account:" + std::to_string(*account), now);
      if (byAccount.value >= rules_.accountFailures) return untilExpiry(byAccount, now);
    }
    auto failures = counters_.add("login:failures:" + pair, 1, kPairMemory, now);
    if (failures.value >= rules_.freeFailures) {
      // The next guess waits 1 s, then 2, 4, ... up to the longest delay.
      auto doublings = std::min<std::int64_t>(failures.value - rules_.freeFailures, 30);
      auto delay = std::min<std::int64_t>(rules_.maxDelaySeconds, std::int64_t{1} << doublings);
      counters_.add("login:wait:" + pair, 1, delay, now);
    }
    counters_.add("login:account:" + std::to_string(*account), 1, kAccountWindow, now);
  }
  counters_.add("login:caller:" + address, 1, kCallerWindow, now);
  return std::nullopt;
}

void LoginThrottle::succeeded(std::int64_t account, const std::string& caller, const std::string& address,
                              std::int64_t now) {
  std::string pair = pairKey(account, caller);
  counters_.erase("login:failures:" + pair);
  counters_.erase("login:wait:" + pair);
  counters_.add("login:known:" + pair, 1, kKnownCaller, now);
  // This attempt was counted as a failure when it began.
  if (counters_.peek("login:account:" + std::to_string(account), now).value > 0)
    counters_.add("login:account:" + std::to_string(account), -1, kAccountWindow, now);
  if (counters_.peek("login:caller:" + address, now).value > 0)
    counters_.add("login:caller:" + address, -1, kCallerWindow, now);
}

}  // namespace quarrimo::server
