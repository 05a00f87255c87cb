/*
 * Turns a loosely typed JSON id into an avatar picture path or a background colour. Both look-ups
 * send the id through one parser that accepts whole numbers from 1 to 10, and use 1 when it gives
 * nothing, so the palette index stays within 0 to 9.
 */
#include "src/social/avatars.hpp"

#include <cmath>
#include <cstdlib>
#include <optional>

namespace quarrimo::social_overlay_util {

namespace {

// The id as a whole number from 1 to 10, or nothing.
std::optional<int> avatarNumber(const engine::Json& id) {
  double value = 0;
  if (id.is_number()) {
    value = id.get<double>();
  } else if (id.is_string()) {
    const std::string& text = id.get_ref<const std::string&>();
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The number must use up the whole text: "7" and "7.0" pass, "7px" stops at the p and is
    // refused.
    if (end != text.c_str() + text.size()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  // The range is tested before the cast, because converting a double that does not fit an int is
  // undefined.
  if (!std::isfinite(value) || value != std::floor(value) || value < 1 || value > 10) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace

std::string _makeAvatarPath(const engine::Json& avatarId, std::string_view sizeLetter) {
  return "images/avatars/AV" + std::to_string(avatarNumber(avatarId).value_or(1)) + std::string(sizeLetter) + ".png";
}

AvatarColor _getAvatarBgColor(const engine::Json& backgroundId) {
  static const AvatarColor palette[10] = {{255, 180, 180}, {255, 200, 70}, {116, 228, 116}, {35, 251, 249},
                                          {98, 195, 250},  {115, 67, 35},  {27, 169, 165},  {166, 84, 149},
                                          {89, 70, 171},   {255, 255, 255}};
  return palette[avatarNumber(backgroundId).value_or(1) - 1];
}

}  // namespace quarrimo::social_overlay_util
