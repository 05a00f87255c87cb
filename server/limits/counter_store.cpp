/*
 * Keeps expiring counters in a hash map and runs a list of steps on them in one pass. Each step
 * that runs leaves one count in the answer, where a later AddDelay can read it by index. Reading
 * and adding both treat a counter as gone once now reaches its expiry, so a dead entry may linger
 * in the map without being counted. Nothing here locks, so calls must not overlap across threads.
 */
#include "server/limits/counter_store.hpp"

#include <algorithm>
#include <cstdio>

namespace quarrimo::server {

namespace {

// Needs count >= free, which the caller checks, or the shift would be negative; the cap of 30
// keeps it within 64 bits. With free 5 and longest 900, count 8 gives 2^3 = 8 s and count 20 gives
// 900.
std::int64_t doublingDelay(std::int64_t count, std::int64_t free, std::int64_t longest) {
  auto doublings = std::min<std::int64_t>(count - free, 30);
  return std::min<std::int64_t>(longest, std::int64_t{1} << doublings);
}

}  // namespace

CounterStore::Answer MemoryCounterStore::runNow(const std::vector<Step>& steps, std::int64_t now) {
  Answer answer;
  answer.counts.reserve(steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    Count c;
    switch (s.kind) {
      case Step::Kind::Peek:
        c = peek(s.key, now);
        break;
      case Step::Kind::Add:
        c = add(s.key, s.by, s.window, now);
        break;
      case Step::Kind::AddLive:
        c = peek(s.key, now);
        if (c.value > 0) c = add(s.key, s.by, s.window, now);
        break;
      case Step::Kind::Erase:
        erase(s.key);
        break;
      case Step::Kind::StopAtLeast:
        c = peek(s.key, now);
        if (c.value >= s.by && (s.unless.empty() || peek(s.unless, now).value <= 0)) {
          // The stopping step's count goes in too, so counts holds stoppedAt + 1 entries.
          answer.counts.push_back(c);
          answer.stoppedAt = i;
          return answer;
        }
        break;
      case Step::Kind::AddDelay: {
        // An index that is not of an earlier step reads as 0.
        std::int64_t n = s.after < answer.counts.size() ? answer.counts[s.after].value : 0;
        if (n >= s.by) c = add(s.key, 1, doublingDelay(n, s.by, s.window), now);
        break;
      }
    }
    answer.counts.push_back(c);
  }
  return answer;
}

std::vector<bool> MemoryCounterStore::liveNow(const std::vector<std::string>& keys, std::int64_t now) {
  std::vector<bool> out;
  out.reserve(keys.size());
  for (const auto& k : keys) out.push_back(peek(k, now).value > 0);
  return out;
}

CounterStore::Count MemoryCounterStore::add(const std::string& key, std::int64_t by, std::int64_t windowSeconds,
                                            std::int64_t now) {
  auto it = counters_.find(key);
  if (it != counters_.end() && it->second.expiresAt <= now) {
    counters_.erase(it);
    it = counters_.end();
  }
  if (it == counters_.end()) {
    // Sweep before inserting: it may clear the whole map, which would take the new counter along.
    if (counters_.size() >= maxKeys_ || now >= nextSweep_) sweep(now);
    it = counters_.emplace(key, Count{0, now + windowSeconds}).first;
  }
  // The expiry stays as first set: a 60 s window begun at 100 ends at 160, even after an add at
  // 150.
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
