/*
 * Looks up typed values in the configuration tree without changing it. The named readers mostly
 * pass a section, a key and a fallback to number, flag or text, which share the lookup in find and
 * section; friendRefreshRate goes one level deeper by itself. Lookups use find because operator[]
 * on a const object must not be given a missing key.
 */
#include "src/app/configValues.hpp"

#include <cmath>

namespace quarrimo::config {

namespace {

// The pointer leads into the tree itself, so it holds only while the tree lives and stays
// unchanged. Null means the key is absent.
const Json* find(const Json& application, const std::string& sectionName, const std::string& key) {
  const Json& s = section(application, sectionName);
  auto it = s.find(key);
  return it == s.end() ? nullptr : &*it;
}

}  // namespace

// The empty object is static because a reference to it is returned. Callers can search the result
// at once, with no check for a missing section.
const Json& section(const Json& application, const std::string& name) {
  static const Json empty = Json::object();
  if (!application.is_object()) return empty;
  auto it = application.find(name);
  return it != application.end() && it->is_object() ? *it : empty;
}

// Integers and fractions both count as numbers. No range is checked, so zero or a negative value
// is passed on as configured.
double number(const Json& application, const std::string& sectionName, const std::string& key, double fallback) {
  const Json* v = find(application, sectionName, key);
  return v && v->is_number() ? v->get<double>() : fallback;
}

bool flag(const Json& application, const std::string& sectionName, const std::string& key, bool fallback) {
  const Json* v = find(application, sectionName, key);
  return v && v->is_boolean() ? v->get<bool>() : fallback;
}

std::string text(const Json& application, const std::string& sectionName, const std::string& key,
                 const std::string& fallback) {
  const Json* v = find(application, sectionName, key);
  return v && v->is_string() ? v->get<std::string>() : fallback;
}

// Rounds to the nearest whole number, halves away from zero: 10.5 gives 11.
int randomUserCount(const Json& application) {
  return static_cast<int>(std::lround(number(application, "social", "random_user_count", 10)));
}

int newsItemCount(const Json& application) {
  return static_cast<int>(std::lround(number(application, "social", "news_item_count", 40)));
}

std::string defaultCountryCode(const Json& application) {
  return text(application, "social", "default_country_code", "US");
}

// The rate lies inside a nested record that number cannot reach, so each level is checked here
// before the next lookup.
double friendRefreshRate(const Json& application) {
  const Json& game = section(application, "game");
  auto single = game.find("single_player");
  if (single == game.end() || !single->is_object()) return 3;
  auto rate = single->find("friend_refresh_rate");
  return rate != single->end() && rate->is_number() ? rate->get<double>() : 3;
}

double networkCheckTimeout(const Json& application) {
  return number(application, "communications", "networkCheckTimeout", 3);
}

double retryTestNetworkInterval(const Json& application) {
  return number(application, "communications", "retryTestNetworkInterval", 60);
}

bool debugInstallTracking(const Json& application) {
  return flag(application, "server", "debug_install_tracking", false);
}

bool isAmazonStore(const Json& application) { return flag(application, "crosspromote", "is_amazon_store", false); }

double contentWidth(const Json& application) { return number(application, "content", "width", 320); }
double contentHeight(const Json& application) { return number(application, "content", "height", 480); }
int contentFps(const Json& application) {
  return static_cast<int>(std::lround(number(application, "content", "fps", 30)));
}

}  // namespace quarrimo::config
