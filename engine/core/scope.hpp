#pragma once
// A lifetime token for callbacks that may run after their owner is gone.
//
// A screen owns a Scope; every callback it hands out (timer, tween completion, HTTP reply,
// notification) goes through scope.bind(...). Once the scope is reset or destroyed, the
// bound callbacks do nothing. This keeps memory safe; behavioural guards (scene counters,
// connect ids) are kept separately where the game needs them.
#include <functional>
#include <memory>
#include <utility>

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

  bool alive() const { return alive_ != nullptr; }
  std::weak_ptr<int> token() const { return alive_; }
  // Drops every callback bound so far; later binds work again.
  void reset() { alive_ = std::make_shared<int>(0); }

 private:
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace engine
