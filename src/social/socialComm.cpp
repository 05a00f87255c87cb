/*
 * Talks to the social service over HTTP. Each operation describes its path, method, session need
 * and body, and request() builds the call from that. The reply goes through transportResult, which
 * turns every outcome into an object with a status, and then normalise, which settles the status
 * and error text before the callback sees it. On top of this, createGuestUser chains three
 * operations, and onLoginSuccessDefault copies a login result into the session and the settings.
 */
#include "src/social/socialComm.hpp"
#include "engine/core/bounded_json.hpp"
#include "src/app/slowDown.hpp"
#include "src/app/util.hpp"
#include "src/social/contentLists.hpp"

#include <memory>

namespace quarrimo {

namespace {

// The first path segment of each request, placed between the server address and the operation's
// own segments.
constexpr const char* kPrefix = "dezedoviror";
// Used in two ways: as the error text when a network failure brings none, and as a reply body that
// transportResult recognises as a failed connection. Changing the wording changes that comparison
// too.
constexpr const char* kNoServerText = "Could not connect to the server.";

// A missing section and one that is not an object both read as empty. The empty object is static
// so that the returned reference stays valid after the call.
const Json& sectionOf(const Json& app, const char* name) {
  static const Json empty = Json::object();
  auto it = app.find(name);
  return it != app.end() && it->is_object() ? *it : empty;
}

// Copies the given keys of `from` that hold a value.
void copyPresent(Json& to, const Json& from, std::initializer_list<const char*> keys) {
  if (!from.is_object()) return;
  for (const char* k : keys) {
    auto it = from.find(k);
    if (it != from.end() && !it->is_null()) to[k] = *it;
  }
}

}  // namespace

SocialComm::SocialComm(const Json& application, engine::Http& http, engine::Timers& timers, SocialSettings& settings,
                       Session& session)
    : http_(http), timers_(timers), settings_(settings), session_(session) {
  const Json& social = sectionOf(application, "social");
  // Trailing slashes are stripped because request() adds its own: "host//" becomes "host".
  serverUrl_ = social.value("server_url", std::string());
  while (!serverUrl_.empty() && serverUrl_.back() == '/') serverUrl_.pop_back();
  const Json& game = sectionOf(application, "game");
  auto gid = game.find("game_id");
  // The id is held as text whatever its JSON type: 3 becomes "3", and a missing or null id becomes
  // "2".
  gameId_ = gid != game.end() && !gid->is_null() ? textOf(*gid) : "2";
  // Both bounds are included, so random_(1, 10) can give 1 and 10. The function captures this, so
  // the object must stay at its address.
  random_ = [this](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); };
}

// Asks for the game list with a null id, which leaves the id segment out of the path. A failed
// reply, or one whose data is not an array, leaves gameTable_ as it was.
void SocialComm::start() {
  getGameInfo(Json(), scope_.bind([this](const Json& result) {
    if (!isOk(result)) return;
    // contains is asked first because the const operator[] must not be used on an absent key. The
    // conditional makes a temporary, which the reference keeps alive until the callback ends.
    const Json& data = result.contains("data") ? result["data"] : Json();
    if (!data.is_array()) return;
    // The table is built aside and moved in whole, so entries of the former table do not linger.
    // If an id occurs twice, the later record wins.
    Json table = Json::object();
    for (const Json& g : data)
      if (g.is_object() && g.contains("game_id")) table[textOf(g["game_id"])] = g;
    gameTable_ = std::move(table);
  }));
}

void SocialComm::setSession(Json mid, std::optional<std::string> sid) { session_.set(std::move(mid), std::move(sid)); }

std::optional<std::string> SocialComm::getErrorMessage(const std::string& key) {
  if (key == "connectfailed") return std::string("Unable to connect to server.  Please try again later");
  return std::nullopt;
}

const Json& SocialComm::builtInGameTable() {
  // The same records the server answers with unless its configuration lists games of its own.
  static const Json table = [] {
    // Runs once, on the first call. The result is keyed by the id's text, the same shape start()
    // builds from a server reply.
    const ContentLists lists = ContentLists::shipped();
    Json t = Json::object();
    for (const GameRecord& g : lists.games()) t[g.id] = toJson(g);
    return t;
  }();
  return table;
}

std::string SocialComm::encode(std::string_view text) { return util::percentEncode(text); }

// Text is returned without the quotes that dump() would add; null becomes empty text, and other
// values take their JSON form, so 12 gives "12" and true gives "true".
std::string SocialComm::textOf(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return std::string();
  return value.dump();
}

// --- framing and results ------------------------------------------------------------------

