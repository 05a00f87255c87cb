#include "server/pubsub/pubsub_routes.hpp"

#include <chrono>

#include "server/crypto/digest.hpp"
#include "engine/core/bounded_json.hpp"

namespace quarrimo::server {

using nlohmann::json;

bool publishSignatureValid(const std::string& secret, const std::string& channel,
                           const std::string& jsonText, const std::string& signature) {
    std::string given = signature;
    for (char& c : given)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    bool digestOk = constantTimeEquals(md5Hex(secret + "/" + channel + "/" + jsonText), given);
    // Without a secret a client sends "0"; one configured with an empty secret signs with it.
    if (secret.empty()) return signature == "0" || digestOk;
    return digestOk;
}

namespace {

bool sameUser(const json& origin, std::int64_t uid) {
    if (origin.is_number_integer()) return origin.get<std::int64_t>() == uid;
    if (origin.is_string()) return origin.get_ref<const std::string&>() == std::to_string(uid);
    return false;
}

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

    router.add("GET", "pubsub/publish/:game/:channel/:message/:signature",
               [r, game](Request& req, Respond respond) {
                   if (req.param("game") != game) return respond(errorReply(400, "unknown game"));
                   const std::string& channel = req.param("channel");
                   if (!PubSub::validChannelName(channel))
                       return respond(errorReply(400, "bad channel name"));
                   const std::string& text = req.param("message");
                   if (text.size() > r.config->maxMessageBytes)
                       return respond(errorReply(413, "message too large"));
                   auto uid = r.authenticate(req);
                   if (!uid) return respond(errorReply(404, "Unauthorized access"));
                   if (!publishSignatureValid(r.config->secretKey, channel, text,
                                              req.param("signature")))
                       return respond(errorReply(403, "Invalid signature"));
                   json message = engine::parseBoundedJson(text);
                   if (message.is_discarded() || !message.is_object())
                       return respond(errorReply(400, "the message must be a JSON object"));
                   auto origin = message.find("origin");
                   if (origin == message.end() || !sameUser(*origin, *uid))
                       return respond(errorReply(403, "origin is not the signed-in user"));
                   r.touch(channel, *uid);
                   std::string dest = destText(message);
                   if (dest == "admin") return r.onAdmin(channel, *uid, message, std::move(respond));
                   auto cmd = message.find("cmd");
                   if (cmd != message.end() && cmd->is_string() &&
                       cmd->get_ref<const std::string&>().rfind(game + "_", 0) == 0)
                       return respond(errorReply(403, "room commands go to admin only"));
                   r.pubsub->publish(channel, std::move(message),
                                     [respond = std::move(respond)](bool stored, const std::string& token) {
                                         if (!stored) return respond(errorReply(503, "server busy"));
                                         respond(Reply{{"status", 200}, {"info", "Sent"}, {"timetoken", token}});
                                     });
               });

    auto subscribe = [r, game](Request& req, Respond respond) {
        if (req.param("game") != game) return respond(errorReply(400, "unknown game"));
        const std::string& channel = req.param("channel");
        if (!PubSub::validChannelName(channel)) return respond(errorReply(400, "bad channel name"));
        auto uid = r.authenticate(req);
        if (!uid) return respond(errorReply(404, "Unauthorized access"));
        r.touch(channel, *uid);
        r.pubsub->poll(channel, std::to_string(*uid), req.param("token"), std::move(respond));
    };
    router.add("GET", "pubsub/subscribe/:game/:channel/:token", subscribe);
    router.add("GET", "pubsub/subscribe/:game/:channel", subscribe);

    router.addSync("GET", "pubsub/time/:game", [game](const Request& req) {
        if (req.param("game") != game) return errorReply(400, "unknown game");
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
        return Reply{{"status", 200}, {"time", ms}};
    });
}

}  // namespace quarrimo::server
