#pragma once
// A list of handlers that a source calls, and the handle that keeps one of them on it.
//
// signal.subscribe(fn) returns a Subscription; the handler stays on the list exactly as long
// as that handle lives (or until reset()), so an owner that goes cannot leave a handler
// behind. emit() calls every handler on the list, in the order they came; a handler added
// while it runs is called from the next emit on, one taken off while it runs is skipped. A
// handle may outlive its signal: ending it then does nothing.
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace engine {

class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> end) : end_(std::move(end)) {}
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  Subscription(Subscription&& other) noexcept : end_(std::exchange(other.end_, nullptr)) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      reset();
      end_ = std::exchange(other.end_, nullptr);
    }
    return *this;
  }
  ~Subscription() { reset(); }

  // Takes the handler off its signal; later calls do nothing.
  void reset() {
    if (auto end = std::exchange(end_, nullptr)) end();
  }
  bool active() const { return end_ != nullptr; }

 private:
  std::function<void()> end_;
};

template <class... Args>
class Signal {
 public:
  using Handler = std::function<void(Args...)>;

  Signal() = default;
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;

  [[nodiscard]] Subscription subscribe(Handler handler) {
    auto entry = std::make_shared<Entry>(Entry{std::move(handler), true});
    state_->entries.push_back(entry);
    return Subscription([weak = std::weak_ptr<State>(state_), entry] {
      entry->live = false;
      if (auto state = weak.lock()) {
        auto& v = state->entries;
        for (auto it = v.begin(); it != v.end(); ++it)
          if (*it == entry) {
            v.erase(it);
            break;
          }
      }
    });
  }

  void emit(Args... args) const {
    // A copy: handlers may subscribe or end subscriptions while they run.
    const std::vector<std::shared_ptr<Entry>> entries = state_->entries;
    for (const auto& e : entries)
      if (e->live && e->fn) e->fn(args...);
  }

  bool empty() const { return state_->entries.empty(); }
  size_t size() const { return state_->entries.size(); }

 private:
  struct Entry {
    Handler fn;
    bool live;
  };
  struct State {
    std::vector<std::shared_ptr<Entry>> entries;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace engine
