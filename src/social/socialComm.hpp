#pragma once
// The client of the social service: one asynchronous request per operation, each
// reply turned into a result record with a numeric "status". Also writes the App's session
// record (mid, sid) at sign-in, and holds the device id, the game table, and the guest-creation and login-storing
// flows.
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/ref.hpp"
#include "engine/core/scope.hpp"
#include "engine/core/timers.hpp"
#include "engine/platform/http.hpp"
#include "src/app/session.hpp"

namespace quarrimo {

using engine::Json;

// What the social client needs of the settings store; the App hands in an adapter.
class SocialSettings {
 public:
  virtual ~SocialSettings() = default;
  virtual Json getValue(const std::string& key) const = 0;               // null when absent
  virtual void setValue(const std::string& key, const Json& value) = 0;  // null removes
  virtual void setUser(const std::string& userId) = 0;
  virtual void setGuestUser() = 0;
  virtual void saveData() = 0;
};

class SocialComm {
 public:
  using ResultFn = std::function<void(const Json& result)>;
  struct Timeout {
    double seconds = 0;
    std::function<void()> callback;
  };
  // The last, optional argument of every operation.
  struct Options {
    std::optional<Timeout> timeout;
  };
  struct Request {
    std::vector<std::string> path;  // after "dezedoviror"
    std::string method = "GET";
    bool withSession = false;                         // uid and sid in the query
    std::vector<std::pair<std::string, Json>> query;  // further entries; null values are left out
    Json data;                                        // the body's "data" record (POST only)
    ResultFn callback;
    Options options;
  };
  using RandomFn = std::function<int(int lo, int hi)>;  // uniform, inclusive

  // application: the configuration tree; reads social.server_url and game.game_id.
  // session: the App's; the room layer reads what a login writes there.
  SocialComm(const Json& application, engine::Http& http, engine::Timers& timers, SocialSettings& settings,
             Session& session);
  SocialComm(const SocialComm&) = delete;
  SocialComm& operator=(const SocialComm&) = delete;

  // Asks the service for the game table once; call at start-up.
  void start();

  // --- the session and the device --------------------------------------------------------
  const Json& mid() const { return session_.mid(); }  // null until a login succeeds
  const std::optional<std::string>& sid() const { return session_.sid(); }
  void setSession(Json mid, std::optional<std::string> sid);
  void setDeviceId(std::string id) { deviceId_ = std::move(id); }
  const std::string& getDeviceId() const { return deviceId_; }
  const std::string& serverUrl() const { return serverUrl_; }
  const std::string& gameId() const { return gameId_; }

  static std::optional<std::string> getErrorMessage(const std::string& key);
  // The service's game table (id text -> game record), or nothing before its reply.
  const std::optional<Json>& getGAME_IDS() const { return gameTable_; }
  // The table the social screens fall back on when the service's has not arrived.
  static const Json& builtInGameTable();

  // --- requests ---------------------------------------------------------------------------
  // A null user id is "not given".
  void login(const std::optional<std::string>& avatarName, const Json& userId, const std::string& password,
             ResultFn callback, Options options = {});
  void logout(ResultFn callback, Options options = {});
  // "register" in the service's words; fields: avatar_name, user_status, avatar_id,
  // background_id, password and, when given, email, gender, country, birthdate, meta.
  void registerUser(const Json& fields, const std::string& deviceId, ResultFn callback, Options options = {});
  void modify(const Json& userId, const Json& fields, ResultFn callback, Options options = {});
  void getName(ResultFn callback, Options options = {});
  void getGuestName(ResultFn callback, Options options = {});
  void getUserByAvatarName(const std::string& name, ResultFn callback, Options options = {});
  void getDeviceUsers(const std::string& deviceId, ResultFn callback, Options options = {});
  void getFriendsList(const Json& userId, ResultFn callback, Options options = {});
  void getRandomUsers(int count, ResultFn callback, Options options = {});
  // userId null: the signed-in user's feed. extraQuery: further query entries ("count").
  void getNewsItems(const Json& userId, const Json& extraQuery, ResultFn callback, Options options = {});
  void getViewProfile(const Json& userId, ResultFn callback, Options options = {});
  // action: "add", "approve", "deny" or "ignore".
  void sendFriendRequest(const std::string& action, const Json& friendId, ResultFn callback, Options options = {});
  void getGameInfo(const Json& gameId, ResultFn callback, Options options = {});
  // item: "message", and "friend_id" / "game_id" when it has them.
  void postNewsItem(const Json& item, ResultFn callback, Options options = {});
  void deleteNewsItem(const Json& newsId, ResultFn callback, Options options = {});
  // The signed-in owner deletes their own account and everything the service holds about it;
  // the password is asked again (status 406 when it is wrong).
  void deleteAccount(const std::string& password, ResultFn callback, Options options = {});

  // --- flows ------------------------------------------------------------------------------
  struct GuestCallbacks {
    ResultFn onSuccess;
    // The failed result and the step: "getGuestName", "register" or "login".
    std::function<void(const Json& result, const std::string& step)> onError;
  };
  void createGuestUser(GuestCallbacks callbacks);
  // Stores a login result (status 200) and the password used, when there is one.
  void onLoginSuccessDefault(const Json& result, const std::optional<std::string>& password);
  // The meta text of a new account that has played only this game.
  std::string newGuestMeta() const;

  // The one entry every operation goes through.
  void request(Request req);

  // Byte-wise percent-encoding: everything but ASCII letters and digits becomes %XX.
  static std::string encode(std::string_view text);
  static std::string textOf(const Json& value);  // texts as they are, numbers in decimal
  // A result the service answered well: status 200 and no "err".
  static bool isOk(const Json& result) {
    return result.is_object() && result.value("status", Json()) == 200 && !result.contains("err");
  }

  // Transport and normaliser, for tests and tools.
  static Json transportResult(const engine::HttpResponse& response);
  static Json normalise(const std::optional<Json>& result);

  void setRandom(RandomFn random) { random_ = std::move(random); }

 private:
  engine::Http& http_;
  engine::Timers& timers_;
  SocialSettings& settings_;
  Session& session_;
  std::string serverUrl_;
  std::string gameId_;
  std::string deviceId_;
  std::optional<Json> gameTable_;
  std::mt19937 rng_{std::random_device{}()};
  RandomFn random_;
  engine::Scope scope_;  // last
};

}  // namespace quarrimo
