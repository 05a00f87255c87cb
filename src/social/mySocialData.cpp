/*
 * Finds entries of the social lists by id. The four list look-ups share one linear scan that
 * compares ids as numbers, so a text id from one reply matches a numeric id from another. Authors
 * are found by their text key instead, and come back as a copy.
 */
#include "src/social/mySocialData.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace quarrimo {

namespace {

std::optional<MySocialData::Found> findIn(Json& list, const char* key, const Json& id) {
  // An id that is no number can match nothing, so the scan is skipped.
  if (!list.is_array() || !MySocialData::idNumber(id)) return std::nullopt;
  for (size_t i = 0; i < list.size(); ++i) {
    Json& entry = list[i];
    // The first match wins. Index 0 is reported as position 1, so subtract one before indexing the
    // list with it.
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
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be a number, so "12a" is refused. from_chars also reads "inf" and "nan",
  // which the finite test rejects.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
#else
  // A standard library without floating from_chars (the browser's): strtod in the C locale,
  // held to from_chars' form (no leading space or "+", no hexadecimal).
  const char c0 = s.front();
  if (!(std::isdigit(static_cast<unsigned char>(c0)) || c0 == '-' || c0 == '.') ||
      s.find_first_of("xX") != std::string::npos)
    return std::nullopt;
  char* end = nullptr;
  v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
#endif
  return v;
}

bool MySocialData::sameId(const Json& a, const Json& b) {
  auto x = idNumber(a);
  auto y = idNumber(b);
  // Both sides must be numbers: two equal texts such as "abc" are not the same id.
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

std::optional<MySocialData::Found> MySocialData::lookupNews(const Json& id) { return findIn(newsfeed, "news_id", id); }

// A null answer covers both a missing key and a record that is not an object. Changing the
// returned copy leaves newsfeed_users untouched.
Json MySocialData::lookupNewsfeedUsers(const std::string& key) const {
  if (!newsfeed_users.is_object()) return Json();
  auto it = newsfeed_users.find(key);
  return it != newsfeed_users.end() ? *it : Json();
}

}  // namespace quarrimo
