#pragma once
// The device profile: flags, sizes and fonts worked out once from what the device reports.
// What changes while the game runs (the back-key hook, the scene counters) is the App's
// Navigation, not here.
#include <string>

#include "engine/platform/device.hpp"

namespace quarrimo {

// The whole number before the first point of a platform version ("4.3.1" -> 4, "10" -> 10);
// 0 when the version does not start with a digit.
int majorVersion(const std::string& platformVersion);

// Kept with the drawing kit.
struct DeviceFlags {
  bool IS_IPAD = false;
  bool IS_ANDROID = false;
  bool IS_IOS = false;
  bool IS_IOS5 = false;
  double FONT_ZOOM_FACTOR = 1;
  double W = 320;  // the logical screen
  double H = 480;
  // Device pixels per logical point, vertically.
  double contentScaleY = 1;
};

struct DeviceConstants {
  double WIDTH = 380;  // background art, larger than the screen to cover letterbox bars
  double HEIGHT = 570;
  std::string BTN_SUFFIX;
  std::string BTN_PREFIX;
  double BTN_HEIGHT = 0;
  double BTN_VISIBLE_HEIGHT = 0;
  double SMALL_BTN_HEIGHT = 0;
  double BIG_BUTTON_WIDTH = 0;
  double BIG_BUTTON_HEIGHT = 0;
  double BIG_BUTTON_VISIBLE_HEIGHT = 0;
  std::string FONT_APPLECASUAL;
  std::string FONT_DEF;
};

// True on Android, and in the simulator for the Android models it can pretend to be.
bool isAndroidDevice(const engine::DeviceInfo& device);

DeviceFlags computeDeviceFlags(const engine::DeviceInfo& device, double screenWidth = 320, double screenHeight = 480);
DeviceConstants computeDeviceConstants(const engine::DeviceInfo& device);

}  // namespace quarrimo
