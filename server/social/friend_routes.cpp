// Friend lists and friend requests. A friendship is two rows, one per side, changed together.

#include "server/http/fields.hpp"
#include "server/social/social_routes.hpp"

namespace quarrimo::server {

using nlohmann::json;

namespace {

const std::optional<std::string> kApproved{"APPROVED"};
const std::optional<std::string> kSent{"SENT"};
const std::optional<std::string> kReceived{"RECEIVED"};

void friendList(SocialCore& core, std::int64_t uid, Request& r, Respond& respond) {
  auto id = wholeNumber(r.param("id"));
  if (!id) return respond(errorReply(400, "bad user id"));
  if (*id != uid) return respond(errorReply(403, "only your own friends"));
  json list = json::array();
  for (const auto& f : core.store().friendsOf(uid)) {
    auto other = core.store().userById(f.friendId);
    if (!other) continue;
    list.push_back(json{{"friend_id", f.friendId},
                        {"friend_status", f.status},
                        {"friend_profile", core.publicRecord(*other, uid)},
                        {"user_id", uid}});
  }
  respond(Reply{{"status", 200}, {"data", std::move(list)}});
}

Reply friendAction(SocialCore& core, std::int64_t uid, const std::string& action, const json& data) {
  auto friendId = Fields(data).number("friend_id", 1, INT64_MAX);
  if (!friendId) throw BadField{"friend_id is needed"};
  if (action != "add" && action != "approve" && action != "deny" && action != "ignore")
    return errorReply(400, "unknown friend action");
  if (*friendId == uid) return errorReply(409, "You cannot invite yourself");
  SocialStore& store = core.store();
  if (!store.userById(*friendId)) return errorReply(400, "no such user");
  auto mine = store.friendStatus(uid, *friendId);
  if (action == "add") {
    if (mine == kApproved || mine == kSent) return okReply();
    if (mine == kReceived)
      store.setFriendship(uid, *friendId, "APPROVED", "APPROVED");  // both asked
    else
      store.setFriendship(uid, *friendId, "SENT", "RECEIVED");
    return okReply();
  }
  if (action == "approve") {
    if (mine == kApproved) return okReply();
    if (mine != kReceived) return errorReply(400, "no friend request from that user");
    store.setFriendship(uid, *friendId, "APPROVED", "APPROVED");
    return okReply();
  }
  if (action == "deny") {
    if (mine != kReceived) return errorReply(400, "no friend request from that user");
    store.removeFriendship(uid, *friendId);
    return okReply();
  }
  store.removeFriendship(uid, *friendId);  // "ignore": a friend or an invitation, both sides
  return okReply();
}

void friendRequest(SocialCore& core, std::int64_t uid, Request& r, Respond& respond) {
  auto d = dataOrRefuse(r, respond);
  if (!d) return;
  if (r.param("action") == "add")
    if (auto limited = core.overLimit("friend_request", "u" + std::to_string(uid))) return respond(*limited);
  respond(friendAction(core, uid, r.param("action"), *d));
}

}  // namespace

void addFriendRoutes(Router& router, SocialCore& core) {
  const std::string p = kSocialPrefix;
  router.add("GET", p + "friend/list/:id", signedInRoute(core, friendList));
  router.add("POST", p + "friend/:action", signedInRoute(core, friendRequest));
}

}  // namespace quarrimo::server
