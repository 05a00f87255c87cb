#pragma once
// Channels kept in Redis, so that every server process sees every channel: a channel's log is
// a bounded Redis stream, and a poll held by one process is woken through Redis pub/sub when
// any process publishes. A time token is "<run>-<stream entry id>": entry ids are ordered
// across processes (the token holds the id as one number), and the run (a number kept in Redis) tells a token of this
// Redis's data from one of a flushed or replaced Redis, which is answered like a token of another run.

#include <utility>  // before Asio: std::exchange in awaitable.hpp with g++ 12

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "server/pubsub/pubsub.hpp"
#include "server/pubsub/pubsub_service.hpp"
#include "server/redis/redis_client.hpp"

namespace quarrimo::server {

class RedisPubSub final : public PubSubService {
 public:
  // `prefix` starts every key, so that several games (or tests) can share one Redis.
  RedisPubSub(boost::asio::io_context& io, PubSubOptions options, const std::string& host, int port,
              std::string prefix);
  ~RedisPubSub() override;

  void publish(const std::string& channel, nlohmann::json message, Published done) override;
  using PubSubService::publish;
  void poll(const std::string& channel, const std::string& subscriber, const std::string& token,
            Respond respond) override;
  std::string currentToken() const override;
  void shutdown() override;
  void collectIdleChannels() override;
  void close() override;

  std::size_t heldPolls() const { return held_; }

  // "<run>-<place>" into the run and the stream entry id; false when not of that form.
  static bool parseToken(const std::string& token, std::string& run, std::string& id);

 private:
  struct Poll;
  struct Channel {
    std::list<std::shared_ptr<Poll>> polls;
    bool subscribed = false;
    bool fetching = false, fetchAgain = false;
    std::string lastWake;  // the newest entry id announced while nothing was held
    std::chrono::steady_clock::time_point lastActivity;
  };
  struct Read;

  void read(const std::string& channel, const std::string& tokenRun, const std::string& tokenId,
            std::function<void(const Read&)> then);
  void hold(const std::string& channel, const std::string& subscriber, const std::string& run,
            const std::string& after, Respond respond);
  void answerFromLog(const std::shared_ptr<Poll>& poll);
  void answer(const std::shared_ptr<Poll>& poll, Reply reply);
  void wake(const std::string& channel);
  void fetch(const std::string& channel);
  Reply messagesReply(const std::string& mesg, const std::string& run, const std::string& id) const;
  Reply timeoutReply(const std::string& run, const std::string& id) const;
  std::string key(const char* kind, const std::string& channel) const;
  std::string newRun();

  boost::asio::io_context& io_;
  PubSubOptions options_;
  std::string prefix_;
  RedisClient data_;
  RedisClient wakes_;
  std::mt19937_64 random_;
  std::string run_ = "0";
  std::string lastId_ = "0-0";
  std::size_t held_ = 0;
  bool shutDown_ = false;
  std::unordered_map<std::string, Channel> channels_;
};

}  // namespace quarrimo::server
