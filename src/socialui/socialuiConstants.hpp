#pragma once
// What every social screen shares: the platform flags and fonts worked out once from the
// device, the layout of the portrait screen they are always laid out on, the alert title and
// the fixed text tables (account-form check codes, confirmations, profile fields, months).
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/ref.hpp"
#include "engine/platform/device.hpp"

namespace quarrimo::socialui {

struct Platform {
  bool simulator = false;
  bool iPad = false;
  bool android = false;
  bool iOS = false;
  std::string model;
  double contentScale = 1;
  double screenPixelWidth = 320;
};

struct Fonts {
  std::string main = "HelveticaRoundedLTStd-Bd";
  std::string casual = "AppleCasual";
  std::string bold = "HelveticaNeue-Bold";
  std::string button = "HelveticaRoundedLTStd-Bd";
  std::string system = "native.systemFont";
  std::string systemBold = "native.systemFontBold";
  double zoom = 1;         // for wrapped texts
  double labelOffset = 3;  // of image buttons' labels
};

// Fixed when the module is loaded; the same for every screen of one run.
struct Constants {
  Platform platform;
  Fonts fonts;
  std::string defaultCountryCode = "US";
};
Constants makeConstants(const engine::DeviceInfo& device, const engine::Json& application);

// --- layout, in points of the 320 x 480 portrait screen -------------------------------------
inline constexpr double kW = 320;
inline constexpr double kH = 480;
struct RowLayout {
  double height, spacing, radius, width;
  constexpr double pitch() const { return height + spacing; }
};
inline constexpr RowLayout USER_ROW{76, 8, 12, 305};
inline constexpr RowLayout NEWS_ROW{78, 8, 12, 305};
struct Box {
  double x, y, width, height;
};
inline constexpr Box OVLY_TOP{5, 80, 315, 384};
inline constexpr Box OVLY_COMM_TOP{5, 70, 0, 0};
inline constexpr Box OVLY_NEWS_TOP{5, 70, 0, 0};
inline constexpr Box LIST_SCROLL{0, 0, 315, 356};  // FRIENDS_, REQUESTS_, COMM_, NEWS_SCROLL
inline constexpr double TABS_X = 2;
inline constexpr const char* BACKGROUND = "images/social/bg2.png";
inline constexpr const char* BACKGROUND_LOGIN = "images/social/bg_without_line.png";
inline constexpr double KEYBOARD_HEIGHT = 216;
struct ChooseAvatar {
  double y = 140, width = 160, height = 160, arrowHeight = 35, arrowWidth = 47, reloadHeight = 30, nameHeight = 30,
         spacing = 10;
};
inline constexpr ChooseAvatar CHOOSE_AVATAR{};

// The social blue behind every social screen, the row fill and the name blues.
inline constexpr std::array<int, 3> kSocialBlue{97, 197, 241};
inline constexpr std::array<int, 3> kRowFill{230, 242, 252};
inline constexpr std::array<int, 3> kHeaderBlue{64, 106, 174};
inline constexpr std::array<int, 3> kNameBlue{73, 123, 188};
// Texts straight on the social blue (empty lists, status lines): dark enough to read there.
inline constexpr std::array<int, 3> kOnBlueText{20, 55, 125};

// --- texts --------------------------------------------------------------------------------
inline constexpr const char* kAlertTitle = "Pobble Social";

// Account-form check codes 0 (no problem) to 5; checkMessage(n) is the n-th message.
enum CheckCode : int {
  kCheckOk = 0,
  kCheckNoName = 1,
  kCheckPasswordsDiffer = 2,
  kCheckPasswordShort = 3,
  kCheckPasswordIsName = 4,
  kCheckWrongOldPassword = 5,
};
// "" for 0 and for codes outside 1..5.
std::string checkMessage(int code);

// Account change confirmations by key: "password", "password_err", "email"; "" for others.
std::string confirmation(std::string_view key);

struct ProfileField {
  std::string_view key;                  // "mo", "co", "fo", "mu"
  std::string_view title;                // the editor shows it in capitals
  std::string_view viewLabel;            // the profile view's label
  std::vector<std::string_view> values;  // "None" first
};
const std::vector<ProfileField>& profileFields();
const ProfileField* profileField(std::string_view key);

const std::array<std::string_view, 12>& monthNames();
// 1 to 12 for "January" to "December"; nothing for any other text.
std::optional<int> monthNumber(std::string_view name);

}  // namespace quarrimo::socialui
