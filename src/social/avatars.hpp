#pragma once
// The two look-ups every avatar drawer uses: the picture file and the background colour.
// Ids come from the social service as numbers or decimal texts; anything else is avatar 1.
#include <array>
#include <string>
#include <string_view>

#include "engine/core/ref.hpp"

namespace quarrimo {

using AvatarColor = std::array<int, 3>;  // red, green, blue, 0 to 255

namespace social_overlay_util {

// "images/avatars/AV" + id + size letter + ".png"; ids outside 1..10 give avatar 1.
std::string _makeAvatarPath(const engine::Json& avatarId, std::string_view sizeLetter);
// The palette's colour of a background id; ids outside 1..10 give colour 1.
AvatarColor _getAvatarBgColor(const engine::Json& backgroundId);

}  // namespace social_overlay_util

namespace socialui {

// The same colour, for screens outside the social module.
inline AvatarColor getAvatarBgColor(const engine::Json& backgroundId) {
  return social_overlay_util::_getAvatarBgColor(backgroundId);
}

}  // namespace socialui

}  // namespace quarrimo