Json SocialComm::transportResult(const engine::HttpResponse& response) {
  // A network error is handled first, before the body is looked at. After that the body alone
  // decides: an object with a status is passed on, the known plain text counts as a failed
  // connection (557), and anything else becomes 556 with the body in the error. The HTTP status
  // code is not consulted.
  if (response.networkError)
    return {{"status", 557}, {"err", response.error.empty() ? std::string(kNoServerText) : response.error}};
  Json decoded = engine::parseBoundedJson(response.body);
  if (decoded.is_object() && decoded.contains("status")) return decoded;
  if (response.body == kNoServerText) return {{"status", 557}, {"err", response.body}};
  return {{"status", 556}, {"err", "Json problem:" + response.body}};
}

Json SocialComm::normalise(const std::optional<Json>& result) {
  if (!result) return {{"status", 555}, {"err", "No response"}};
  const Json& r = *result;
  // value() needs an object, which each branch of transportResult supplies. A missing status reads
  // as null and so takes the error path below.
  const Json status = r.value("status", Json());
  // These two statuses get a fixed text, whatever error the server sent with them.
  if (status == 404) return {{"status", 404}, {"err", "Unauthorized access"}};
  if (status == 429) return {{"status", 429}, {"err", kSlowDownText}};
  // The comparison is between JSON values, so the text "200" is not 200 and counts as an error.
  // Only status and err survive; other fields of a failed reply are dropped.
  if (status != 200) {
    auto err = r.find("err");
    if (err != r.end() && !err->is_null()) return {{"status", status}, {"err", *err}};
    return {{"status", status}, {"err", "Request error, status=" + status.dump()}};
  }
  // A 200 reply that carries an error keeps its status but loses its other fields, so data must
  // not be assumed present from the status alone.
  auto err = r.find("err");
  if (err != r.end() && !err->is_null()) return {{"status", 200}, {"err", *err}};
  return r;
}

void SocialComm::request(Request req) {
  std::string url = serverUrl_ + "/" + kPrefix;
  // Segments are joined as given, while query values are encoded further down.
  for (const auto& seg : req.path) url += "/" + seg;

  std::vector<std::pair<std::string, Json>> query;
  if (req.withSession) {
    query.emplace_back("uid", mid());
    // A missing session id becomes null here, and the loop below then leaves the entry out.
    query.emplace_back("sid", sid() ? Json(*sid()) : Json());
  }
  for (auto& q : req.query) query.push_back(std::move(q));
  // The separator changes only after an entry is written, so skipped ones leave no gap: uid 12, no
  // sid and count 5 give "?uid=12&count=5".
  char sep = '?';
  for (const auto& [name, value] : query) {
    if (value.is_null()) continue;  // an absent value leaves its entry out
    url += sep + name + "=" + encode(textOf(value));
    sep = '&';
  }

  engine::HttpRequest http;
  http.method = req.method;
  http.url = std::move(url);
  if (req.method == "POST") {
    http.headers.emplace_back("Content-Type", "application/json");
    // The payload is wrapped under "data", and a POST without one still sends an empty object
    // there.
    Json data = req.data.is_null() ? Json::object() : req.data;
    http.body = Json{{"data", data}}.dump();
  }

  // The time limit only tells the caller; the request goes on and still completes.
  auto timer = std::make_shared<engine::TimerId>(0);
  // The timer id sits in shared storage because the timeout and the reply both use it; 0 means no
  // timer is pending. A time limit without a callback starts no timer.
  if (req.options.timeout && req.options.timeout->callback) {
    auto onTimeout = req.options.timeout->callback;
    *timer = timers_.after(static_cast<int64_t>(req.options.timeout->seconds * 1000), scope_.bind([onTimeout, timer] {
      *timer = 0;
      // The id is cleared before this call, so a later reply finds nothing to cancel. Such a
      // caller hears twice: first the timeout, then the result.
      onTimeout();
    }));
  }
  http_.request(std::move(http),
                scope_.bind([this, timer, callback = std::move(req.callback)](const engine::HttpResponse& response) {
                  // Cancelled before the callback runs, so a reply that came in time is not
                  // followed by a timeout notice.
                  if (*timer) timers_.cancel(*timer);
                  *timer = 0;
                  Json result = normalise(transportResult(response));
                  if (callback) callback(result);
                }));
}

// --- operations ---------------------------------------------------------------------------

void SocialComm::login(const std::optional<std::string>& avatarName, const Json& userId, const std::string& password,
                       ResultFn callback, Options options) {
  // The account can be given by name, by user id or by both; whatever is absent is left out of the
  // body. The session is not set here: onLoginSuccessDefault does that from the result.
  Json data = {{"password", password}};
  if (avatarName) data["avatar_name"] = *avatarName;
  if (!userId.is_null()) data["user_id"] = userId;
  request({{"login"}, "POST", false, {}, std::move(data), std::move(callback), std::move(options)});
}

