#pragma once
// The record of the signed-in user's social data: profile, friends, requests, community,
// news and their authors, with the model's fetch times and readiness flags. One record at a
// time is current (SocialModel replaces it on each first load); lists keep the service's JSON.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/core/ref.hpp"

namespace quarrimo {

using engine::Json;

// What a caller of the first load wants to hear. The model calls onModelInit after each
// "modelInitialized" announcement; onModelChanged is kept for the callers that read it.
struct ModelListener {
  std::function<void(const Json& notification)> onModelChanged;
  std::function<void(const Json& notification)> onModelInit;
};

struct MySocialData {
  Json my_profile = Json::object();
  Json friends = Json::array();          // "APPROVED" and "SENT" entries
  Json friend_requests = Json::array();  // "RECEIVED" entries
  Json community_users = Json::array();  // "NAMED" users only
  Json newsfeed = Json::array();         // items completed with their authors' avatar fields
  Json newsfeed_users = Json::object();  // author id text -> user record

  // _cachestate.lastFetched: whole seconds at which each list's last fetch was sent.
  struct LastFetched {
    std::optional<int64_t> friends;
    std::optional<int64_t> community_users;
    std::optional<int64_t> newsfeed;
  } lastFetched;

  struct OnDataReady {
    bool loadedFriends = false;
    bool loadedRandomUsers = false;
    bool loadedProfile = false;
    bool loadedNews = false;
  } onDataReady;

  std::function<void(const Json&)> onModelChangedCB;
  std::function<void(const Json&)> onModelInitCB;

  // A look-up's answer: the 1-based position and the entry. The pointer stays valid until
  // its list changes.
  struct Found {
    size_t position;
    Json* entry;
  };
  // Ids compare as numbers: 12 and "12" are the same id; an id that is no number matches nothing.
  std::optional<Found> lookupFriend(const Json& id);
  std::optional<Found> lookupReq(const Json& id);
  std::optional<Found> lookupCommunity(const Json& id);
  std::optional<Found> lookupNews(const Json& id);
  // The author record under that key, or null.
  Json lookupNewsfeedUsers(const std::string& key) const;

  // A user id, news id, ... as a number, when it is one (a number, or a text that is one whole).
  static std::optional<double> idNumber(const Json& id);
  static bool sameId(const Json& a, const Json& b);
};

}  // namespace quarrimo
