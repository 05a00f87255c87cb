#pragma once
// Word between processes that sessions have ended, through Redis pub/sub, so that a session
// ended through one process (a log-out, a password change, a deleted account) stops working at
// once on every other that has it cached. A word lost while a connection is down is made up
// for by the caches' own recheck of the store.

#include <utility>  // before Asio: std::exchange in awaitable.hpp with g++ 12

#include <functional>
#include <string>

#include <boost/asio/io_context.hpp>

#include "server/redis/redis_client.hpp"

namespace quarrimo::server {

class SessionEvents {
 public:
  SessionEvents(boost::asio::io_context& io, const std::string& host, int port, std::string prefix);

  // Tells every process (this one too) of `note`.
  void announce(const std::string& note);
  // Every note announced by any process.
  void onNote(std::function<void(const std::string& note)> fn) { onNote_ = std::move(fn); }

  void close();

 private:
  std::string channel_;
  RedisClient publisher_;
  RedisClient subscriber_;
  std::function<void(const std::string&)> onNote_;
};

}  // namespace quarrimo::server
