#pragma once
// The configuration tree: the shipped file, then override files, then single values from the
// command line, each later source winning. The tree is read-only once the App has it.
//
// An override file holds the same shape as the shipped one; objects merge key by key, any
// other value replaces what was there, and null removes the key. A single value is written
// "section.key=VALUE" (deeper paths with more dots); VALUE is read as JSON when it parses as
// JSON, otherwise it is the text itself, so "server.server_addr=127.0.0.1:9000" gives a text
// and "game.single_player.friend_refresh_rate=5" a number. "null" removes the key, which is
// how a run tests a fallback.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/ref.hpp"

namespace quarrimo {

using engine::Json;

// The records the tree may hold; anything else in an override is a typing mistake.
const std::vector<std::string>& configSections();

// Reads a whole text file; nothing when it cannot be read.
using TextReader = std::function<std::optional<std::string>(const std::string& path)>;

struct ConfigSources {
  std::string baseFile;                    // the shipped application.json
  std::vector<std::string> overrideFiles;  // in the order given
  std::vector<std::string> settings;       // "section.key=VALUE", in the order given
};

// The shipped file in the source tree.
std::string defaultConfigFile();

// Nothing, and *error says which source and what was wrong, when a file cannot be read or
// parsed, is not an object, names an unknown section, or a setting is malformed.
std::optional<Json> loadConfig(const ConfigSources& sources, const TextReader& read, std::string* error);

// The building blocks, for tests and tools.
bool mergeConfig(Json& tree, const Json& overrides, std::string* error);
bool applyConfigSetting(Json& tree, const std::string& line, std::string* error);

}  // namespace quarrimo
