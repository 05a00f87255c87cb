#include "server/pubsub/pubsub_routes.hpp"

#include <chrono>
#include <ctime>
#include <memory>

#include "engine/core/bounded_json.hpp"
#include "server/crypto/digest.hpp"

namespace quarrimo::server {

using nlohmann::json;

bool publishSignatureValid(const std::string& secret, const std::string& channel, const std::string& jsonText,
                           const std::string& signature) {
  std::string signedText;
  signedText.reserve(secret.size() + channel.size() + jsonText.size() + 2);
  signedText.append(secret).append(1, '/').append(channel).append(1, '/').append(jsonText);
  std::string given = signature;
  for (char& c : given)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  bool digestOk = constantTimeEquals(md5Hex(signedText), given);
  // Without a secret a client sends "0"; one configured with an empty secret signs with it.
  if (secret.empty()) return signature == "0" || digestOk;
  return digestOk;
}

namespace {

// The number 42 and the string "42" both match uid 42; "042", 42.0 and other types do not, because
// strings are compared as text and floats are not integers.
bool sameUser(const json& origin, std::int64_t uid) {
  if (origin.is_number_integer()) return origin.get<std::int64_t>() == uid;
  if (origin.is_string()) return origin.get_ref<const std::string&>() == std::to_string(uid);
  return false;
}

// Seconds are all the limits count in: the kernel's last tick is enough, and cheaper.
std::int64_t unixSeconds() { return static_cast<std::int64_t>(::time(nullptr)); }

Reply privateRoom() { return errorReply(403, "This room is private!"); }

// Declared ahead because onlyAddressedTo uses it before its definition.
std::string destText(const json& message);

// A poll of somebody a private room would not let in: it hears only what is addressed to it
// (the echo of its listen test), so that its game still finds out, by joining, that the room is
// private, and learns nothing of the room.
Respond onlyAddressedTo(std::int64_t uid, Respond respond) {
  return [me = std::to_string(uid), respond = std::move(respond)](Reply reply) {
    json full = reply;
    // A raw reply is ready-made text with one leading character before the JSON, which is skipped
    // here; the text has to be parsed again before its messages can be filtered.
    if (const auto* raw = rawText(reply)) full = engine::parseBoundedJson(std::string_view(*raw).substr(1));
    if (full.is_object() && full.contains("mesg") && full["mesg"].is_array()) {
      json mine = json::array();
      for (const auto& m : full["mesg"])
        if (m.is_object() && destText(m) == me) mine.push_back(m);
      full["mesg"] = std::move(mine);
      // The time token stays as it was, so the next poll goes on after the messages that were
      // filtered out. Replies without a "mesg" list, such as errors, pass through unchanged below.
      return respond(std::move(full));
    }
    respond(std::move(reply));
  };
}

// A missing "dest" gives "", the integer 7 gives "7", and any other type gives "?", which equals
// neither "admin" nor a user id. The message must be a JSON object, which the callers check first.
std::string destText(const json& message) {
  auto it = message.find("dest");
  if (it == message.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return std::to_string(it->get<long long>());
  return "?";
}

}  // namespace

void addPubSubRoutes(Router& router, PubSubRoutes r) {
  const std::string game = r.config->gameName;
  // What the answers given later need, shared rather than copied for every request.
  auto shared = std::make_shared<const PubSubRoutes>(r);

  router.add(
      "GET", "pubsub/publish/:game/:channel/:message/:signature", [r, game, shared](Request& req, Respond respond) {
        if (req.param("game") != game) return respond(errorReply(400, "unknown game"));
        const std::string& channel = req.param("channel");
        if (!PubSub::validChannelName(channel)) return respond(errorReply(400, "bad channel name"));
        const std::string& text = req.param("message");
        if (text.size() > r.config->maxMessageBytes) return respond(errorReply(413, "message too large"));
        auto uid = r.authenticate(req);
        if (!uid) return respond(errorReply(404, "Unauthorized access"));
        if (!publishSignatureValid(r.config->secretKey, channel, text, req.param("signature")))
          return respond(errorReply(403, "Invalid signature"));
        json message = engine::parseBoundedJson(text);
        if (message.is_discarded() || !message.is_object())
          return respond(errorReply(400, "the message must be a JSON object"));
        auto origin = message.find("origin");
        if (origin == message.end() || !sameUser(*origin, *uid))
          return respond(errorReply(403, "origin is not the signed-in user"));
        if (r.guard)
          if (auto limited = r.guard->mayPublish(*uid, channel, unixSeconds())) return respond(*limited);
        std::string dest = destText(message);
        if (dest == "admin") {
          r.touch(channel, *uid);
          return r.onAdmin(channel, *uid, message, std::move(respond));
        }
        auto send = [r = shared, channel, uid = *uid, message = std::move(message),
                     respond = std::move(respond)](bool may) mutable {
          if (!may) return respond(privateRoom());
          r->touch(channel, uid);
          auto cmd = message.find("cmd");
          if (cmd != message.end() && cmd->is_string() &&
              cmd->get_ref<const std::string&>().rfind(r->config->gameName + "_", 0) == 0)
            return respond(errorReply(403, "room commands go to admin only"));
          r->pubsub->publish(channel, std::move(message),
                             [respond = std::move(respond)](bool stored, const std::string& token) {
                               if (!stored) return respond(errorReply(503, "server busy"));
                               // A token is digits and dashes, which need no escaping.
                               if (token.find_first_not_of("0123456789-") != std::string::npos)
                                 return respond(Reply{{"status", 200}, {"info", "Sent"}, {"timetoken", token}});
                               respond(rawReply("{\"status\":200,\"info\":\"Sent\",\"timetoken\":\"" + token + "\"}"));
                             });
        };
        // A "_join" goes to the room, which decides; anything else only from those
        // it would let in.
        if (!r.mayListen) return send(true);
        r.mayListen(channel, *uid, std::move(send));
      });

  auto subscribe = [r, game, shared](Request& req, Respond respond) {
    if (req.param("game") != game) return respond(errorReply(400, "unknown game"));
    const std::string& channel = req.param("channel");
    if (!PubSub::validChannelName(channel)) return respond(errorReply(400, "bad channel name"));
    auto uid = r.authenticate(req);
    if (!uid) return respond(errorReply(404, "Unauthorized access"));
    auto listen = [r = shared, channel, uid = *uid, token = req.param("token"),
                   respond = std::move(respond)](bool may) mutable {
      if (!may) respond = onlyAddressedTo(uid, std::move(respond));
      if (r->guard)
        if (auto refused = r->guard->holdPoll(uid, respond)) {
          // The poll's place goes back with the refusal: tried again from there, it misses
          // nothing (without one, the client would start again from now).
          if (!token.empty() && token != "0") (*refused)["timetoken"] = token;
          return respond(*refused);
        }
      r->touch(channel, uid);
      r->pubsub->poll(channel, std::to_string(uid), token, std::move(respond));
    };
    if (!r.mayListen) return listen(true);
    r.mayListen(channel, *uid, std::move(listen));
  };
  router.add("GET", "pubsub/subscribe/:game/:channel/:token", subscribe);
  router.add("GET", "pubsub/subscribe/:game/:channel", subscribe);

  router.addSync("GET", "pubsub/time/:game", [game](const Request& req) {
    if (req.param("game") != game) return errorReply(400, "unknown game");
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                  .count();
    return Reply{{"status", 200}, {"time", ms}};
  });
}

}  // namespace quarrimo::server
