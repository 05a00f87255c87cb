/*
 * Picks between a picture's plain file and its high-density twin by path text alone; the caller's
 * predicate answers whether the twin exists.
 */
#include "engine/render/image_file.hpp"

namespace engine {

std::string twinPath(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  // A dot in a folder name or leading the file name starts no extension: "a.b/btn" becomes
  // "a.b/btn@2x".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
      dot == (slash == std::string::npos ? 0 : slash + 1)) {
    return path + "@2x";
  }
  return path.substr(0, dot) + "@2x" + path.substr(dot);
}

std::string chooseImageFile(const std::string& path, double scale,
                            const std::function<bool(const std::string&)>& exists) {
  if (scale >= kTwinScaleThreshold) {
    std::string twin = twinPath(path);
    if (exists(twin)) return twin;
  }
  return path;
}

}  // namespace engine
