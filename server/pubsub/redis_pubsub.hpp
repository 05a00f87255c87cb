#pragma once
// Channels kept in Redis, so that every server process sees every channel: a channel's log is
// a bounded Redis stream, and a poll held by one process is woken through Redis pub/sub when
// any process publishes. A time token is "<run>-<stream entry id>": entry ids are ordered
// across processes and over all channels, so a token is a place in every channel (the token
// holds the id as one number); the run (a number kept in Redis) tells a token of this Redis's
// data from one of a flushed or replaced Redis, which is answered like a token of another run.
//
// A process listens only to the channels it holds polls on, and each wake-up carries its
// entry, so that from one read on, the process knows a channel's newest entries without asking
// Redis: a poll at the newest entry is held, and a poll a few entries behind is answered, from
// what the wake-ups brought. Redis then does one publish per message, not a read per poll.

#include <utility>  // before Asio: std::exchange in awaitable.hpp with g++ 12

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/intrusive/list.hpp>

#include "server/pubsub/pubsub.hpp"
#include "server/pubsub/pubsub_service.hpp"
#include "server/redis/failure_log.hpp"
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
  // The token of the place `id` (a stream entry id) of run `run`.
  static std::string tokenOf(const std::string& run, const std::string& id);

 private:
  // A held poll. It is in the list of polls due from when it is held until it is answered
  // (and leaves it by itself if it goes first).
  struct Poll : boost::intrusive::list_base_hook<boost::intrusive::link_mode<boost::intrusive::auto_unlink>> {
    std::string channel;
    std::string subscriber;
    std::string run, after;  // the run and entry id it waits after
    Respond respond;
    std::chrono::steady_clock::time_point due;
    bool done = false;
  };
  using DueList = boost::intrusive::list<Poll, boost::intrusive::constant_time_size<false>>;
  struct Logged {
    std::string id, text;
    std::chrono::steady_clock::time_point at;
  };
  struct Wake {
    std::string run, id, text;
  };
  // How far this process follows a channel: not at all; subscribed, not yet confirmed;
  // confirmed, its first read on the way (wake-ups kept aside meanwhile); following (every
  // entry after `since` up to `head` is in `tail`); or subscribed but that read failed.
  enum class Watch { None, Subscribing, Reading, Live, Stale };
  struct Channel {
    std::list<std::shared_ptr<Poll>> polls;
    Watch watch = Watch::None;
    std::string run, since, head;
    // The newest entry this process wrote to the channel: until the wake-ups reach it, polls
    // are answered from Redis, so that one never misses what this process acknowledged.
    std::string wroteRun, wrote;
    std::vector<Logged> tail;   // the newest few entries
    std::vector<Wake> arrived;  // while Reading
    std::chrono::steady_clock::time_point lastActivity;
  };
  struct Read;
  struct Script {
    const std::string* body;
    std::string sha;  // once Redis has it
  };

  void read(const std::string& channel, const std::string& tokenRun, const std::string& tokenId,
            std::function<void(const Read&)> then);
  void hold(const std::string& channel, const std::string& subscriber, const std::string& run, const std::string& after,
            Respond respond);
  void answerFromLog(const std::shared_ptr<Poll>& poll);
  // Waits for the first held poll to fall due; answers the polls due.
  void armDue();
  void expireDue();
  void answer(const std::shared_ptr<Poll>& poll, Reply reply);
  void eval(Script& script, std::vector<std::string> args, RedisClient::Done done);
  void loadScripts();
  void onWake(const std::string& channel, const std::string& payload);
  void follow(const std::string& channel);
  // Reads again, a little later, the channels whose read failed while polls wait on them.
  void retryStale();
  void append(Channel& ch, std::string id, std::string text);
  void forget(Channel& ch, std::chrono::steady_clock::time_point now);
  void answerFollowed(Channel& ch);
  std::string tailAfter(const Channel& ch, const std::string& id) const;
  Reply messagesReply(const std::string& mesg, const std::string& run, const std::string& id) const;
  Reply timeoutReply(const std::string& run, const std::string& id) const;
  std::string key(const char* kind, const std::string& channel) const;
  std::string newRun();

  boost::asio::io_context& io_;
  PubSubOptions options_;
  std::string prefix_;
  RedisClient data_;
  RedisClient wakes_;
  Script publishScript_, readScript_;
  std::mt19937_64 random_;
  std::string run_ = "0";
  std::string lastId_ = "0-0";
  std::size_t held_ = 0;
  // The held polls in the order they fall due (all are held as long), so that one timer serves
  // them all instead of one each.
  DueList due_;
  boost::asio::steady_timer dueTimer_;
  bool dueArmed_ = false;
  boost::asio::steady_timer staleTimer_;
  bool staleArmed_ = false;
  bool shutDown_ = false;
  std::unordered_map<std::string, Channel> channels_;
  FailureLog failures_{"redis channels"};
};

}  // namespace quarrimo::server
