#pragma once
// The "pubsub" paths: publish (signed), subscribe (long poll) and time.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "server/config.hpp"
#include "server/http/router.hpp"
#include "server/pubsub/pubsub.hpp"
#include "server/pubsub/pubsub_guard.hpp"

namespace quarrimo::server {

struct PubSubRoutes {
  const Config* config = nullptr;
  PubSubService* pubsub = nullptr;
  std::function<std::optional<std::int64_t>(const Request&)> authenticate;
  // A message for "admin": the room logic answers the publish.
  std::function<void(const std::string& channel, std::int64_t uid, const nlohmann::json& message, Respond respond)>
      onAdmin;
  // A sign of life of a user on a channel.
  std::function<void(const std::string& channel, std::int64_t uid)> touch;
  // Whether a user may listen on and publish to a channel (a private room's: only those
  // its "_join" would let in), answered through the callback. Empty: everybody.
  std::function<void(const std::string& channel, std::int64_t uid, std::function<void(bool)> done)> mayListen;
  // Each player's share; none: no limits.
  PubSubGuard* guard = nullptr;
};

void addPubSubRoutes(Router& router, PubSubRoutes routes);

// MD5 of secret + "/" + channel + "/" + json, or "0" without a secret; either hex case.
bool publishSignatureValid(const std::string& secret, const std::string& channel, const std::string& jsonText,
                           const std::string& signature);

}  // namespace quarrimo::server
