#pragma once
// Channels and long polls as the routes and the rooms use them, whoever keeps the logs: this
// process's memory (PubSub) or Redis, shared by every process (RedisPubSub).

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "server/http/request.hpp"

namespace quarrimo::server {

class PubSubService {
 public:
  // Once the message is kept: whether it was, and the time token of its place.
  using Published = std::function<void(bool stored, const std::string& token)>;

  virtual ~PubSubService() = default;

  // Appends a message to the channel's log and wakes the channel's held polls. Messages
  // published one after another arrive in that order. A message whose "dest" is "admin" is
  // not kept: it is nobody's to receive.
  virtual void publish(const std::string& channel, nlohmann::json message, Published done) = 0;
  void publish(const std::string& channel, nlohmann::json message) {
    publish(channel, std::move(message), Published{});
  }

  // A long poll of `subscriber` (the user id as text) on `channel` after `token`.
  virtual void poll(const std::string& channel, const std::string& subscriber, const std::string& token,
                    Respond respond) = 0;

  // The latest place this process knows of.
  virtual std::string currentToken() const = 0;

  // Answers every held poll; from then on a poll is answered at once with what the log holds.
  virtual void shutdown() = 0;

  // After shutdown() and its grace: lets go of every connection, so the event loop can end.
  virtual void close() {}

  // Lets go of channels that nobody here polls and that have been quiet for a while.
  virtual void collectIdleChannels() = 0;
};

}  // namespace quarrimo::server
