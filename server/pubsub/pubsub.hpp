#pragma once
// Channels with a bounded, ordered message log each, and long polls held without a thread.
// A time token names a place in the logs: the server run's epoch and a sequence number that
// only grows ("<epoch>-<seq>"), never the wall clock.

#include <utility>  // before Asio: std::exchange in awaitable.hpp with g++ 12

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/intrusive/list.hpp>
#include <nlohmann/json.hpp>

#include "server/http/request.hpp"
#include "server/pubsub/pubsub_service.hpp"

namespace quarrimo::server {

struct PubSubOptions {
  int pollTimeoutMs = 20000;
  std::size_t logSize = 128;              // messages kept per channel
  std::size_t maxHeldPolls = 100000;      // over all channels
  std::size_t maxPollsPerSubscriber = 2;  // per channel and subscriber
  int logAgeMs = 60000;                   // older messages are dropped even below logSize
  std::size_t maxLogBytes = 64u << 20;    // all channels' logs together; the oldest messages go first
};

class PubSub final : public PubSubService {
 public:
  PubSub(boost::asio::io_context& io, PubSubOptions options, std::uint32_t epoch);
  ~PubSub() override;
  PubSub(const PubSub&) = delete;
  PubSub& operator=(const PubSub&) = delete;

  std::string currentToken() const override;

  // Appends a message to the channel's log. Held polls are answered once the current handler
  // has finished, so that messages published together arrive together. A message whose
  // "dest" is "admin" is not kept: it is nobody's to receive.
  void publish(const std::string& channel, nlohmann::json message, Published done) override;
  using PubSubService::publish;

  // A long poll of `subscriber` (the user id as text) on `channel` after `token`.
  void poll(const std::string& channel, const std::string& subscriber, const std::string& token,
            Respond respond) override;

  // Delivers what is pending and answers every held poll; from then on a poll is answered at
  // once with what the log holds for it, so that clients still hear the last messages.
  void shutdown() override;

  std::size_t heldPolls() const { return held_; }
  std::size_t channelCount() const { return channels_.size(); }
  std::size_t logBytes() const { return logBytes_; }

  // Drops channels that nobody polls and that have been quiet for a while.
  void collectIdleChannels() override;

  static bool validChannelName(const std::string& name);
  // "<epoch>-<seq>" into its parts; false when the token is not of that form.
  static bool parseToken(const std::string& token, std::uint32_t& epoch, std::uint64_t& seq);

 private:
  struct Entry {
    std::uint64_t seq;
    std::string dest;
    std::string text;  // serialised once, sent to every subscriber as it is
    std::chrono::steady_clock::time_point at;
  };
  struct Channel;
  using Hook = boost::intrusive::list_member_hook<boost::intrusive::link_mode<boost::intrusive::auto_unlink>>;
  // A held poll is in two lists, its channel's and the one of all polls by deadline, and
  // leaves both when it is answered: no allocation for either, and no timer of its own.
  // What a walk of its channel's polls reads (a flush, a new poll counting the subscriber's)
  // is one cache line, and what answering it touches the next.
  struct alignas(64) Poll {
    Hook inChannel;
    std::uint64_t after = 0;
    std::string subscriber;
    // A channel with held polls stays (and the map's values never move).
    Channel* home = nullptr;
    Respond respond;
    Hook inDeadlines;
    std::chrono::steady_clock::time_point deadline;
  };
  using ChannelPolls = boost::intrusive::list<Poll, boost::intrusive::member_hook<Poll, Hook, &Poll::inChannel>,
                                              boost::intrusive::constant_time_size<false>>;
  using DeadlinePolls = boost::intrusive::list<Poll, boost::intrusive::member_hook<Poll, Hook, &Poll::inDeadlines>,
                                               boost::intrusive::constant_time_size<false>>;

  struct Channel {
    std::deque<Entry> log;
    std::uint64_t floor = 0;  // the log holds every message after this place
    ChannelPolls polls;       // owned: deleted when answered
    std::chrono::steady_clock::time_point lastActivity;
    bool flushPosted = false;
    Channel() = default;
    Channel(Channel&&) = default;
    ~Channel();
  };

  Channel& channel(const std::string& name);
  // Drops the oldest message of a channel's log, keeping the byte count and the fronts.
  void dropOldest(const std::string& name, Channel& ch);
  // The messages after `after` that `subscriber` may see, as a JSON list text ("" if none).
  std::string pending(const Channel& ch, std::uint64_t after) const;
  // Takes the poll out of its lists and answers it (then it is gone).
  void answer(Poll* poll, Reply reply);
  // Out of both lists and kept for the next poll (its texts keep their room).
  void recycle(Poll* poll);
  void answerNow(const Channel& ch, Poll* poll);
  void armTimeouts();
  void timeOut();
  void flush(Channel& ch);
  Reply messagesReply(const std::string& mesg) const;
  Reply timeoutReply() const;

  boost::asio::io_context& io_;
  PubSubOptions options_;
  std::uint32_t epoch_;
  std::uint64_t seq_ = 0;
  std::size_t held_ = 0;
  bool shutDown_ = false;
  std::unordered_map<std::string, Channel> channels_;
  // The oldest message of every log that holds one, by its place: the next to go when the
  // logs together hold too much.
  std::map<std::uint64_t, std::string> fronts_;
  std::size_t logBytes_ = 0;
  // Every held poll, oldest first: with one timeout for all, also soonest deadline first.
  DeadlinePolls deadlines_;
  boost::asio::steady_timer timeouts_;
  bool timeoutsArmed_ = false;
  std::vector<std::pair<std::uint64_t, Reply>> flushReplies_;
  std::vector<std::pair<Poll*, std::size_t>> flushReady_;
  std::vector<Poll*> spare_;  // answered polls, for the next ones
};

}  // namespace quarrimo::server
