#pragma once
// The publish/subscribe client: the transport of the multiplayer rooms. Plain HTTP GETs to the
// game server: signed publishes, one long-polling subscription, join + heartbeat, the server's
// time, and the generic room-service requests.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/clock.hpp"
#include "engine/core/ref.hpp"
#include "engine/core/scope.hpp"
#include "engine/core/timers.hpp"
#include "engine/platform/http.hpp"
#include "engine/platform/log.hpp"

namespace quarrimo {

using engine::Json;

// The player's credentials as they travel in a query. Both fields must be present for the
// query to be written at all.
struct PubSubAuth {
  std::optional<std::string> uid;
  std::optional<std::string> sid;
};

class PubSub {
 public:
  struct Settings {
    std::string game;                      // "moxel": third path segment of every pubsub URL
    std::optional<std::string> secretKey;  // mixed into the publish signature only
    bool ssl = false;
    std::string origin;  // bare "host:port"; the scheme is put in front here
    bool debug = false;  // the pubsub section's debug_show_messages
  };
  // Reads game.game_name, server.secret_key / ssl / server_addr and pubsub.debug_show_messages.
  static Settings settingsFromConfig(const Json& application);

  // A usable reply (a JSON record with "status"), or nothing.
  using Reply = std::optional<Json>;
  using ReplyFn = std::function<void(const Reply&)>;
  // Receives the server's reply, or a failure reply: [null, "error text"].
  using PublishFn = std::function<void(const Json&)>;
  using MessageFn = std::function<void(const Json&)>;
  using ErrorFn = std::function<void(const std::string&)>;
  // Receives the server's time when the reply's status is 200, otherwise nothing.
  using TimeFn = std::function<void(const std::optional<Json>&)>;

  PubSub(Settings settings, engine::Http& http, engine::Timers& timers, const engine::Clock& clock, engine::Log& log);
  PubSub(const PubSub&) = delete;
  PubSub& operator=(const PubSub&) = delete;

  // An empty channel or a null message is "missing": the callback gets the failure reply
  // "Missing Channel and/or Message" and nothing is sent.
  void publish(const std::string& channel, const Json& message, PublishFn callback = {},
               std::optional<PubSubAuth> auth = std::nullopt);
  // Ends every other subscription of this client, then starts the poll loop on channel.
  // recovered runs when a poll answers again after failed ones, once the messages of that
  // answer (those missed meanwhile, from the channel's log) have been handed on.
  void subscribe(const std::string& channel, MessageFn callback, ErrorFn errorback = {},
                 std::optional<PubSubAuth> auth = std::nullopt, std::function<void()> recovered = {});
  void unsubscribe(const std::string& channel);
  void unsubscribeAll();
  // Publishes "_join"; an answer without "err" starts the heartbeat before callback runs.
  void join(const std::string& game, const std::string& channel, const Json& user, PublishFn callback,
            std::optional<PubSubAuth> auth = std::nullopt);
  void time(TimeFn callback, std::optional<PubSubAuth> auth = std::nullopt);
  // A GET whose path is the given segments, not encoded (the room service).
  void request(const std::vector<std::string>& segments, std::optional<PubSubAuth> auth, ReplyFn callback);

  static std::string _encode(std::string_view text);
  static std::string _encodeValue(const Json& value);  // numbers through their decimal text
  // The publish signature: MD5 of secret/channel/json, or "0" without a secret.
  static std::string signature(const std::optional<std::string>& secret, const std::string& channel,
                               const std::string& json);

  // For tests and tools.
  const std::string& origin() const { return settings_.origin; }
  int connectid() const { return connectid_; }
  bool isSubscribed(const std::string& channel) const;
  bool hasEntry(const std::string& channel) const { return channels_.count(channel) != 0; }

 private:
  struct Channel {
    std::optional<int> connected;
  };
  struct Poll {
    std::string channel;
    int id;
    std::optional<std::string> timetoken;
    MessageFn callback;
    ErrorFn errorback;
    std::optional<PubSubAuth> auth;
    std::function<void()> recovered;
    bool failing = false;
  };
  enum class Ownership { Owned, Gone };

  void _request(std::vector<std::string> segments, const std::optional<PubSubAuth>& auth, ReplyFn done);
  void pollStep(std::shared_ptr<Poll> poll);
  void onPollReply(std::shared_ptr<Poll> poll, const Reply& reply);
  Ownership checkOwnership(const Poll& poll);
  void heartbeat(std::string game, std::string channel, Json user, std::optional<PubSubAuth> auth);
  void debug(std::string_view line) const;
  std::string urlForLog(const std::vector<std::string>& segments, const std::optional<PubSubAuth>& auth) const;

  Settings settings_;
  engine::Http& http_;
  engine::Timers& timers_;
  const engine::Clock& clock_;
  engine::Log& log_;
  int connectid_ = 1;
  std::map<std::string, Channel> channels_;
  engine::Scope scope_;  // last: completions and timers do nothing once the client is gone
};

}  // namespace quarrimo
