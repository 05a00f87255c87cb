/*
 * Plain decisions for the social window: whether a selected tab needs a fetch, which tab an
 * announcement concerns, and how counts, typed names and ages are written. The window asks for a
 * fetch decision on a tab press and for a route when the model announces a change. The current
 * time comes in as an argument and nothing is kept between calls, so a result follows from the
 * arguments alone.
 */
#include "src/socialui/socialRules.hpp"

#include <algorithm>
#include <cctype>

#include "src/app/util.hpp"

namespace quarrimo::socialui::rules {

Fetch fetchOnSelect(int position, const MySocialData::LastFetched& fetched, int64_t now, int64_t lifetime,
                    bool sample) {
  if (sample) return Fetch::Nothing;
  // A list that never came in counts as stale. With now 1000 and lifetime 30, a list fetched at
  // 970 is still fresh and one fetched at 969 is stale.
  auto stale = [&](const std::optional<int64_t>& at) { return !at || now - lifetime > *at; };
  switch (position) {
    case kNewsTab:
      return stale(fetched.newsfeed) ? Fetch::News : Fetch::Nothing;
    case kFriendsTab:
      return stale(fetched.friends) ? Fetch::FriendsAndRequests : Fetch::Nothing;
    case kCommunityTab:
      return fetched.community_users ? Fetch::Nothing : Fetch::Community;
    default:
      return Fetch::Nothing;
  }
}

Route routeOf(std::string_view t) {
  if (t == "randomUsers") return Route::Community;
  if (t == "friends" || t == "addFriend" || t == "ignoreFriend" || t == "approveFriend" || t == "denyFriend")
    return Route::Friends;
  if (t == "modifyAccount") return Route::Profile;
  if (t == "news" || t == "newsDeleted") return Route::News;
  if (t == "inviteUnsolicitedFriend" || t == "approveUnsolicitedFriend") return Route::InvitationCallback;
  return Route::None;
}

std::string countTitle(std::string_view word, size_t count) {
  return std::string(word) + (count >= 100 ? "(" : " (") + std::to_string(count) + ")";
}

std::string inviteName(std::string_view typed) {
  std::string s = util::trim(typed);
  // The unsigned char parameter matters: tolower is undefined for the negative values that a plain
  // char can hold.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string timeAgo(const Json& timestamp, int64_t nowSeconds) {
  std::optional<int64_t> ts;
  if (timestamp.is_number()) ts = static_cast<int64_t>(timestamp.get<double>());
  if (timestamp.is_string()) {
    if (auto n = MySocialData::idNumber(timestamp)) ts = static_cast<int64_t>(*n);
  }
  // A stamp that is missing, unreadable or in the future gives 0 minutes, which passes every step
  // below and ends at the last return.
  const int64_t m = ts && nowSeconds > *ts ? (nowSeconds - *ts) / 60 : 0;
  struct Step {
    int64_t from;
    const char* unit;
  };
  // Must stay in falling order, because the first step that fits wins: 3000 minutes skip the week,
  // stop at 1440 and give 3000 / 1440 = 2, "2 dy ago".
  static const Step steps[] = {{525600, "yr"}, {44640, "mo"}, {10080, "wk"}, {1440, "dy"}, {60, "hr"}, {1, "min"}};
  for (const Step& s : steps) {
    if (m < s.from) continue;
    const int64_t n = m / s.from;
    return (n < 2 ? std::string("1") : std::to_string(n)) + " " + s.unit + " ago";
  }
  return "1 min ago";
}

}  // namespace quarrimo::socialui::rules
