/*
 * Parses and checks the content lists, then answers look-ups over them. Loading fills one object
 * section by section; the first broken rule throws, and fromJson turns that into an error text and
 * an empty result, so a half-filled object never gets out. The order of loading matters: the
 * default value comes before the profile fields that must start with it, and the fields come
 * before the news templates that name them. Most look-ups scan a vector from the front and return
 * a pointer into it, or null.
 */
#include "src/social/contentLists.hpp"

#include <stdexcept>

namespace quarrimo {

// The text of config/content_lists.json, built in (see src/CMakeLists.txt).
const char* contentListsText();

namespace {

using nlohmann::json;

// Carries the reason for a refusal from the helpers below up to fromJson, which catches it.
struct Bad {
  std::string what;
};

const json& member(const json& j, const char* key) {
  // find gives end() on anything but an object, so an entry of the wrong type is reported as a
  // missing key instead of failing inside the library.
  auto it = j.find(key);
  if (it == j.end()) throw Bad{std::string("\"") + key + "\" is missing"};
  return *it;
}

std::string text(const json& j, const char* key) {
  const json& v = member(j, key);
  if (!v.is_string() || v.get_ref<const std::string&>().empty())
    throw Bad{std::string("\"") + key + "\" must be a non-empty text"};
  return v.get<std::string>();
}

std::vector<std::string> texts(const json& j, const char* key) {
  const json& v = member(j, key);
  if (!v.is_array() || v.empty()) throw Bad{std::string("\"") + key + "\" must be a non-empty list"};
  std::vector<std::string> out;
  for (const auto& e : v) {
    if (!e.is_string() || e.get_ref<const std::string&>().empty())
      throw Bad{std::string("\"") + key + "\" must hold only non-empty texts"};
    out.push_back(e.get<std::string>());
  }
  return out;
}

// Returns a reference into the parsed document, so the document must outlive the loop that walks
// the list.
const json& list(const json& j, const char* key) {
  const json& v = member(j, key);
  if (!v.is_array() || v.empty()) throw Bad{std::string("\"") + key + "\" must be a non-empty list"};
  return v;
}

std::size_t countPlaceholders(const std::string& s) {
  std::size_t n = 0;
  // The search resumes two characters on, past the marker just counted, so "%s and %s" gives 2 and
  // "%s%s" does too.
  for (std::size_t at = s.find("%s"); at != std::string::npos; at = s.find("%s", at + 2)) ++n;
  return n;
}

}  // namespace

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

ContentLists ContentLists::shipped() {
  std::string error;
  // Parsing runs with exceptions off: malformed text gives a discarded value, which fromJson
  // refuses because it is not an object.
  auto lists = fromJson(json::parse(contentListsText(), nullptr, false), &error);
  // The file is checked by the tests of every build; a broken one must not start quietly.
  if (!lists) throw std::logic_error("config/content_lists.json: " + error);
  return std::move(*lists);
}

std::optional<ContentLists> ContentLists::fromJson(const json& j, std::string* error) {
  try {
    if (!j.is_object()) throw Bad{"the lists must be a JSON object"};
    ContentLists c;
    c.defaultValue_ = text(j, "default_value");
    for (const auto& f : list(j, "profile_fields")) {
      ProfileField pf{text(f, "key"), text(f, "title"), text(f, "view_title"), texts(f, "values")};
      // The field is looked up before it is added, so only earlier entries can match.
      if (c.profileField(pf.key)) throw Bad{"profile field \"" + pf.key + "\" is listed twice"};
      // front() has an element to return because texts refuses an empty list.
      if (pf.values.front() != c.defaultValue_)
        throw Bad{"profile field \"" + pf.key + "\" must list the default value first"};
      c.fields_.push_back(std::move(pf));
    }
    for (const auto& g : list(j, "genders"))
      c.genders_.push_back({text(g, "code"), text(g, "label"), text(g, "pronoun")});
    c.otherPronoun_ = text(j, "other_pronoun");
    for (const auto& t : list(j, "news_templates")) {
      NewsTemplate nt{text(t, "key"), text(t, "text"), texts(t, "fills")};
      if (!c.profileField(nt.key)) throw Bad{"news template for unknown field \"" + nt.key + "\""};
      // newsMessage relies on this count: it searches for one marker per fill and does not check
      // whether the search failed.
      if (countPlaceholders(nt.text) != nt.fills.size())
        throw Bad{"news template \"" + nt.key + "\" must have one %s per fill"};
      for (const auto& fill : nt.fills)
        if (fill != "name" && fill != "pronoun" && fill != "value")
          throw Bad{"news template \"" + nt.key + "\" has an unknown fill \"" + fill + "\""};
      c.templates_.push_back(std::move(nt));
    }
    for (const auto& g : list(j, "games")) {
      GameRecord game{text(g, "game_id"), text(g, "name"), text(g, "internal_name"), text(g, "version")};
      for (const auto& other : c.games_)
        if (other.id == game.id) throw Bad{"game \"" + game.id + "\" is listed twice"};
      c.games_.push_back(std::move(game));
    }
    const json& words = member(j, "name_words");
    c.adjectives_ = texts(words, "adjectives");
    c.animals_ = texts(words, "animals");
    // One loop checks both word lists. A word differs from its lower-cased form exactly when it
    // holds an ASCII capital.
    for (const auto* wordList : {&c.adjectives_, &c.animals_})
      for (const auto& w : *wordList)
        if (w != lowerAscii(w) || w.find(' ') != std::string::npos)
          throw Bad{"name word \"" + w + "\" must be one lower-case word"};
    const json& lo = member(words, "number_min");
    const json& hi = member(words, "number_max");
    // The type tests come first, so get<int> is reached only for whole numbers. Equal bounds are
    // accepted: 5 and 5 leave a range of one number.
    if (!lo.is_number_integer() || !hi.is_number_integer() || lo.get<int>() < 0 || hi.get<int>() < lo.get<int>())
      throw Bad{"number_min and number_max must be whole numbers, the first no larger"};
    c.numberMin_ = lo.get<int>();
    c.numberMax_ = hi.get<int>();
    return c;
  } catch (const Bad& b) {
    if (error) *error = b.what;
  } catch (const json::exception& e) {
    if (error) *error = e.what();
  }
  return std::nullopt;
}

json toJson(const GameRecord& game) {
  return {{"game_id", game.id}, {"name", game.name}, {"internal_name", game.internalName}, {"version", game.version}};
}

const ProfileField* ContentLists::profileField(std::string_view key) const {
  for (const auto& f : fields_)
    if (f.key == key) return &f;
  return nullptr;
}

bool ContentLists::isProfileValue(std::string_view key, std::string_view value) const {
  const ProfileField* f = profileField(key);
  // An unknown field is answered like an unlisted value.
  if (!f) return false;
  for (const auto& v : f->values)
    if (v == value) return true;
  return false;
}

const GenderChoice* ContentLists::gender(std::string_view code) const {
  for (const auto& g : genders_)
    if (g.code == code) return &g;
  return nullptr;
}

// The reference points into this object, whichever branch supplies it, and must not be kept longer
// than the object.
const std::string& ContentLists::pronounFor(std::string_view genderCode) const {
  const GenderChoice* g = gender(genderCode);
  return g ? g->pronoun : otherPronoun_;
}

// Follows the order of the genders and puts the fallback pronoun last; equal pronouns are not
// merged.
std::vector<std::string> ContentLists::pronouns() const {
  std::vector<std::string> out;
  for (const auto& g : genders_) out.push_back(g.pronoun);
  out.push_back(otherPronoun_);
  return out;
}

const NewsTemplate* ContentLists::newsTemplate(std::string_view key) const {
  for (const auto& t : templates_)
    if (t.key == key) return &t;
  return nullptr;
}

std::optional<std::string> ContentLists::newsMessage(std::string_view key, std::string_view name,
                                                     std::string_view pronoun, std::string_view value) const {
  const NewsTemplate* t = newsTemplate(key);
  if (!t) return std::nullopt;
  std::string out;
  std::size_t from = 0;
  // Markers are searched for in the template, never in the output, so a name that contains "%s" is
  // copied as it is. With "%s likes %s now", fills name and value, "Ann" and "Blue": the first
  // round adds "Ann" and sets from to 2, the second adds " likes " and "blue" and sets from to 11,
  // and the tail " now" follows the loop.
  for (const auto& fill : t->fills) {
    std::size_t at = t->text.find("%s", from);
    out.append(t->text, from, at - from);
    if (fill == "name")
      out += name;
    else if (fill == "pronoun")
      out += pronoun;
    else
      out += lowerAscii(value);
    from = at + 2;
  }
  out.append(t->text, from, std::string::npos);
  return out;
}

}  // namespace quarrimo
