/*
 * Checks how a device description is turned into platform flags and layout constants. A helper
 * builds the description, and tables pair it with the expected flags, fonts and button sizes. On a
 * real device the platform name decides between Android and iOS, while in the simulator the model
 * name does. The font zoom factor has its own test because it also depends on the content scale.
 */
#include <gtest/gtest.h>

#include "src/app/deviceProfile.hpp"

namespace quarrimo {
namespace {

// The scale matters to the zoom factor test; the table of flags and constants leaves it at 2.
engine::DeviceInfo device(const char* environment, const char* platform, const char* version, const char* model,
                          double scale = 2) {
  engine::DeviceInfo d;
  d.environment = environment;
  d.platformName = platform;
  d.platformVersion = version;
  d.model = model;
  d.contentScale = scale;
  return d;
}

TEST(DeviceProfile, MajorVersion) {
  struct Case {
    const char* version;
    int major;
  };
  // The leading digits are read up to the first other character, so "10.3" gives 10, not 1, and
  // "12b.1" gives 12. Text that does not begin with a digit gives 0.
  const Case cases[] = {{"4.3.1", 4}, {"3.2", 3}, {"10.3", 10}, {"5", 5}, {"", 0}, {"beta", 0}, {"12b.1", 12}};
  for (const auto& c : cases) EXPECT_EQ(majorVersion(c.version), c.major) << c.version;
}

TEST(DeviceProfile, FlagsAndConstantsByDevice) {
  struct Case {
    const char* name;
    engine::DeviceInfo device;
    // The flag ios5 needs both iOS and a major version of 5 or more: 10.3 on an iPhone sets it.
    // The simulated iPad sets it too, from the host's version 10.7.
    bool ipad, android, ios, ios5;
    const char* fontDef;
    const char* btnSuffix;
    double btnHeight, smallBtnHeight, bigButtonHeight;
  };
  // These quotients, about 47.74 and 35.10, have no exact binary form, so they are compared with
  // EXPECT_DOUBLE_EQ below.
  const double iosBtn = 1480.0 / 31, iosSmall = 1088.0 / 31;
  // Version 3 alone does not bring Helvetica: the real iPhone on 3.1.3 gets it, while the iPad on
  // 3.2 and the simulator on 3.0 keep HoboStd. The desktop has neither platform flag yet takes the
  // "_ios" buttons, so the button set depends on whether the device is Android.
  const Case cases[] = {
      {"iPad on 3.2 keeps the game font", device("device", "iPhone OS", "3.2", "iPad"), true, false, true, false,
       "HoboStd", "_ios", iosBtn, iosSmall, 53.5},
      {"iPhone on 3.1.3 falls back to Helvetica", device("device", "iPhone OS", "3.1.3", "iPhone"), false, false, true,
       false, "Helvetica", "_ios", iosBtn, iosSmall, 53.5},
      {"iPhone on 4.0", device("device", "iPhone OS", "4.0", "iPhone"), false, false, true, false, "HoboStd", "_ios",
       iosBtn, iosSmall, 53.5},
      {"iPhone on 5.1.1", device("device", "iPhone OS", "5.1.1", "iPhone"), false, false, true, true, "HoboStd", "_ios",
       iosBtn, iosSmall, 53.5},
      {"iPhone on 10.3", device("device", "iPhone OS", "10.3", "iPhone"), false, false, true, true, "HoboStd", "_ios",
       iosBtn, iosSmall, 53.5},
      {"Android phone", device("device", "Android", "2.3", "Nexus One"), false, true, false, false, "HoboStd", "", 40,
       32, 63.5},
      {"Android tablet at version 4 is not iOS 5", device("device", "Android", "4.1", "Kindle Fire"), false, true,
       false, false, "HoboStd", "", 40, 32, 63.5},
      {"simulator as Galaxy Tab counts as Android", device("simulator", "Mac OS X", "10.7", "Galaxy Tab"), false, true,
       false, false, "HoboStd", "", 40, 32, 63.5},
      {"simulator as iPad sets both iPad and iOS", device("simulator", "Mac OS X", "10.7", "iPad"), true, false, true,
       true, "HoboStd", "_ios", iosBtn, iosSmall, 53.5},
      {"simulator as iPhone4 on an old host version keeps its fonts", device("simulator", "Mac OS X", "3.0", "iPhone4"),
       false, false, true, false, "HoboStd", "_ios", iosBtn, iosSmall, 53.5},
      {"a real device that merely names an Android model is not Android",
       device("device", "Linux", "6.1", "Galaxy Tab"), false, false, false, false, "HoboStd", "_ios", iosBtn, iosSmall,
       53.5},
      {"desktop", device("device", "Linux", "6.1", "PC"), false, false, false, false, "HoboStd", "_ios", iosBtn,
       iosSmall, 53.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceFlags f = computeDeviceFlags(c.device);
    EXPECT_EQ(f.IS_IPAD, c.ipad);
    EXPECT_EQ(f.IS_ANDROID, c.android);
    EXPECT_EQ(f.IS_IOS, c.ios);
    EXPECT_EQ(f.IS_IOS5, c.ios5);
    EXPECT_EQ(f.W, 320);
    EXPECT_EQ(f.H, 480);
    DeviceConstants k = computeDeviceConstants(c.device);
    EXPECT_EQ(k.FONT_DEF, c.fontDef);
    // The second font follows the first: it becomes Helvetica exactly in the row where FONT_DEF
    // does.
    EXPECT_EQ(k.FONT_APPLECASUAL, std::string(c.fontDef) == "Helvetica" ? "Helvetica" : "AppleCasual");
    EXPECT_EQ(k.BTN_SUFFIX, c.btnSuffix);
    EXPECT_EQ(k.BTN_PREFIX, "");
    EXPECT_DOUBLE_EQ(k.BTN_HEIGHT, c.btnHeight);
    EXPECT_EQ(k.BTN_VISIBLE_HEIGHT, 40);
    EXPECT_DOUBLE_EQ(k.SMALL_BTN_HEIGHT, c.smallBtnHeight);
    EXPECT_EQ(k.BIG_BUTTON_WIDTH, 132.5);
    EXPECT_EQ(k.BIG_BUTTON_HEIGHT, c.bigButtonHeight);
    EXPECT_EQ(k.BIG_BUTTON_VISIBLE_HEIGHT, 53.5);
    EXPECT_EQ(k.WIDTH, 380);
    EXPECT_EQ(k.HEIGHT, 570);
  }
}

TEST(DeviceProfile, FontZoomFactorOnlyOnIpadAndAndroid) {
  EXPECT_DOUBLE_EQ(computeDeviceFlags(device("device", "iPhone OS", "5.0", "iPhone", 2)).FONT_ZOOM_FACTOR, 1);
  // The factor is 1 divided by the content scale, so 2 gives 0.5. The iPhone above has the same
  // scale and stays at 1.
  EXPECT_DOUBLE_EQ(computeDeviceFlags(device("device", "iPhone OS", "5.0", "iPad", 2)).FONT_ZOOM_FACTOR, 0.5);
  EXPECT_DOUBLE_EQ(computeDeviceFlags(device("device", "Android", "4.0", "Droid", 1.5)).FONT_ZOOM_FACTOR, 1 / 1.5);
  // A device that reports no scale must not divide by zero.
  EXPECT_DOUBLE_EQ(computeDeviceFlags(device("device", "Android", "4.0", "Droid", 0)).FONT_ZOOM_FACTOR, 1);
}

}  // namespace
}  // namespace quarrimo
