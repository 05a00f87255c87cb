/*
 * Judges text that one user supplies before others may see it, against lists handed in by the
 * caller. isTemplateNews rebuilds candidate sentences and accepts only an exact match, while
 * metaProblem walks a meta record and returns the first reason to refuse it. Neither keeps state
 * or touches a store.
 */
#include "server/social/content_rules.hpp"
#include "engine/core/bounded_json.hpp"

#include <nlohmann/json.hpp>

namespace quarrimo::server {

using nlohmann::json;

bool isTemplateNews(const ContentLists& lists, const std::string& authorName, const std::string& message) {
  // A few hundred candidates at most: making each one is simpler and stricter than parsing.
  const std::vector<std::string> pronouns = lists.pronouns();
  for (const auto& t : lists.newsTemplates()) {
    const ProfileField* field = lists.profileField(t.key);
    // The pointer is used without a test, so each template's key has to name a profile field in
    // the same lists.
    for (const auto& value : field->values)
      for (const auto& pronoun : pronouns)
        if (lists.newsMessage(t.key, authorName, pronoun, value) == message) return true;
  }
  return false;
}

namespace {

// One to ten digits: "42" passes, while "", "-1" and "4a" do not.
bool gameId(const std::string& key) {
  return !key.empty() && key.size() <= 10 && key.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

std::optional<std::string> metaProblem(const ContentLists& lists, const std::string& metaText) {
  if (metaText.empty()) return std::nullopt;
  json meta = engine::parseBoundedJson(metaText);
  if (meta.is_discarded() || !meta.is_object()) return "meta must be the JSON text of a record";
  for (const auto& [key, value] : meta.items()) {
    if (key == "gp") {
      if (!value.is_object()) return "meta gp must be a record of games";
      for (const auto& [game, played] : value.items()) {
        if (!gameId(game)) return "meta gp must be keyed by game ids";
        if (!played.is_object()) return "meta gp entries must be records";
        for (const auto& [k, v] : played.items())
          if (!v.is_number()) return "meta gp entries may hold only numbers";
      }
    } else if (lists.profileField(key)) {
      // The type is tested first because get_ref throws when the value is not a string.
      if (!value.is_string() || !lists.isProfileValue(key, value.get_ref<const std::string&>()))
        return "meta " + key + " must be one of the game's choices";
    } else {
      return "meta may hold only the profile choices and gp";
    }
  }
  return std::nullopt;
}

}  // namespace quarrimo::server
