#pragma once
// Counters in Redis, so that a limit or a lock-out counted through one process holds on every
// other. The callers ask synchronously (a check comes before the request goes on), so this
// store keeps a connection of its own and waits for each answer, briefly: one round trip per
// call, with a short timeout. While Redis cannot be reached it counts in this process's memory
// instead, so that the limits still hold per process rather than not at all.

#include <chrono>
#include <cstdint>
#include <string>

#include "server/limits/counter_store.hpp"

struct redisContext;

namespace quarrimo::server {

class RedisCounterStore final : public CounterStore {
 public:
  // `prefix` starts every key.
  RedisCounterStore(std::string host, int port, std::string prefix, int timeoutMs = 200);
  ~RedisCounterStore() override;
  RedisCounterStore(const RedisCounterStore&) = delete;
  RedisCounterStore& operator=(const RedisCounterStore&) = delete;

  Count add(const std::string& key, std::int64_t by, std::int64_t windowSeconds, std::int64_t now) override;
  Count peek(const std::string& key, std::int64_t now) override;
  std::vector<bool> live(const std::vector<std::string>& keys, std::int64_t now) override;
  void erase(const std::string& key) override;

  bool reachable();  // connects if need be

 private:
  bool connect();
  void drop();

  std::string host_;
  int port_;
  std::string prefix_;
  int timeoutMs_;
  redisContext* ctx_ = nullptr;
  std::chrono::steady_clock::time_point nextTry_{};
  MemoryCounterStore fallback_;
};

}  // namespace quarrimo::server
