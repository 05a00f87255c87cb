#pragma once
// Which file an image path is drawn from: the "@2x" twin on screens of high enough density.
#include <functional>
#include <string>

namespace engine {

// At this many window pixels per logical point and above, the high-resolution twin is used.
inline constexpr double kTwinScaleThreshold = 1.8;

// "images/btn.png" -> "images/btn@2x.png"; a name without an extension gets the suffix appended.
std::string twinPath(const std::string& path);

// The file to load for `path` at `scale`: the twin where the scale asks for it and the twin
// exists, else the path itself.
std::string chooseImageFile(const std::string& path, double scale,
                            const std::function<bool(const std::string&)>& exists);

}  // namespace engine
