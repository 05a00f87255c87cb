#pragma once
// A lifetime token for callbacks that may run after their owner is gone.
//
// A screen owns a Scope; every callback it hands out (timer, tween completion, HTTP reply,
// notification) goes through scope.bind(...). Once the scope is reset or destroyed, the
// bound callbacks do nothing. This keeps memory safe; behavioural guards (scene counters,
// connect ids) are kept separately where the game needs them.
//
// A scope also holds subscriptions (hold(signal.subscribe(...))): they end when the scope is
// reset or destroyed, together with the callbacks bound through it.
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/signal.hpp"

namespace engine {

class Scope {
 public:
  Scope() = default;
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  template <class F>
  auto bind(F f) const {
    return [weak = std::weak_ptr<int>(alive_), f = std::move(f)](auto&&... args) mutable {
      if (weak.expired()) return;
      f(std::forward<decltype(args)>(args)...);
    };
  }

  // As bind, for a callback that must answer (a touch or tap listener's "consumed"): once the
  // scope has ended it answers `ended` and does nothing.
  template <class R, class F>
  auto bindOr(R ended, F f) const {
    return [weak = std::weak_ptr<int>(alive_), ended, f = std::move(f)](auto&&... args) mutable -> R {
      if (weak.expired()) return ended;
      return f(std::forward<decltype(args)>(args)...);
    };
  }

  // Keeps the subscription until the scope is reset or destroyed.
  void hold(Subscription subscription) { held_.push_back(std::move(subscription)); }
  // Subscribes a handler bound through this scope, and holds the subscription.
  template <class Sig, class F>
  void subscribe(Sig& signal, F f) {
    hold(signal.subscribe(bind(std::move(f))));
  }

  bool alive() const { return alive_ != nullptr; }
  std::weak_ptr<int> token() const { return alive_; }
  // Drops every callback bound so far and ends the held subscriptions; later binds work again.
  void reset() {
    alive_ = std::make_shared<int>(0);
    // Moved out first: ending one may run code that holds another.
    std::vector<Subscription> held = std::move(held_);
    held_.clear();
  }

 private:
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::vector<Subscription> held_;
};

}  // namespace engine
