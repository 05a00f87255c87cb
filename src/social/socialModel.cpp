/*
 * Keeps one shared record of a user's profile, friends, news and community users in step with the
 * service. initializeData builds a fresh record and then starts the first load; the reply handlers
 * write into whichever record data_ holds when they run and finish by announcing on the bus. User
 * actions go to the service first and change the record only after an ok reply, while the
 * announcement goes out with the status either way. An action's callback waits in announcing_
 * during that dispatch, so a listener can reach it by the id in the message.
 */
#include "src/social/socialModel.hpp"
#include "engine/core/bounded_json.hpp"
#include "src/app/util.hpp"

namespace quarrimo {

namespace {

// The result refers into app, or to a shared empty object when the section is absent or not an
// object, so callers can look up keys without a null check. It must not outlive app.
const Json& sectionOf(const Json& app, const char* name) {
  static const Json empty = Json::object();
  auto it = app.find(name);
  return it != app.end() && it->is_object() ? *it : empty;
}

// Accepts a number or numeric text, so 40 and "40" both give 40. Text that std::stoi rejects, such
// as "abc" or a value too large for int, throws and ends at the fallback, as does any other type.
int intSetting(const Json& section, const char* key, int fallback) {
  auto it = section.find(key);
  if (it == section.end()) return fallback;
  if (it->is_number()) return it->get<int>();
  if (it->is_string()) {
    try {
      return std::stoi(it->get<std::string>());
    } catch (...) {
    }
  }
  return fallback;
}

bool isOk(const Json& result) { return SocialComm::isOk(result); }

using util::field;

// Fills in only what is missing or null, so values sent by the service win. A value that is not an
// object is left alone.
void giveDefaults(Json& user) {
  if (!user.is_object()) return;
  if (field(user, "level").is_null()) user["level"] = 1;
  if (field(user, "reputation").is_null()) user["reputation"] = 0;
}

// The lookups of the record count positions from 1 while the array counts from 0, so position 1
// erases element 0. A position of 0 must not be passed.
void removeAt(Json& list, size_t position) { list.erase(position - 1); }

}  // namespace

// The collaborators are kept by reference and must outlive the model. The two counts are read once
// here, so later changes to the configuration have no effect on them.
SocialModel::SocialModel(const Json& application, SocialComm& comm, engine::NotificationBus& bus,
                         SocialSettings& settings, const engine::Clock& clock)
    : comm_(comm), bus_(bus), settings_(settings), clock_(clock) {
  const Json& social = sectionOf(application, "social");
  newsItemCount_ = intSetting(social, "news_item_count", 40);
  randomUserCount_ = intSetting(social, "random_user_count", 10);
  gameId_ = comm.gameId();
}

void SocialModel::initializeData(const Json& user, ModelListener listener) {
  // Taken as a copy, because user may belong to the record that is replaced below, while the id is
  // still needed for the requests after that.
  const Json userId = field(user, "user_id");
  auto data = std::make_shared<MySocialData>();
  Json& p = data->my_profile;
  for (const char* k : {"avatar_name", "avatar_id", "email", "gender", "country", "birthdate", "meta"})
    if (!field(user, k).is_null()) p[k] = field(user, k);
  // Unlike the fields above, which stay absent when the user record lacks them, the background
  // gets a default.
  p["background_id"] = field(user, "background_id").is_null() ? Json(10) : field(user, "background_id");
  p["level"] = "1";
  p["reputation"] = "0";
  // meta may arrive as JSON text or as an object; both end up as an object in metaFields. Empty
  // text, text that does not decode to an object, and other types give an empty object, so readers
  // of metaFields need no type check. The raw value stays under "meta".
  Json metaFields = Json::object();
  const Json& meta = field(user, "meta");
  if (meta.is_string() && !meta.get_ref<const std::string&>().empty()) {
    Json decoded = engine::parseBoundedJson(meta.get_ref<const std::string&>());
    if (decoded.is_object()) metaFields = std::move(decoded);
  } else if (meta.is_object()) {
    metaFields = meta;
  }
  p["metaFields"] = std::move(metaFields);
  data->onModelChangedCB = std::move(listener.onModelChanged);
  data->onModelInitCB = std::move(listener.onModelInit);
  // The new record has to be in place before the requests start, since their handlers write to
  // data_ and would otherwise fill the old record or, on the first call, find none.
  data_ = std::move(data);

  modelGetFriendsList(true, userId);
  modelGetNewsItems(true, userId);
  modelGetViewProfile(true, userId);
  writeGamePlayed(userId);
}

// On a first load the bus listeners hear the event before the record's own onModelInit callback
// does. Each list announces separately, so a first load can reach that callback several times,
// told apart by the "type" in the payload.
void SocialModel::notifyModelChanged(const Json& payload, bool init) {
  if (init) {
    Json event = {{"name", "modelInitialized"}, {"obj", payload}};
    bus_.dispatch("modelInitialized", event);
    // Copy: the callback may start a new first load that replaces the record.
    auto model = data_;
    if (model && model->onModelInitCB) {
      auto cb = model->onModelInitCB;
      cb(event);
    }
  } else {
    bus_.dispatch("modelUpdated", Json{{"name", "modelUpdated"}, {"obj", payload}});
  }
}

void SocialModel::modelGetFriendsList(bool init, const Json& userId) {
  // The time of sending, not of the reply, is what lastFetched gets, so the age of the list
  // includes the time spent waiting for the service.
  const int64_t sentAt = nowSeconds();
  comm_.getFriendsList(userId, scope_.bind([this, init, sentAt](const Json& result) {
    auto model = data_;
    if (!model) return;
    // Both lists are emptied before the reply is judged. A failed reply therefore leaves them
    // empty but still counts as loaded, and listeners tell the cases apart by the status in the
    // payload.
    model->friends = Json::array();
    model->friend_requests = Json::array();
    if (isOk(result) && field(result, "data").is_array()) {
      // Entries are copied because the result is const; the copy can then take defaults and be
      // moved into a list.
      for (Json entry : result["data"]) {
        if (!entry.is_object()) continue;
        if (entry.contains("friend_profile")) giveDefaults(entry["friend_profile"]);
        // Invitations the user sent sit among the friends next to approved ones, while received
        // ones go to the requests. An entry with another status is dropped.
        const Json& status = field(entry, "friend_status");
        if (status == "APPROVED" || status == "SENT")
          model->friends.push_back(std::move(entry));
        else if (status == "RECEIVED")
          model->friend_requests.push_back(std::move(entry));
      }
    }
    model->lastFetched.friends = sentAt;
    model->onDataReady.loadedFriends = true;
    notifyModelChanged({{"status", result.value("status", Json())}, {"type", "friends"}}, init);
  }));
}

// Takes no user id and is not part of the first load in initializeData; a caller asks for it
// separately. As with friends, a failed reply leaves an empty list marked as loaded.
void SocialModel::modelGetRandomUsersList(bool init) {
  const int64_t sentAt = nowSeconds();
  comm_.getRandomUsers(randomUserCount_, scope_.bind([this, init, sentAt](const Json& result) {
    auto model = data_;
    if (!model) return;
    model->community_users = Json::array();
    if (isOk(result) && field(result, "data").is_array()) {
      for (Json user : result["data"]) {
        // Users whose status is not "NAMED" are skipped, so the list can be shorter than the count
        // asked for.
        if (!user.is_object() || field(user, "user_status") != "NAMED") continue;
        giveDefaults(user);
        model->community_users.push_back(std::move(user));
      }
    }
    model->lastFetched.community_users = sentAt;
    model->onDataReady.loadedRandomUsers = true;
    notifyModelChanged({{"status", result.value("status", Json())}, {"type", "randomUsers"}}, init);
  }));
}

void SocialModel::modelGetNewsItems(bool init, const Json& userId) {
  const int64_t sentAt = nowSeconds();
  comm_.getNewsItems(userId, Json{{"count", newsItemCount_}}, scope_.bind([this, init, sentAt](const Json& result) {
    auto model = data_;
    if (!model) return;
    model->newsfeed = Json::array();
    model->newsfeed_users = Json::object();
    if (isOk(result) && field(result, "data").is_array()) {
      const Json& authors = field(result, "user_profile");
      for (Json item : result["data"]) {
        if (!item.is_object()) continue;
        // The author table is keyed by text, so a numeric from_id of 42 is looked up as "42". The
        // author's name and images are copied onto the item, so it can be shown without a second
        // lookup; an item with an unknown author is kept without them.
        const Json& author = field(authors, SocialComm::textOf(field(item, "from_id")).c_str());
        if (author.is_object())
          for (const char* k : {"avatar_id", "avatar_name", "background_id"})
            if (author.contains(k)) item[k] = author[k];
        model->newsfeed.push_back(std::move(item));
      }
      if (authors.is_object()) model->newsfeed_users = authors;
    }
    model->lastFetched.newsfeed = sentAt;
    model->onDataReady.loadedNews = true;
    notifyModelChanged({{"status", result.value("status", Json())}, {"type", "news"}}, init);
  }));
}

void SocialModel::modelGetViewProfile(bool init, const Json& userId) {
  // Without an id nothing is sent, so loadedProfile is not set and no "profile" announcement
  // follows.
  if (userId.is_null()) return;
  comm_.getViewProfile(userId, scope_.bind([this, init](const Json& result) {
    auto model = data_;
    if (!model) return;
    // Merges key by key: the service's values replace those set by initializeData, such as the
    // starting level, and keys the reply lacks keep their value. A failed reply leaves the profile
    // as it was.
    if (isOk(result) && field(result, "data").is_object())
      for (auto it = result["data"].begin(); it != result["data"].end(); ++it) model->my_profile[it.key()] = it.value();
    model->onDataReady.loadedProfile = true;
    notifyModelChanged({{"status", result.value("status", Json())}, {"type", "profile"}}, init);
  }));
}

// --- actions ------------------------------------------------------------------------------

void SocialModel::announceAction(Json obj, const Json& status, ActionCallback callback) {
  uint64_t id = 0;
  if (callback) {
    id = nextCallbackId_++;
    announcing_[id] = std::move(callback);
    obj["callback"] = id;
  }
  bus_.dispatch("modelUpdated", Json{{"name", "modelUpdated"}, {"obj", std::move(obj)}, {"status", status}});
  if (id) announcing_.erase(id);
}

// Returns a copy, so the function stays valid for the caller even after announceAction has erased
// the entry. A missing or non-integer id gives an empty function.
SocialModel::ActionCallback SocialModel::callbackOf(const Json& notification) const {
  const Json& id = field(field(notification, "obj"), "callback");
  if (!id.is_number_unsigned() && !id.is_number_integer()) return {};
  auto it = announcing_.find(id.get<uint64_t>());
  return it != announcing_.end() ? it->second : ActionCallback();
}

// Returns false when the notification carries no callback that can still be found, so the caller
// can tell whether anything ran.
bool SocialModel::runCallback(const Json& notification) const {
  ActionCallback cb = callbackOf(notification);
  if (!cb) return false;
  cb(notification);
  return true;
}

void SocialModel::friendAction(const std::string& action, const Json& user, ActionCallback callback,
                               const Json& override, SocialComm::Options options) {
  // The service gets action, while name steers the change to the record and the announced type.
  // With action "add" and cmd "inviteUnsolicited" the request says "add" and listeners see
  // "inviteUnsolicitedFriend".
  std::string name = action;
  if (field(override, "cmd").is_string()) name = override["cmd"].get<std::string>();
  const Json friendId = field(user, "user_id");
  comm_.sendFriendRequest(
      action, friendId,
      scope_.bind([this, name, user, friendId, callback = std::move(callback)](const Json& result) mutable {
        const Json status = result.value("status", Json());
        Json obj = {{"type", name + "Friend"}, {"user", user}};
        auto model = data_;
        if (model && isOk(result)) {
          // Builds the entry locally in the shape the friends list uses, so the list need not be
          // fetched again after an action.
          auto newEntry = [&](const char* friendStatus) {
            return Json{{"friend_id", friendId},
                        {"friend_status", friendStatus},
                        {"friend_profile", user},
                        {"user_id", field(model->my_profile, "user_id")}};
          };
          // A friend already listed is not added twice; the flag lets listeners tell this case
          // from a new invitation.
          if (name == "add" || name == "inviteUnsolicited") {
            if (!model->lookupFriend(friendId))
              model->friends.push_back(newEntry("SENT"));
            else
              obj["friendAlreadyInList"] = true;
          } else if (name == "ignore") {
            if (auto f = model->lookupFriend(friendId)) removeAt(model->friends, f->position);
          } else if (name == "deny") {
            // Denying touches only the received requests, whereas ignoring removes from the
            // friends list.
            if (auto f = model->lookupReq(friendId)) removeAt(model->friend_requests, f->position);
          } else if (name == "approve" || name == "approveUnsolicited") {
            // Someone who was invited and invited back is one friend, not two.
            if (auto f = model->lookupFriend(friendId))
              *f->entry = newEntry("APPROVED");
            else
              model->friends.push_back(newEntry("APPROVED"));
            // The request is taken out once the friend entry is stored, so the same person does
            // not remain in both lists.
            if (auto f = model->lookupReq(friendId)) removeAt(model->friend_requests, f->position);
          }
        }
        announceAction(std::move(obj), status, std::move(callback));
      }),
      std::move(options));
}

void SocialModel::addFriend(const Json& user, ActionCallback cb, const Json& override, SocialComm::Options o) {
  friendAction("add", user, std::move(cb), override, std::move(o));
}
void SocialModel::approveFriend(const Json& user, ActionCallback cb, const Json& override, SocialComm::Options o) {
  friendAction("approve", user, std::move(cb), override, std::move(o));
}
void SocialModel::denyFriend(const Json& user, ActionCallback cb, const Json& override, SocialComm::Options o) {
  friendAction("deny", user, std::move(cb), override, std::move(o));
}
void SocialModel::ignoreFriend(const Json& user, ActionCallback cb, const Json& override, SocialComm::Options o) {
  friendAction("ignore", user, std::move(cb), override, std::move(o));
}

// The item leaves the cached feed only after the service confirms. An id that is not in the feed
// changes nothing there, and the announcement still follows.
void SocialModel::deleteNewsItem(const Json& newsId, ActionCallback callback, SocialComm::Options options) {
  comm_.deleteNewsItem(newsId, scope_.bind([this, newsId, callback = std::move(callback)](const Json& result) mutable {
    auto model = data_;
    if (model && isOk(result))
      if (auto f = model->lookupNews(newsId)) removeAt(model->newsfeed, f->position);
    announceAction({{"type", "newsDeleted"}, {"news_id", newsId}}, result.value("status", Json()), std::move(callback));
  }),
                       std::move(options));
}

void SocialModel::modifyAccount(const Json& userId, const Json& fields, ActionCallback callback,
                                SocialComm::Options options) {
  comm_.modify(userId, fields, scope_.bind([this, userId, callback = std::move(callback)](const Json& result) mutable {
    auto model = data_;
    // The profile takes the values the service sends back, not the fields that were submitted, so
    // an ok reply without a data object leaves it unchanged.
    if (model && isOk(result) && field(result, "data").is_object())
      for (auto it = result["data"].begin(); it != result["data"].end(); ++it) model->my_profile[it.key()] = it.value();
    announceAction({{"type", "modifyAccount"}, {"user_id", userId}}, result.value("status", Json()),
                   std::move(callback));
  }),
               std::move(options));
}

// --- games played -------------------------------------------------------------------------

Json SocialModel::metaRecord() const {
  const Json meta = settings_.getValue("meta");
  if (meta.is_object()) return meta;
  if (meta.is_string() && !meta.get_ref<const std::string&>().empty()) {
    Json decoded = engine::parseBoundedJson(meta.get_ref<const std::string&>());
    if (decoded.is_object()) return decoded;
  }
  return Json::object();
}

bool SocialModel::checkIfGamePlayed(const Json& gameId) const {
  const Json meta = metaRecord();
  const Json& gp = field(meta, "gp");
  return gp.is_object() && gp.contains(SocialComm::textOf(gameId));
}

// Works on a copy and returns the text; the settings are not written. With no stored meta and game
// id "7" the result is {"gp":{"7":{"h":0}}}. An existing entry for the game keeps its contents,
// and other keys of the meta are preserved.
std::string SocialModel::addGameToMeta(const Json& gameId) const {
  Json meta = metaRecord();
  if (!meta["gp"].is_object()) meta["gp"] = Json::object();
  const std::string key = SocialComm::textOf(gameId);
  if (!meta["gp"].contains(key)) meta["gp"][key] = {{"h", 0}};
  return meta.dump();
}

// Sends nothing when the stored meta already lists this game. Otherwise the stored password goes
// out as both the old and the new one, so the update does not change it. The empty callback means
// the reply is not handled here.
void SocialModel::writeGamePlayed(const Json& userId) {
  if (checkIfGamePlayed(gameId_)) return;
  const Json password = settings_.getValue("password");
  Json fields = {{"avatar_name", settings_.getValue("avatar_name")},
                 {"meta", addGameToMeta(gameId_)},
                 {"password", password},
                 {"old_password", password}};
  comm_.modify(userId, fields, {});
}

}  // namespace quarrimo
