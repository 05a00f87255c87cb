/*
 * Works out the platform flags and fonts from the device description and holds the fixed texts and
 * lookup tables of the social screens. makeConstants() settles the flags first, because the font
 * choices read them. The profile field and month tables are built on first use and kept until the
 * program ends, so references and pointers to them stay valid.
 */
#include "src/socialui/socialuiConstants.hpp"

#include "src/app/deviceProfile.hpp"
#include "src/social/contentLists.hpp"

namespace quarrimo::socialui {

Constants makeConstants(const engine::DeviceInfo& d, const engine::Json& application) {
  Constants c;
  Platform& p = c.platform;
  p.simulator = d.environment == "simulator";
  p.iPad = d.model == "iPad";
  p.android = isAndroidDevice(d);
  p.iOS = d.platformName == "iPhone OS";
  p.model = d.model;
  // A scale of zero or below becomes 1, since the font zoom below may divide by it.
  p.contentScale = d.contentScale > 0 ? d.contentScale : 1;
  p.screenPixelWidth = kW * p.contentScale;

  Fonts& f = c.fonts;
  // Old iOS systems (before 4, except the first iPad's 3.2) lack the game's fonts.
  const bool oldIos =
      p.iOS && !p.simulator && majorVersion(d.platformVersion) < 4 && d.platformVersion.rfind("3.2", 0) != 0;
  // Must come before the button font is chosen, because that copies main or bold; on these systems
  // it becomes "Helvetica" either way.
  if (oldIos) f.main = f.casual = f.bold = "Helvetica";
  f.button = (p.iOS && !p.simulator && !p.iPad && p.contentScale == 1) ? f.bold : f.main;
  // On an iPad or Android device with a content scale of 2 this gives 0.5; other devices keep 1.
  f.zoom = (p.iPad || p.android) ? 1.0 / p.contentScale : 1.0;
  f.labelOffset = p.android ? 0 : 3;

  // A missing section, a section that is not an object, and a code that is not text or is empty
  // all leave the default "US" in place.
  const auto social = application.find("social");
  if (social != application.end() && social->is_object()) {
    const auto code = social->find("default_country_code");
    if (code != social->end() && code->is_string() && !code->get_ref<const std::string&>().empty())
      c.defaultCountryCode = code->get<std::string>();
  }
  return c;
}

std::string checkMessage(int code) {
  switch (code) {
    case kCheckNoName:
      return "Please click spin to choose a username.";
    case kCheckPasswordsDiffer:
      return "Your passwords did not match. Please re-enter.";
    case kCheckPasswordShort:
      return "Your password must be at least 5 characters long.";
    case kCheckPasswordIsName:
      return "Your password cannot be the same as your username.";
    case kCheckWrongOldPassword:
      return "You did not type the correct old password.";
    default:
      return "";
  }
}

std::string confirmation(std::string_view key) {
  if (key == "password") return "Your password has been changed.";
  if (key == "password_err") return "Failed to change your password.";
  if (key == "email") return "Your e-mail has been changed.";
  return "";
}

const std::vector<ProfileField>& profileFields() {
  // The shared lists, so that what the editor offers is what the server accepts.
  static const ContentLists lists = ContentLists::shipped();
  // The entries are string_views and own no text, so the lists they are filled from must be static
  // too and set up first. The lambda runs once, on the first call.
  static const std::vector<ProfileField> fields = [] {
    std::vector<ProfileField> out;
    for (const auto& f : lists.profileFields())
      out.push_back({f.key, f.title, f.viewTitle, {f.values.begin(), f.values.end()}});
    return out;
  }();
  return fields;
}

// The pointer leads into the static table, so callers may keep it and must not free it; an unknown
// key gives null.
const ProfileField* profileField(std::string_view key) {
  for (const auto& f : profileFields())
    if (f.key == key) return &f;
  return nullptr;
}

const std::array<std::string_view, 12>& monthNames() {
  static const std::array<std::string_view, 12> names = {"January",   "February", "March",    "April",
                                                         "May",       "June",     "July",     "August",
                                                         "September", "October",  "November", "December"};
  return names;
}

// The match is exact, capitals included: "March" is found at index 2 and gives 3, while "march"
// gives nothing.
std::optional<int> monthNumber(std::string_view name) {
  const auto& names = monthNames();
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<int>(i) + 1;
  return std::nullopt;
}

}  // namespace quarrimo::socialui
