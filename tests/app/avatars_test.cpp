/*
 * Checks how an avatar id held as JSON becomes an image path and a background colour. Both tests
 * walk a table of ids and expect anything but a whole number from 1 to 10, given as a number or as
 * text, to yield the result of avatar 1.
 */
#include <gtest/gtest.h>

#include "src/social/avatars.hpp"

namespace quarrimo {
namespace {

using social_overlay_util::_getAvatarBgColor;
using social_overlay_util::_makeAvatarPath;

TEST(Avatars, PathFallsBackToAvatarOne) {
  struct Case {
    engine::Json id;
    const char* size;
    const char* path;
  };
  // Text has to be a number from end to end: "3" gives AV3, while "3x" falls back to AV1. The
  // number 4.0 passes as 4, while 2.5 falls back.
  const Case cases[] = {
      {3, "a", "images/avatars/AV3a.png"},       {"3", "c", "images/avatars/AV3c.png"},
      {10, "b", "images/avatars/AV10b.png"},     {"10", "a", "images/avatars/AV10a.png"},
      {1, "b", "images/avatars/AV1b.png"},       {11, "a", "images/avatars/AV1a.png"},
      {0, "a", "images/avatars/AV1a.png"},       {-3, "a", "images/avatars/AV1a.png"},
      {2.5, "a", "images/avatars/AV1a.png"},     {4.0, "a", "images/avatars/AV4a.png"},
      {nullptr, "c", "images/avatars/AV1c.png"}, {"fox", "a", "images/avatars/AV1a.png"},
      {"", "a", "images/avatars/AV1a.png"},      {"3x", "a", "images/avatars/AV1a.png"},
      {true, "a", "images/avatars/AV1a.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(_makeAvatarPath(c.id, c.size), c.path) << c.id.dump();
}

TEST(Avatars, BackgroundColourFallsBackToColourOne) {
  const AvatarColor one = {255, 180, 180};
  struct Case {
    engine::Json id;
    AvatarColor color;
  };
  const Case cases[] = {
      {1, one},
      {2, {255, 200, 70}},
      {3, {116, 228, 116}},
      {4, {35, 251, 249}},
      {5, {98, 195, 250}},
      {6, {115, 67, 35}},
      {7, {27, 169, 165}},
      {8, {166, 84, 149}},
      {9, {89, 70, 171}},
      {10, {255, 255, 255}},
      {"7", {27, 169, 165}},
      {0, one},
      {11, one},
      {-1, one},
      {nullptr, one},
      {"seven", one},
      {engine::Json::array({7}), one},
  };
  for (const auto& c : cases) {
    // Both functions must agree on an id. The one-element array holding 7 falls back instead of
    // being unwrapped to 7.
    EXPECT_EQ(_getAvatarBgColor(c.id), c.color) << c.id.dump();
    EXPECT_EQ(socialui::getAvatarBgColor(c.id), c.color) << c.id.dump();
  }
}

}  // namespace
}  // namespace quarrimo
