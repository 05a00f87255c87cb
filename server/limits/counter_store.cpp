/*
 * Keeps each count in a hash map with the second at which it runs out. No timer is involved: add
 * replaces and peek hides a counter that has run out, and its memory is freed when add is about to
 * insert a key and calls sweep.
 */
#include "server/limits/counter_store.hpp"

#include <cstdio>

namespace quarrimo::server {

std::vector<bool> CounterStore::live(const std::vector<std::string>& keys, std::int64_t now) {
  std::vector<bool> out;
  out.reserve(keys.size());
  for (const auto& k : keys) out.push_back(peek(k, now).value > 0);
  return out;
}

CounterStore::Count MemoryCounterStore::add(const std::string& key, std::int64_t by, std::int64_t windowSeconds,
                                            std::int64_t now) {
  auto it = counters_.find(key);
  // A counter with expiresAt 100 is already over at now = 100; peek and sweep draw the line at the
  // same place.
  if (it != counters_.end() && it->second.expiresAt <= now) {
    counters_.erase(it);
    it = counters_.end();
  }
  if (it == counters_.end()) {
    // The window is fixed when the counter starts; later adds raise the value but never move
    // expiresAt.
    if (counters_.size() >= maxKeys_ || now >= nextSweep_) sweep(now);
    it = counters_.emplace(key, Count{0, now + windowSeconds}).first;
  }
  it->second.value += by;
  return it->second;
}

CounterStore::Count MemoryCounterStore::peek(const std::string& key, std::int64_t now) {
  auto it = counters_.find(key);
  if (it == counters_.end() || it->second.expiresAt <= now) return {};
  return it->second;
}

void MemoryCounterStore::sweep(std::int64_t now) {
  nextSweep_ = now + 60;
  for (auto it = counters_.begin(); it != counters_.end();) {
    if (it->second.expiresAt <= now)
      it = counters_.erase(it);
    else
      ++it;
  }
  if (counters_.size() >= maxKeys_) {
    // Only a flood of distinct callers gets here; forgetting is better than growing.
    std::fprintf(stderr, "gameserver: %zu live rate counters; starting afresh\n", counters_.size());
    counters_.clear();
  }
}

}  // namespace quarrimo::server
