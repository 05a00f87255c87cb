/*
 * Builds one configuration tree by layering JSON sources, and stops at the first source that
 * fails. loadConfig starts from an empty object, merges the base file and then the override files
 * through mergeConfig, and last applies the single settings through applyConfigSetting. Both
 * building blocks check section names against the same list, so a misspelt section is refused
 * whichever way it arrives. A failure travels as a false or empty result, with the reason in the
 * error text when the caller passed a place for it.
 */
#include "src/app/config.hpp"

#include <algorithm>

namespace quarrimo {

const std::vector<std::string>& configSections() {
  static const std::vector<std::string> sections = {"content", "social",       "game",      "communications", "pubsub",
                                                    "server",  "crosspromote", "analytics", "appstore"};
  return sections;
}

std::string defaultConfigFile() {
#ifdef QUARRIMO_SOURCE_DIR
  return std::string(QUARRIMO_SOURCE_DIR) + "/config/application.json";
#else
  return "config/application.json";
#endif
}

namespace {

bool knownSection(const std::string& name) {
  const auto& s = configSections();
  return std::find(s.begin(), s.end(), name) != s.end();
}

// Recurses only where both sides hold an object; otherwise the override value is copied whole,
// with any nulls inside it. Laying {"x":null,"y":3} over {"x":1,"y":2} leaves {"y":3}.
void mergeInto(Json& target, const Json& overrides) {
  for (auto it = overrides.begin(); it != overrides.end(); ++it) {
    if (it->is_null()) {
      target.erase(it.key());
    } else if (it->is_object() && target.contains(it.key()) && target[it.key()].is_object()) {
      mergeInto(target[it.key()], *it);
    } else {
      target[it.key()] = *it;
    }
  }
}

// Keeps empty parts: "a..b" gives "a", "" and "b", and an empty path gives one empty part.
// applyConfigSetting relies on this to refuse such paths.
std::vector<std::string> splitPath(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t dot = path.find('.', start);
    parts.push_back(path.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts;
}

}  // namespace

bool mergeConfig(Json& tree, const Json& overrides, std::string* error) {
  if (!overrides.is_object()) {
    if (error) *error = "the configuration must be a JSON object";
    return false;
  }
  // Every section is checked before the first write, so a refused override leaves the tree as it
  // was.
  for (auto it = overrides.begin(); it != overrides.end(); ++it) {
    if (!knownSection(it.key())) {
      if (error) *error = "unknown configuration section \"" + it.key() + "\"";
      return false;
    }
    if (!it->is_object() && !it->is_null()) {
      if (error) *error = "configuration section \"" + it.key() + "\" must be an object";
      return false;
    }
  }
  if (!tree.is_object()) tree = Json::object();
  mergeInto(tree, overrides);
  return true;
}

bool applyConfigSetting(Json& tree, const std::string& line, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = "bad setting \"" + line + "\": " + why;
    return false;
  };
  // Splits at the first '=', so the value may hold more of them: "server.a=b=c" sets server.a to
  // the text "b=c".
  size_t eq = line.find('=');
  if (eq == std::string::npos) return fail("expected section.key=VALUE");
  std::vector<std::string> path = splitPath(line.substr(0, eq));
  // A section name alone is refused, so a setting cannot replace or remove a whole section.
  if (path.size() < 2) return fail("expected section.key=VALUE");
  for (const auto& part : path)
    if (part.empty()) return fail("empty name in the key path");
  if (!knownSection(path[0])) return fail("unknown configuration section \"" + path[0] + "\"");

  const std::string raw = line.substr(eq + 1);
  // Parsing without exceptions gives a discarded value for bad JSON. An empty value is not JSON
  // either, so "server.a=" stores an empty text.
  Json value = Json::parse(raw, nullptr, false);
  if (value.is_discarded()) value = raw;

  if (!tree.is_object()) tree = Json::object();
  Json* node = &tree;
  // Walks to the record that holds the last name. For a missing key operator[] inserts null, which
  // becomes an object here; everything below it is then new, so a refusal cannot follow a
  // creation. Removing a key under a missing record leaves that record behind, empty.
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    Json& next = (*node)[path[i]];
    if (next.is_null()) next = Json::object();
    if (!next.is_object()) return fail("\"" + path[i] + "\" is not a record");
    node = &next;
  }
  if (value.is_null())
    node->erase(path.back());
  else
    (*node)[path.back()] = std::move(value);
  return true;
}

std::optional<Json> loadConfig(const ConfigSources& sources, const TextReader& read, std::string* error) {
  auto readJson = [&](const std::string& file) -> std::optional<Json> {
    std::optional<std::string> text = read ? read(file) : std::nullopt;
    if (!text) {
      if (error) *error = "cannot read the configuration file " + file;
      return std::nullopt;
    }
    Json j = Json::parse(*text, nullptr, false);
    if (j.is_discarded()) {
      if (error) *error = "the configuration file " + file + " is not valid JSON";
      return std::nullopt;
    }
    return j;
  };

  std::optional<Json> base = readJson(sources.baseFile);
  if (!base) return std::nullopt;
  Json tree = Json::object();
  std::string why;
  if (!mergeConfig(tree, *base, &why)) {
    if (error) *error = sources.baseFile + ": " + why;
    return std::nullopt;
  }
  for (const auto& file : sources.overrideFiles) {
    std::optional<Json> extra = readJson(file);
    if (!extra) return std::nullopt;
    if (!mergeConfig(tree, *extra, &why)) {
      if (error) *error = file + ": " + why;
      return std::nullopt;
    }
  }
  // The setting's error text already quotes the line, so it needs no source prefix as the files
  // do.
  for (const auto& line : sources.settings)
    if (!applyConfigSetting(tree, line, error)) return std::nullopt;
  return tree;
}

}  // namespace quarrimo
