/*
 * Turns what the device reports into platform flags, button sizes and font names. A platform is
 * recognised by its real name or, in the simulator, by a known model name. Both compute functions
 * ask isAndroidDevice, so flags and sizes agree on the platform. Nothing is stored between calls.
 */
#include "src/app/deviceProfile.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace quarrimo {

namespace {

bool isSimulator(const engine::DeviceInfo& d) { return d.environment == "simulator"; }

template <size_t N>
bool oneOf(const std::string& model, const std::array<const char*, N>& models) {
  // The comparison is exact and case-sensitive, so a simulated model missing from the list matches
  // no platform.
  return std::any_of(models.begin(), models.end(), [&](const char* m) { return model == m; });
}

bool isIos(const engine::DeviceInfo& d) {
  static const std::array<const char*, 3> simulatedIos = {"iPad", "iPhone4", "iPhone"};
  return d.platformName == "iPhone OS" || (isSimulator(d) && oneOf(d.model, simulatedIos));
}

}  // namespace

int majorVersion(const std::string& platformVersion) {
  int major = 0;
  for (char c : platformVersion) {
    // isdigit needs a value in the unsigned char range, and a plain char may be negative.
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    major = major * 10 + (c - '0');
    // At most 100000 enters another step, so the result cannot pass 1000009 and the int cannot
    // overflow.
    if (major > 100000) break;  // nonsense versions stay bounded
  }
  return major;
}

bool isAndroidDevice(const engine::DeviceInfo& d) {
  static const std::array<const char*, 4> simulatedAndroid = {"Nexus One", "Droid", "myTouch", "Galaxy Tab"};
  return d.platformName == "Android" || (isSimulator(d) && oneOf(d.model, simulatedAndroid));
}

DeviceFlags computeDeviceFlags(const engine::DeviceInfo& d, double screenWidth, double screenHeight) {
  DeviceFlags f;
  f.IS_IPAD = d.model == "iPad";
  f.IS_ANDROID = isAndroidDevice(d);
  f.IS_IOS = isIos(d);
  f.IS_IOS5 = f.IS_IOS && majorVersion(d.platformVersion) >= 5;
  // A zero or negative scale becomes 1, which keeps the division below defined. At scale 2 an
  // Android device gets a zoom factor of 0.5, an iPhone 1.
  f.contentScaleY = d.contentScale > 0 ? d.contentScale : 1;
  f.FONT_ZOOM_FACTOR = (f.IS_IPAD || f.IS_ANDROID) ? 1.0 / f.contentScaleY : 1.0;
  f.W = screenWidth;
  f.H = screenHeight;
  return f;
}

DeviceConstants computeDeviceConstants(const engine::DeviceInfo& d) {
  DeviceConstants c;
  const bool android = isAndroidDevice(d);
  c.WIDTH = 380;
  c.HEIGHT = 570;
  c.BTN_SUFFIX = android ? "" : "_ios";
  c.BTN_PREFIX = "";
  // On iOS this is about 47.7, more than the visible height of 40; on Android the two are equal.
  c.BTN_HEIGHT = android ? 40 : 1480.0 / 31;
  c.BTN_VISIBLE_HEIGHT = 40;
  c.SMALL_BTN_HEIGHT = android ? 32 : 1088.0 / 31;
  c.BIG_BUTTON_WIDTH = 132.5;
  c.BIG_BUTTON_HEIGHT = android ? 63.5 : 53.5;
  c.BIG_BUTTON_VISIBLE_HEIGHT = 53.5;

  // Old iOS devices lack the game's fonts; 3.2 (the first iPad system) has them.
  const bool oldIosDevice = d.platformName == "iPhone OS" && !isSimulator(d) && majorVersion(d.platformVersion) < 4 &&
                            d.platformVersion.rfind("3.2", 0) != 0;
  // The search from position 0 tests only the start of the version: "3.1.3" counts as old, "3.2.1"
  // and "4.0" do not. An empty version has major 0 and counts as old.
  c.FONT_APPLECASUAL = oldIosDevice ? "Helvetica" : "AppleCasual";
  c.FONT_DEF = oldIosDevice ? "Helvetica" : "HoboStd";
  return c;
}

}  // namespace quarrimo
