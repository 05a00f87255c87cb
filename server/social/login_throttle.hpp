#pragma once
// How many password guesses go through. Counted before the hash is checked, so guesses sent at
// once cannot slip past; by account and caller together, so a stranger's guesses do not lock a
// child out of their own device; with a growing delay instead of a hard lock; with a cap per
// account (against guesses from many callers) that callers who signed in before are spared; and
// a cap per caller across accounts (against trying one password on many). Each check and its
// count are one question to the counters, so that no guess slips between them.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "server/http/request.hpp"
#include "server/limits/counter_store.hpp"

namespace quarrimo::server {

struct LoginRules {
  std::int64_t freeFailures = 5;       // by account and caller, before the delays begin
  std::int64_t maxDelaySeconds = 900;  // the delay doubles from 1 s up to this
  std::int64_t accountFailures = 50;   // by account in an hour, from callers it has not seen sign in
  std::int64_t callerFailures = 25;    // by caller address across accounts in 15 minutes
};

class LoginThrottle {
 public:
  LoginThrottle(CounterStore& counters, LoginRules rules) : counters_(counters), rules_(rules) {}

  // Before a password check for `account` (nothing: the name is unknown) by `caller` (its
  // address, and its device id when one was sent) from `address`: `done` is given nothing when
  // the check may go ahead (it counts as a failure until succeeded() says otherwise), else the
  // reply to give instead: a 429 with the seconds to wait, or a 503 when the counters every
  // process shares cannot be asked (a guess is never let through uncounted there).
  void begin(std::optional<std::int64_t> account, const std::string& caller, const std::string& address,
             std::int64_t now, std::function<void(std::optional<Reply> refusal)> done);
  // The password was right: this caller's failures on the account are forgotten, then `done`.
  void succeeded(std::int64_t account, const std::string& caller, const std::string& address, std::int64_t now,
                 std::function<void()> done);

  const LoginRules& rules() const { return rules_; }

 private:
  CounterStore& counters_;
  LoginRules rules_;
};

}  // namespace quarrimo::server
