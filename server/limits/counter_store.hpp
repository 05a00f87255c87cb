#pragma once
// Counters that run out: how often something happened in a window of time, by key. Every rate
// limit and the login throttle keep their counts here, so that several servers can share them
// by putting this interface on a shared store (its operations are Redis's INCRBY and EXPIRE).

#include <cstddef>
#include <cstdint>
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
  virtual ~CounterStore() = default;

  // Adds `by` to the counter at `key`; a key with no live counter starts one at 0 that runs
  // out `windowSeconds` after `now`. The counter after the change.
  virtual Count add(const std::string& key, std::int64_t by, std::int64_t windowSeconds, std::int64_t now) = 0;
  // The live counter at `key`; {0, 0} when there is none.
  virtual Count peek(const std::string& key, std::int64_t now) = 0;
  // For each key, whether a live counter above 0 is there; a shared store answers in one round
  // trip, so a caller with many keys to look at should ask here.
  virtual std::vector<bool> live(const std::vector<std::string>& keys, std::int64_t now);
  virtual void erase(const std::string& key) = 0;
};

// In this process's memory, bounded: counters that ran out are swept as new ones come.
class MemoryCounterStore final : public CounterStore {
 public:
  explicit MemoryCounterStore(std::size_t maxKeys = 500000) : maxKeys_(maxKeys) {}

  Count add(const std::string& key, std::int64_t by, std::int64_t windowSeconds, std::int64_t now) override;
  Count peek(const std::string& key, std::int64_t now) override;
  void erase(const std::string& key) override { counters_.erase(key); }
  std::size_t size() const { return counters_.size(); }

 private:
  void sweep(std::int64_t now);

  std::size_t maxKeys_;
  std::int64_t nextSweep_ = 0;
  std::unordered_map<std::string, Count> counters_;
};

}  // namespace quarrimo::server
