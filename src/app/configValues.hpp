#pragma once
// Reads of the configuration tree that carry a fallback for a missing key. A key that is
// present with the wrong type (a text where a number belongs) counts as missing, so a typing
// mistake in a deployment file gives the documented behaviour rather than a crash.
#include <string>

#include "engine/core/ref.hpp"

namespace quarrimo::config {

using engine::Json;

// The record `section` of the tree, or an empty object.
const Json& section(const Json& application, const std::string& name);

// Typed reads of application[sectionName][key]; `fallback` when missing or of another type.
double number(const Json& application, const std::string& sectionName, const std::string& key, double fallback);
bool flag(const Json& application, const std::string& sectionName, const std::string& key, bool fallback);
std::string text(const Json& application, const std::string& sectionName, const std::string& key,
                 const std::string& fallback);

// The keys whose readers fall back to a value other than the shipped default.
int randomUserCount(const Json& application);              // social.random_user_count, else 10
int newsItemCount(const Json& application);                // social.news_item_count, else 40
std::string defaultCountryCode(const Json& application);   // social.default_country_code, else "US"
double friendRefreshRate(const Json& application);         // game.single_player.friend_refresh_rate, else 3
double networkCheckTimeout(const Json& application);       // communications.networkCheckTimeout, else 3
double retryTestNetworkInterval(const Json& application);  // communications.retryTestNetworkInterval, else 60
bool debugInstallTracking(const Json& application);        // server.debug_install_tracking, else false
bool isAmazonStore(const Json& application);               // crosspromote.is_amazon_store, else false

// The logical screen and frame rate of `content` (320 x 480 at 30 fps when missing).
double contentWidth(const Json& application);
double contentHeight(const Json& application);
int contentFps(const Json& application);

}  // namespace quarrimo::config