void SocialComm::logout(ResultFn callback, Options options) {
  // This sends the current session but does not clear it locally.
  request({{"logout"}, "GET", true, {}, Json(), std::move(callback), std::move(options)});
}

void SocialComm::registerUser(const Json& fields, const std::string& deviceId, ResultFn callback, Options options) {
  Json data = Json::object();
  // Keys outside this list are dropped. A new field must be added here before it can reach the
  // server.
  copyPresent(data, fields,
              {"avatar_name", "user_status", "avatar_id", "background_id", "password", "email", "gender", "country",
               "birthdate", "meta"});
  // Set from the parameter after the copy; a device_id inside fields is not in the list and is
  // ignored.
  data["device_id"] = deviceId;
  request({{"register"}, "POST", false, {}, std::move(data), std::move(callback), std::move(options)});
}

void SocialComm::modify(const Json& userId, const Json& fields, ResultFn callback, Options options) {
  // The target comes from userId, not from fields. Null fields are skipped, so passing null leaves
  // a value unchanged and does not erase it.
  Json data = Json::object();
  if (!userId.is_null()) data["user_id"] = userId;
  copyPresent(data, fields,
              {"password", "old_password", "avatar_name", "avatar_id", "background_id", "email", "meta", "gender",
               "country", "birthdate", "user_status"});
  request({{"user", "modify"}, "POST", true, {}, std::move(data), std::move(callback), std::move(options)});
}

void SocialComm::getName(ResultFn callback, Options options) {
  request({{"getname"}, "GET", false, {}, Json(), std::move(callback), std::move(options)});
}

void SocialComm::getGuestName(ResultFn callback, Options options) {
  request({{"getguestname"}, "GET", false, {}, Json(), std::move(callback), std::move(options)});
}

void SocialComm::getUserByAvatarName(const std::string& name, ResultFn callback, Options options) {
  // Every byte but letters and digits is encoded (a blank as %20), so no name can reach
  // another path or add a query.
  request({{"user", "view", encode(name)}, "GET", true, {}, Json(), std::move(callback), std::move(options)});
}

void SocialComm::getDeviceUsers(const std::string& deviceId, ResultFn callback, Options options) {
  request({{"user", "device", deviceId}, "GET", false, {}, Json(), std::move(callback), std::move(options)});
}

void SocialComm::getFriendsList(const Json& userId, ResultFn callback, Options options) {
  request({{"friend", "list", textOf(userId)}, "GET", true, {}, Json(), std::move(callback), std::move(options)});
}

void SocialComm::getRandomUsers(int count, ResultFn callback, Options options) {
  request({{"user", "random_users"}, "GET", true, {{"count", count}}, Json(), std::move(callback), std::move(options)});
}

void SocialComm::getNewsItems(const Json& userId, const Json& extraQuery, ResultFn callback, Options options) {
  std::vector<std::string> path = {"news", "get"};
  // Without a user id the path ends at "news/get".
  if (!userId.is_null()) path.push_back(textOf(userId));
  // These entries follow uid and sid in the address; request() encodes them and skips null values.
  std::vector<std::pair<std::string, Json>> query;
  if (extraQuery.is_object())
    for (auto it = extraQuery.begin(); it != extraQuery.end(); ++it) query.emplace_back(it.key(), it.value());
  request({std::move(path), "GET", true, std::move(query), Json(), std::move(callback), std::move(options)});
}

void SocialComm::getViewProfile(const Json& userId, ResultFn callback, Options options) {
  request({{"user", "view_id", textOf(userId)}, "GET", true, {}, Json(), std::move(callback), std::move(options)});
}

void SocialComm::sendFriendRequest(const std::string& action, const Json& friendId, ResultFn callback,
                                   Options options) {
  // The action becomes the last path segment, so it selects the server's operation and is not part
  // of the body.
  request(
      {{"friend", action}, "POST", true, {}, Json{{"friend_id", friendId}}, std::move(callback), std::move(options)});
}

void SocialComm::getGameInfo(const Json& gameId, ResultFn callback, Options options) {
  std::vector<std::string> path = {"game"};
  if (!gameId.is_null()) path.push_back(textOf(gameId));
  request({std::move(path), "GET", false, {}, Json(), std::move(callback), std::move(options)});
}

