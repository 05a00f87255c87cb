#pragma once
// Counters in Redis, so that a limit or a lock-out counted through one process holds on every
// other. A question is one call of a Lua function (`quarrimo_counters`, loaded by the store on
// every connection) on a connection of the store's own, driven by the event loop: nothing
// waits for Redis, and a question's steps run in Redis with nothing between them.
//
// When Redis cannot answer (out of reach, or no reply within `timeout`) the question is run on
// this process's own counters instead and the answer says so (`onlyHere`): the limits then hold
// per process rather than not at all, and a caller that must not settle for that (a password
// check) can refuse. While the connection is down questions are answered so at once; a reply
// that comes after its question was answered is dropped.

#include <utility>  // before Asio: std::exchange in awaitable.hpp with g++ 12

#include <chrono>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>

#include "server/limits/counter_store.hpp"

namespace quarrimo::server {

class RedisCounterStore final : public CounterStore {
 public:
  // `prefix` starts every key.
  RedisCounterStore(boost::asio::io_context& io, std::string host, int port, std::string prefix,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));
  // Questions still waiting are never answered.
  ~RedisCounterStore() override;
  RedisCounterStore(const RedisCounterStore&) = delete;
  RedisCounterStore& operator=(const RedisCounterStore&) = delete;

  void run(std::vector<Step> steps, std::int64_t now, Done done) override;
  void live(std::vector<std::string> keys, std::int64_t now, std::function<void(std::vector<bool>)> done) override;

  void close() override;

  bool connected() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace quarrimo::server
