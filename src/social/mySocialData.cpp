#include "src/social/mySocialData.hpp"

#include <charconv>
#include <cmath>

namespace quarrimo {

namespace {

std::optional<MySocialData::Found> findIn(Json& list, const char* key, const Json& id) {
  if (!list.is_array() || !MySocialData::idNumber(id)) return std::nullopt;
  for (size_t i = 0; i < list.size(); ++i) {
    Json& entry = list[i];
    if (entry.is_object() && entry.contains(key) && MySocialData::sameId(entry[key], id))
      return MySocialData::Found{i + 1, &entry};
  }
  return std::nullopt;
}

}  // namespace

std::optional<double> MySocialData::idNumber(const Json& id) {
  if (id.is_number()) return id.get<double>();
  if (!id.is_string()) return std::nullopt;
  const std::string& s = id.get_ref<const std::string&>();
  if (s.empty()) return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

bool MySocialData::sameId(const Json& a, const Json& b) {
  auto x = idNumber(a);
  auto y = idNumber(b);
  return x && y && *x == *y;
}

std::optional<MySocialData::Found> MySocialData::lookupFriend(const Json& id) {
  return findIn(friends, "friend_id", id);
}

std::optional<MySocialData::Found> MySocialData::lookupReq(const Json& id) {
  return findIn(friend_requests, "friend_id", id);
}

std::optional<MySocialData::Found> MySocialData::lookupCommunity(const Json& id) {
  return findIn(community_users, "user_id", id);
}

std::optional<MySocialData::Found> MySocialData::lookupNews(const Json& id) {
  return findIn(newsfeed, "news_id", id);
}

Json MySocialData::lookupNewsfeedUsers(const std::string& key) const {
  if (!newsfeed_users.is_object()) return Json();
  auto it = newsfeed_users.find(key);
  return it != newsfeed_users.end() ? *it : Json();
}

}  // namespace quarrimo
