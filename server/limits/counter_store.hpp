#pragma once
// Counters that run out: how often something happened in a window of time, by key. Every rate
// limit, the login throttle and the held names keep their counts here, so that several servers
// can share them by putting this interface on a shared store (Redis).
//
// A question is a short list of steps run as one, with nothing else counted in between, on
// whichever store: a check and the count it guards cannot be split by a request arriving at
// the same moment, in this process or in another. The answer comes through a callback, at once
// from this process's memory, after a round trip from a shared store; nothing waits for it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quarrimo::server {

class CounterStore {
 public:
  struct Count {
    std::int64_t value = 0;
    std::int64_t expiresAt = 0;  // Unix seconds; 0 when there is no counter
  };

  struct Step {
    enum class Kind {
      Peek,     // the live counter at `key`
      Add,      // adds `by`; a key with no live counter starts one at 0 that runs out `window` s on
      AddLive,  // as Add, but only to a counter above 0 (a count taken back never starts one)
      Erase,
      // Stops the question here when the counter at `key` is at least `by`, unless the counter
      // at `unless` (when named) is above 0.
      StopAtLeast,
      // Adds 1 to `key` with a window of 2^(n - `by`) s, at most `window` s, where n is the count
      // step `after` ended with; nothing while n is under `by`. A delay that doubles.
      AddDelay,
    };
    Kind kind = Kind::Peek;
    std::string key;
    std::int64_t by = 0;
    std::int64_t window = 0;
    std::string unless;
    std::size_t after = 0;

    static Step peek(std::string key) { return make(Kind::Peek, std::move(key)); }
    static Step add(std::string key, std::int64_t by, std::int64_t window) {
      return make(Kind::Add, std::move(key), by, window);
    }
    static Step addLive(std::string key, std::int64_t by, std::int64_t window) {
      return make(Kind::AddLive, std::move(key), by, window);
    }
    static Step erase(std::string key) { return make(Kind::Erase, std::move(key)); }
    static Step stopAtLeast(std::string key, std::int64_t limit, std::string unless = {}) {
      Step s = make(Kind::StopAtLeast, std::move(key), limit);
      s.unless = std::move(unless);
      return s;
    }
    static Step addDelay(std::string key, std::size_t after, std::int64_t free, std::int64_t longest) {
      Step s = make(Kind::AddDelay, std::move(key), free, longest);
      s.after = after;
      return s;
    }

   private:
    static Step make(Kind kind, std::string key, std::int64_t by = 0, std::int64_t window = 0) {
      Step s;
      s.kind = kind;
      s.key = std::move(key);
      s.by = by;
      s.window = window;
      return s;
    }
  };

  struct Answer {
    // One per step run: the counter after it (an erased or untouched one: {0, 0}; StopAtLeast
    // and a skipped AddLive: the counter looked at).
    std::vector<Count> counts;
    std::optional<std::size_t> stoppedAt;  // the StopAtLeast step that ended the question
    // The shared store could not answer (out of reach, or too slow): the steps were run on this
    // process's own counters instead, which other processes do not see.
    bool onlyHere = false;
  };
  using Done = std::function<void(const Answer&)>;

  virtual ~CounterStore() = default;

  // Runs `steps` in order as one; `done` is called exactly once (perhaps before this returns),
  // never after the store is gone.
  virtual void run(std::vector<Step> steps, std::int64_t now, Done done) = 0;
  // For each key, whether a live counter above 0 is there: one question for many keys.
  virtual void live(std::vector<std::string> keys, std::int64_t now,
                    std::function<void(std::vector<bool> live)> done) = 0;
  // At shutdown: the answers still due arrive, then the store lets go of its connection (the
  // event loop can run out of work); later questions are answered from this process alone.
  virtual void close() {}
};

// In this process's memory, bounded: counters that ran out are swept as new ones come. Also
// asked directly, for counts that are this process's own (a player's held polls).
class MemoryCounterStore final : public CounterStore {
 public:
  explicit MemoryCounterStore(std::size_t maxKeys = 500000) : maxKeys_(maxKeys) {}

  void run(std::vector<Step> steps, std::int64_t now, Done done) override { done(runNow(steps, now)); }
  void live(std::vector<std::string> keys, std::int64_t now, std::function<void(std::vector<bool>)> done) override {
    done(liveNow(keys, now));
  }

  Answer runNow(const std::vector<Step>& steps, std::int64_t now);
  std::vector<bool> liveNow(const std::vector<std::string>& keys, std::int64_t now);
  Count add(const std::string& key, std::int64_t by, std::int64_t windowSeconds, std::int64_t now);
  Count peek(const std::string& key, std::int64_t now);
  void erase(const std::string& key) { counters_.erase(key); }
  std::size_t size() const { return counters_.size(); }

 private:
  void sweep(std::int64_t now);

  std::size_t maxKeys_;
  std::int64_t nextSweep_ = 0;
  std::unordered_map<std::string, Count> counters_;
};

}  // namespace quarrimo::server
