#pragma once
// The rules of the social window and its tabs that know no display objects: which list a tab
// selection fetches, which tab an announcement concerns, the counted sub-tab titles, the
// invited name, the news age texts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/social/mySocialData.hpp"

namespace quarrimo::socialui::rules {

// Tab positions in strip order.
inline constexpr int kProfileTab = 1, kFriendsTab = 2, kCommunityTab = 3, kNewsTab = 4;

enum class Fetch { Nothing, News, FriendsAndRequests, Community };
// What selecting tab `position` fetches: a list older than `lifetime` seconds (or never in),
// community users only while none ever came; nothing for the sample model.
Fetch fetchOnSelect(int position, const MySocialData::LastFetched& fetched, int64_t nowSeconds, int64_t lifetime,
                    bool sample);

enum class Route { None, Profile, Friends, Community, News, InvitationCallback };
// Where a "modelUpdated" announcement of this type goes.
Route routeOf(std::string_view type);

// "Friends (99)", "Friends(100)".
std::string countTitle(std::string_view word, size_t count);
// The name an invitation asks for: without blanks at the ends, in lower case.
std::string inviteName(std::string_view typed);
// "1 min ago" .. "2 yr ago" for a time stamp (seconds, number or text) at nowSeconds; a
// month counts 31 days, a year 365; a stamp in the future reads "1 min ago".
std::string timeAgo(const Json& timestamp, int64_t nowSeconds);

}  // namespace quarrimo::socialui::rules
