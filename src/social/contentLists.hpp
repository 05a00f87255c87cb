#pragma once
// The game's own lists of everything one child can show another: the profile choices, the news
// templates, the words names are spun from and the family's games a profile says were played. They live in
// config/content_lists.json, which is built into both the game and the game server, so what the profile editor offers
// and what the server accepts are one list. No engine dependency: the server links this too.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quarrimo {

struct ProfileField {
  std::string key;                  // "mo", "co", "fo", "mu": the key in the profile meta record
  std::string title;                // the editor's name of the list ("Fave Color"; shown in capitals)
  std::string viewTitle;            // the profile view's label ("Favorite Color")
  std::vector<std::string> values;  // in the order the editor lists them, the default first
};

struct GenderChoice {
  std::string code;     // "m" or "f", as stored
  std::string label;    // "Male", "Female"
  std::string pronoun;  // "his", "her"
};

// One news message the game makes: `text` holds one "%s" per entry of `fills`, which are
// "name" (the author's own name), "pronoun" and "value" (a profile value, lower-cased).
struct NewsTemplate {
  std::string key;  // the profile field whose change posts it
  std::string text;
  std::vector<std::string> fills;
};

// One game of the family: the game table's record, and the key of a games-played record.
struct GameRecord {
  std::string id;            // "2", as text
  std::string name;          // "Quarrimo": what a profile shows
  std::string internalName;  // "moxel"
  std::string version;       // "1.00"
};
// The wire form {game_id, name, internal_name, version}.
nlohmann::json toJson(const GameRecord& game);

class ContentLists {
 public:
  // The lists built into this program. Cheap enough to call once per owner; keep the result.
  static ContentLists shipped();
  // Reads lists of the same shape; nothing, and *error says what was wrong, when they are not.
  static std::optional<ContentLists> fromJson(const nlohmann::json& j, std::string* error);

  const std::vector<ProfileField>& profileFields() const { return fields_; }
  const ProfileField* profileField(std::string_view key) const;
  // True when `value` is one of the choices of field `key`, exactly as listed.
  bool isProfileValue(std::string_view key, std::string_view value) const;
  const std::string& defaultValue() const { return defaultValue_; }

  const std::vector<GenderChoice>& genders() const { return genders_; }
  const GenderChoice* gender(std::string_view code) const;
  // "her" for "f", "his" for "m", "their" for anything else.
  const std::string& pronounFor(std::string_view genderCode) const;
  // Every pronoun a news message may carry.
  std::vector<std::string> pronouns() const;

  const std::vector<NewsTemplate>& newsTemplates() const { return templates_; }
  const NewsTemplate* newsTemplate(std::string_view key) const;
  // The message for a change of field `key` to `value`; nothing when the key has no template.
  std::optional<std::string> newsMessage(std::string_view key, std::string_view name, std::string_view pronoun,
                                         std::string_view value) const;

  // The built-in game table, in id order; the server answers with it unless its configuration
  // lists games of its own.
  const std::vector<GameRecord>& games() const { return games_; }

  const std::vector<std::string>& nameAdjectives() const { return adjectives_; }
  const std::vector<std::string>& nameAnimals() const { return animals_; }
  // When every plain name is taken, the generator appends a number in this range to the animal.
  int nameNumberMin() const { return numberMin_; }
  int nameNumberMax() const { return numberMax_; }

 private:
  std::vector<ProfileField> fields_;
  std::string defaultValue_;
  std::vector<GenderChoice> genders_;
  std::string otherPronoun_;
  std::vector<NewsTemplate> templates_;
  std::vector<GameRecord> games_;
  std::vector<std::string> adjectives_, animals_;
  int numberMin_ = 0, numberMax_ = 0;
};

// Lower-cases ASCII letters; the news messages carry values this way ("french fries", "r&b").
std::string lowerAscii(std::string_view s);

}  // namespace quarrimo
