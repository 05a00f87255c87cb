// Friend lists and friend requests. A friendship is two rows, one per side, changed together.

#include "server/http/fields.hpp"
#include "server/social/social_routes.hpp"

namespace quarrimo::server {

using nlohmann::json;

namespace {

// friendStatus() gives an optional, so these are optionals too and compare with it directly;
// having no row equals none of them.
const std::optional<std::string> kApproved{"APPROVED"};
const std::optional<std::string> kSent{"SENT"};
const std::optional<std::string> kReceived{"RECEIVED"};

// The path carries an id, but it must be the signed-in user's own: a malformed one gets 400,
// somebody else's 403.
void friendList(SocialCore& core, std::int64_t uid, Request& r, Respond& respond) {
  auto id = wholeNumber(r.param("id"));
  if (!id) return respond(errorReply(400, "bad user id"));
  if (*id != uid) return respond(errorReply(403, "only your own friends"));
  replyFromStore(core, respond, [uid](SocialStore& store) {
    json list = json::array();
    for (const auto& f : store.friendsOf(uid)) {
      auto other = store.userById(f.friendId);
      // A row whose user cannot be found is left out, so that one gap does not fail the whole
      // list.
      if (!other) continue;
      // The rows are not filtered by status, so pending requests are listed beside approved
      // friends and friend_status tells them apart.
      list.push_back(json{{"friend_id", f.friendId},
                          {"friend_status", f.status},
                          {"friend_profile", SocialCore::publicRecord(store, *other, uid)},
                          {"user_id", uid}});
    }
    return Reply{{"status", 200}, {"data", std::move(list)}};
  });
}

// Decides from the caller's own row alone. When 7 adds 9, 7's row becomes SENT and 9's RECEIVED;
// if 9 then adds 7, 9's row reads RECEIVED and both become APPROVED without a separate approval.
Reply friendAction(SocialStore& store, std::int64_t uid, const std::string& action, std::int64_t friendId) {
  if (!store.userById(friendId)) return errorReply(400, "no such user");
  auto mine = store.friendStatus(uid, friendId);
  if (action == "add") {
    // Asking again changes nothing and still succeeds, so a repeated tap cannot turn an approved
    // friendship back into a request.
    if (mine == kApproved || mine == kSent) return okReply();
    if (mine == kReceived)
      store.setFriendship(uid, friendId, "APPROVED", "APPROVED");  // both asked
    else
      store.setFriendship(uid, friendId, "SENT", "RECEIVED");
    return okReply();
  }
  if (action == "approve") {
    if (mine == kApproved) return okReply();
    if (mine != kReceived) return errorReply(400, "no friend request from that user");
    store.setFriendship(uid, friendId, "APPROVED", "APPROVED");
    return okReply();
  }
  if (action == "deny") {
    // Only an invitation received can be denied; ending an approved friendship takes "ignore".
    if (mine != kReceived) return errorReply(400, "no friend request from that user");
    store.removeFriendship(uid, friendId);
    return okReply();
  }
  store.removeFriendship(uid, friendId);  // "ignore": a friend or an invitation, both sides
  return okReply();
}

void friendRequest(SocialCore& core, std::int64_t uid, Request& r, Respond& respond) {
  auto d = dataOrRefuse(r, respond);
  if (!d) return;
  // Everything but the core is held by copy, so the work does not depend on the request or this
  // frame still being there when it runs.
  auto act = [&core, uid, action = r.param("action"), d = std::move(*d), respond] {
    auto friendId = Fields(d).number("friend_id", 1, INT64_MAX);
    if (!friendId) throw BadField{"friend_id is needed"};
    // The route accepts any word as the action. Refusing unknown ones here is what lets
    // friendAction() treat its last branch as "ignore".
    if (action != "add" && action != "approve" && action != "deny" && action != "ignore")
      return respond(errorReply(400, "unknown friend action"));
    if (*friendId == uid) return respond(errorReply(409, "You cannot invite yourself"));
    replyFromStore(core, respond, [uid, action, friendId = *friendId](SocialStore& store) {
      return friendAction(store, uid, action, friendId);
    });
  };
  // Only "add" is counted against the limit; answering or dropping a request runs at once.
  if (r.param("action") != "add") return act();
  core.withinLimit("friend_request", "u" + std::to_string(uid), respond, std::move(act));
}

}  // namespace

void addFriendRoutes(Router& router, SocialCore& core) {
  const std::string p = kSocialPrefix;
  router.add("GET", p + "friend/list/:id", signedInRoute(core, friendList));
  router.add("POST", p + "friend/:action", signedInRoute(core, friendRequest));
}

}  // namespace quarrimo::server
