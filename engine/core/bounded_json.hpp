#pragma once
// Parsing JSON that comes from outside (the network, another user's fields) with a bound on how
// deeply it nests: copying, printing and comparing a JSON value recurse once per level, so text
// nested a hundred thousand deep would overflow the stack long after it parsed. No message of
// ours nests more than a few levels.

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace engine {

inline constexpr int kMaxJsonDepth = 16;

// True when no array or object in `text` opens more than `maxDepth` levels deep (brackets in
// strings do not count). Linear, and recursion-free, so any text may be given.
inline bool jsonDepthWithin(std::string_view text, int maxDepth = kMaxJsonDepth) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

// nlohmann::json::parse without exceptions; a discarded value when the text is not JSON or
// nests deeper than `maxDepth`.
inline nlohmann::json parseBoundedJson(std::string_view text, int maxDepth = kMaxJsonDepth) {
  if (!jsonDepthWithin(text, maxDepth)) return nlohmann::json(nlohmann::json::value_t::discarded);
  return nlohmann::json::parse(text, nullptr, false);
}

}  // namespace engine
