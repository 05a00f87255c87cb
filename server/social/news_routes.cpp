// The news feed: one's own items and one's friends', posting and taking items off.

#include <algorithm>

#include "server/http/fields.hpp"
#include "server/social/content_rules.hpp"
#include "server/social/social_routes.hpp"

namespace quarrimo::server {

using nlohmann::json;

namespace {

// Serves both feed routes. With no `of`, or one's own id, it gathers one's own items and those of
// approved friends; with another id, that user's items alone, and only if the two are friends.
void feed(SocialCore& core, std::int64_t uid, std::optional<std::int64_t> of, const Request& r, Respond& respond) {
  int count = 20;
  if (auto c = r.queryValue("count")) {
    auto n = wholeNumber(*c);
    if (!n || *n < 1) return respond(errorReply(400, "count must be a whole number from 1"));
    // Capped before the cast, so that a huge number becomes 100 instead of being cut to fit an
    // int.
    count = static_cast<int>(std::min<std::int64_t>(*n, 100));
  }
  replyFromStore(core, respond, [uid, of, count](SocialStore& store) {
    std::vector<std::int64_t> authors;
    if (!of || *of == uid) {
      authors.push_back(uid);
      // Pending requests are rows here too; only approved ones bring in news.
      for (const auto& f : store.friendsOf(uid))
        if (f.status == "APPROVED") authors.push_back(f.friendId);
    } else if (SocialCore::friendsIn(store, uid, *of)) {
      authors.push_back(*of);
    } else {
      return errorReply(403, "only friends see each other's news");
    }
    json items = json::array();
    json profiles = json::object();
    // The viewer goes along with the authors so that the store can leave out items this viewer has
    // hidden.
    for (const auto& n : store.newsBy(authors, uid, count)) {
      json item{{"news_id", n.id}, {"from_id", n.fromId}, {"msg", n.message}, {"timestamp", n.timestamp}};
      // The optional ids are left out of the record when absent, not sent as null.
      if (n.friendId) item["friend_id"] = *n.friendId;
      if (n.gameId) item["game_id"] = *n.gameId;
      items.push_back(std::move(item));
      std::string key = std::to_string(n.fromId);
      // Each author's profile is sent once however many items they have, under the id as text
      // because JSON keys are strings. An author who cannot be found gets no entry, and the item
      // stays.
      if (!profiles.contains(key))
        if (auto u = store.userById(n.fromId)) profiles[key] = SocialCore::publicRecord(store, *u, uid);
    }
    return Reply{{"status", 200}, {"data", std::move(items)}, {"user_profile", std::move(profiles)}};
  });
}

void ownFeed(SocialCore& core, std::int64_t uid, Request& r, Respond& respond) {
  feed(core, uid, std::nullopt, r, respond);
}

void friendFeed(SocialCore& core, std::int64_t uid, Request& r, Respond& respond) {
  auto id = wholeNumber(r.param("id"));
  if (!id) return respond(errorReply(400, "bad user id"));
  feed(core, uid, id, r, respond);
}

void post(SocialCore& core, std::int64_t uid, Request& r, Respond& respond) {
  auto d = dataOrRefuse(r, respond);
  if (!d) return;
  // The fields are read only once the limit has let the post through. The callback keeps its own
  // copy of the data and does not rely on the request.
  core.withinLimit("news_post", "u" + std::to_string(uid), respond, [&core, uid, d = std::move(*d), respond] {
    Fields f(d);
    NewsRow n;
    // The author comes from the session, never from the body.
    n.fromId = uid;
    n.message = f.displayText("message", 500).value_or("");
    if (n.message.empty()) throw BadField{"message is needed"};
    // Both ids are optional and are stored as absent when not sent. A game id may be 0, a friend
    // id starts at 1.
    n.friendId = f.number("friend_id", 1, INT64_MAX);
    n.gameId = f.number("game_id", 0, INT64_MAX);
    n.timestamp = unixNow();
    // The template check needs the author's stored name, so it runs in the store's callback
    // together with the insert, not with the field checks above.
    replyFromStore(core, respond, [&lists = core.lists(), uid, n](SocialStore& store) {
      // Children see each other's news: only the game's own sentences, about the author.
      auto author = store.userById(uid);
      // A user who cannot be found is refused in the same way as a wrong text.
      if (!author || !isTemplateNews(lists, author->avatarName, n.message))
        throw BadField{"message must be one of the game's news items about yourself"};
      return Reply{{"status", 200}, {"news_id", store.addNews(n)}};
    });
  });
}

// One route with two effects, chosen by the author recorded in the stored item: one's own item
// goes for everybody, another's is only hidden from the caller.
void remove(SocialCore& core, std::int64_t uid, Request& r, Respond& respond) {
  auto d = dataOrRefuse(r, respond);
  if (!d) return;
  auto id = Fields(*d).number("news_id", 1, INT64_MAX);
  if (!id) throw BadField{"news_id is needed"};
  replyFromStore(core, respond, [uid, id = *id](SocialStore& store) {
    auto n = store.newsById(id);
    if (!n) return errorReply(400, "no such news item");
    if (n->fromId == uid)
      store.deleteNews(id);
    else
      store.hideNews(uid, id);  // somebody else's: off one's own feed only
    return okReply();
  });
}

}  // namespace

void addNewsRoutes(Router& router, SocialCore& core) {
  const std::string p = kSocialPrefix;
  router.add("GET", p + "news/get", signedInRoute(core, ownFeed));
  router.add("GET", p + "news/get/:id", signedInRoute(core, friendFeed));
  router.add("POST", p + "news/post", signedInRoute(core, post));
  router.add("POST", p + "news/delete", signedInRoute(core, remove));
}

}  // namespace quarrimo::server
