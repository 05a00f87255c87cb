// The game catalogue and install tracking: the open routes the game calls before anyone signs in.

#include "engine/core/bounded_json.hpp"
#include "server/config.hpp"
#include "server/crypto/digest.hpp"
#include "server/http/fields.hpp"
#include "server/social/social_routes.hpp"

namespace quarrimo::server {

using nlohmann::json;

namespace {

void gameList(SocialCore& core, Request&, Respond& respond) {
  json list = json::array();
  for (const auto& g : core.games()) {
    json rec = g;
    rec.erase("upgrade_url");
    list.push_back(std::move(rec));
  }
  respond(Reply{{"status", 200}, {"data", std::move(list)}});
}

void game(SocialCore& core, Request& r, Respond& respond) {
  for (const auto& g : core.games())
    if (g.value("game_id", std::string()) == r.param("id")) return respond(Reply{{"status", 200}, {"data", g}});
  respond(errorReply(400, "no such game"));
}

// The body is the install record itself or {"data": record}; the signature is SHA-1 over its
// fields and the shared secret.
void recordInstall(SocialCore& core, const std::string& text, std::string sign, const Respond& respond) {
  json body = engine::parseBoundedJson(text);
  if (body.is_object() && body.contains("data") && body["data"].is_object()) body = body["data"];
  if (body.is_discarded() || !body.is_object()) return respond(errorReply(400, "the body must be a JSON record"));
  Fields f(body);
  InstallRow row;
  row.deviceId = f.text("device_id", 128).value_or("");
  row.appId = f.text("app_id", 128).value_or("");
  row.gameId = f.text("game_id", 32).value_or("");
  row.os = f.text("os", 32).value_or("");
  row.osVersion = f.text("os_version", 64).value_or("");
  auto ts = f.number("timestamp", 0, INT64_MAX);
  if (row.deviceId.empty() || row.gameId.empty() || !ts)
    return respond(errorReply(400, "device_id, game_id and timestamp are needed"));
  row.timestamp = *ts;
  row.receivedAt = unixNow();
  for (char& c : sign)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  std::string expected =
      sha1Hex(row.deviceId + row.appId + row.gameId + std::to_string(row.timestamp) + core.config().secretKey);
  if (!constantTimeEquals(expected, sign)) return respond(errorReply(403, "Invalid signature"));
  // Counting each install once needs only to know the same device again, not its id: keep a
  // keyed digest, never the id itself.
  row.deviceId = sha256Hex("install/" + core.config().secretKey + "/" + row.deviceId);
  replyFromStore(core, respond, [row](SocialStore& store) {
    store.recordInstall(row);
    return okReply();
  });
}

void trackInstall(SocialCore& core, Request& r, Respond& respond) {
  core.withinLimit("install", r.caller, respond,
                   [&core, body = r.body, sign = r.queryValue("sign").value_or(""), respond] {
                     recordInstall(core, body, sign, respond);
                   });
}

}  // namespace

void addInstallRoutes(Router& router, SocialCore& core) {
  const std::string p = kSocialPrefix;
  router.add("GET", p + "game", publicRoute(core, gameList));
  router.add("GET", p + "game/:id", publicRoute(core, game));
  router.add("POST", p + "trackinstall", publicRoute(core, trackInstall));
}

}  // namespace quarrimo::server
