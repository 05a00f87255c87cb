/*
 * Checks file names and reads whole files without needing a FileStore.
 */
#include "engine/platform/file_store.hpp"

#include <fstream>
#include <sstream>

namespace engine {

bool isPlainFileName(const std::string& name) {
  if (name.empty() || name == ".") return false;
  // Matches anywhere in the name, so "a..b" is refused too.
  if (name.find("..") != std::string::npos) return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || c == '\0') return false;
  }
  return true;
}

std::optional<std::string> readTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  // An empty file sets failbit on `text`, not on `in`, and so returns an empty string.
  if (in.bad()) return std::nullopt;
  return text.str();
}

}  // namespace engine
