#pragma once
// What one player may do with publish/subscribe, whichever backend keeps the channels: how
// often it publishes, to how many channels, and on how many it holds polls at once. Counted in
// this process's memory, asked directly: a question to a shared store on every publish and
// poll would cost more than the limit saves.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "server/http/request.hpp"
#include "server/limits/counter_store.hpp"

namespace quarrimo::server {

struct PubSubGuardLimits {
  std::int64_t publishes = 100;            // per player ...
  std::int64_t publishWindowSeconds = 10;  // ... in this many seconds
  std::int64_t channelsPerPlayer = 16;     // distinct channels one player publishes to in 10 minutes
  std::int64_t heldPollsPerPlayer = 6;     // polls one player holds at once, over all channels
};

class PubSubGuard {
 public:
  PubSubGuard(MemoryCounterStore& counters, PubSubGuardLimits limits) : counters_(counters), limits_(limits) {}

  // Nothing when `uid` may publish on `channel` now (and it is counted); else the reply.
  std::optional<Reply> mayPublish(std::int64_t uid, const std::string& channel, std::int64_t now);

  // Counts a poll as held until it is answered (so `respond` is wrapped); the reply to give
  // instead when the player holds too many already.
  std::optional<Reply> holdPoll(std::int64_t uid, Respond& respond);

  const PubSubGuardLimits& limits() const { return limits_; }

 private:
  void pollAnswered(std::int64_t uid);

  MemoryCounterStore& counters_;
  PubSubGuardLimits limits_;
  // Polls held by each player that holds any, counted up and down: a plain count by user id,
  // as it is asked twice for every poll.
  std::unordered_map<std::int64_t, std::int64_t> held_;
};

}  // namespace quarrimo::server
