#pragma once
// The social model cache: fills mySocialData from the service, changes it in place after the
// user's actions, and announces every change on the notification bus ("modelInitialized",
// "modelUpdated"). Also the games-played bookkeeping of the profile's meta record.
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "engine/core/clock.hpp"
#include "engine/core/ref.hpp"
#include "engine/core/scope.hpp"
#include "engine/platform/notification_bus.hpp"
#include "src/social/mySocialData.hpp"
#include "src/social/socialComm.hpp"

namespace quarrimo {

class SocialModel {
 public:
  // Receives the "modelUpdated" notification that announced the action's result.
  using ActionCallback = std::function<void(const Json& notification)>;

  // application: reads social.news_item_count, social.random_user_count and game.game_id.
  SocialModel(const Json& application, SocialComm& comm, engine::NotificationBus& bus, SocialSettings& settings,
              const engine::Clock& clock);
  SocialModel(const SocialModel&) = delete;
  SocialModel& operator=(const SocialModel&) = delete;

  // The current record, or null before the first initializeData.
  engine::Ref<MySocialData> mySocialData() const { return data_; }

  // Replaces the model with a new one built from the user record and starts the first load.
  void initializeData(const Json& user, ModelListener listener);
  void modelGetFriendsList(bool init, const Json& userId);
  void modelGetNewsItems(bool init, const Json& userId);
  void modelGetViewProfile(bool init, const Json& userId);
  void modelGetRandomUsersList(bool init);

  // override: {"cmd": ...} renames the action in the model and its announcement only
  // ("inviteUnsolicited" with add, "approveUnsolicited" with approve).
  void addFriend(const Json& user, ActionCallback callback = {}, const Json& override = Json(),
                 SocialComm::Options options = {});
  void approveFriend(const Json& user, ActionCallback callback = {}, const Json& override = Json(),
                     SocialComm::Options options = {});
  void denyFriend(const Json& user, ActionCallback callback = {}, const Json& override = Json(),
                  SocialComm::Options options = {});
  void ignoreFriend(const Json& user, ActionCallback callback = {}, const Json& override = Json(),
                    SocialComm::Options options = {});
  void deleteNewsItem(const Json& newsId, ActionCallback callback = {}, SocialComm::Options options = {});
  void modifyAccount(const Json& userId, const Json& fields, ActionCallback callback = {},
                     SocialComm::Options options = {});

  bool checkIfGamePlayed(const Json& gameId) const;
  std::string addGameToMeta(const Json& gameId) const;
  void writeGamePlayed(const Json& userId);

  // Announces a fetched list: "modelInitialized" (then onModelInit) when init, else "modelUpdated".
  void notifyModelChanged(const Json& payload, bool init);

  // While a "modelUpdated" of an action is being dispatched: the callback that action carried
  // (obj.callback holds its id), or an empty function. runCallback calls it with the notification.
  ActionCallback callbackOf(const Json& notification) const;
  bool runCallback(const Json& notification) const;

  // The clock of lastFetched, for the social window's cache lifetime.
  int64_t nowSeconds() const { return clock_.nowMs() / 1000; }
  int newsItemCount() const { return newsItemCount_; }
  int randomUserCount() const { return randomUserCount_; }

 private:
  void friendAction(const std::string& action, const Json& user, ActionCallback callback, const Json& override,
                    SocialComm::Options options);
  void announceAction(Json obj, const Json& status, ActionCallback callback);
  Json metaRecord() const;

  SocialComm& comm_;
  engine::NotificationBus& bus_;
  SocialSettings& settings_;
  const engine::Clock& clock_;
  int newsItemCount_ = 40;
  int randomUserCount_ = 10;
  std::string gameId_;
  engine::Ref<MySocialData> data_;
  std::map<uint64_t, ActionCallback> announcing_;
  uint64_t nextCallbackId_ = 1;
  engine::Scope scope_;  // last
};

}  // namespace quarrimo