void SocialComm::postNewsItem(const Json& item, ResultFn callback, Options options) {
  Json data = Json::object();
  // Other keys of the item are dropped, and null ones are not sent.
  copyPresent(data, item, {"message", "friend_id", "game_id"});
  request({{"news", "post"}, "POST", true, {}, std::move(data), std::move(callback), std::move(options)});
}

void SocialComm::deleteNewsItem(const Json& newsId, ResultFn callback, Options options) {
  request({{"news", "delete"}, "POST", true, {}, Json{{"news_id", newsId}}, std::move(callback), std::move(options)});
}

void SocialComm::deleteAccount(const std::string& password, ResultFn callback, Options options) {
  // Settings and session are left alone here, whatever the result.
  request(
      {{"user", "delete"}, "POST", true, {}, Json{{"password", password}}, std::move(callback), std::move(options)});
}

// --- flows --------------------------------------------------------------------------------

std::string SocialComm::newGuestMeta() const { return Json{{"gp", {{gameId_, {{"h", 0}}}}}}.dump(); }

// Runs three requests in turn: fetch a guest name, register it, log in with it. Each step starts
// only from the success of the one before, and a failure ends the chain with the failed result and
// the name of its step.
void SocialComm::createGuestUser(GuestCallbacks cbs) {
  // Shared because the steps run after this function has returned and several lambdas need the
  // same callbacks.
  auto callbacks = std::make_shared<GuestCallbacks>(std::move(cbs));
  auto fail = [callbacks](const Json& result, const char* step) {
    if (callbacks->onError) callbacks->onError(result, step);
  };
  getGuestName(scope_.bind([this, callbacks, fail](const Json& nameResult) {
    // A successful reply without a name also counts as a failure, since registration cannot go on
    // without it.
    if (!isOk(nameResult) || !nameResult.contains("name")) {
      fail(nameResult, "getGuestName");
      return;
    }
    const Json name = nameResult["name"];
    const int avatarId = random_(1, 10);
    const int backgroundId = random_(1, 10);
    // Made once so that the server and the local settings get the same text. For game id "2" it is
    // {"gp":{"2":{"h":0}}}.
    const std::string meta = newGuestMeta();
    Json fields = {{"password", deviceId_},         {"avatar_name", name},    {"avatar_id", avatarId},
                   {"background_id", backgroundId}, {"user_status", "GUEST"}, {"meta", meta}};
    registerUser(fields, deviceId_,
                 scope_.bind([this, callbacks, fail, name, avatarId, backgroundId, meta](const Json& reg) {
                   if (!isOk(reg)) {
                     fail(reg, "register");
                     return;
                   }
                   // Nothing is stored until registration has succeeded. The guest is saved before
                   // the login is tried, so a failed login still leaves the registered account in
                   // the settings.
                   settings_.setGuestUser();
                   settings_.setValue("avatar_name", name);
                   settings_.setValue("avatar_id", avatarId);
                   settings_.setValue("background_id", backgroundId);
                   // Comes from the server's reply, and is stored as null if the reply has none.
                   settings_.setValue("user_id", reg.value("user_id", Json()));
                   settings_.setValue("user_status", "GUEST");
                   settings_.setValue("coins", 0);
                   settings_.setValue("meta", meta);
                   settings_.saveData();
                   // The password must be the same device id that was registered above. This
                   // lambda uses only its captures and not this, and request() binds the handler
                   // that calls it.
                   login(textOf(name), Json(), deviceId_, [callbacks, fail](const Json& loginResult) {
                     if (isOk(loginResult)) {
                       if (callbacks->onSuccess) callbacks->onSuccess(loginResult);
                     } else {
                       fail(loginResult, "login");
                     }
                   });
                 }));
  }));
}

void SocialComm::onLoginSuccessDefault(const Json& result, const std::optional<std::string>& password) {
  if (!result.is_object()) return;
  auto data = result.find("data");
  // Without a user id nothing is changed, neither session nor settings.
  if (data == result.end() || !data->is_object() || !data->contains("user_id")) return;
  const Json userId = (*data)["user_id"];
  // The session id is read beside data, not inside it. If it is missing or not text, the session
  // is set without one.
  session_.set(userId, result.contains("sid") && result["sid"].is_string() ? std::optional<std::string>(result["sid"])
                                                                           : std::nullopt);
  settings_.setUser(textOf(userId));
  // Every field of data is stored under the server's own key, so a setting of the same name is
  // overwritten.
  for (auto it = data->begin(); it != data->end(); ++it) settings_.setValue(it.key(), it.value());
  // Comes after the copy, so the password given by the caller wins over one in data.
  if (password) settings_.setValue("password", *password);
  settings_.saveData();
}

}  // namespace quarrimo
