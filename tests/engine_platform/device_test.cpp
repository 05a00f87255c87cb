/*
 * Checks how a desktop describes itself as a device: the fields it reports, the text list that can
 * override them, and the identifier kept in a folder between runs. Override lists are tried on a
 * plain structure first. The device itself is then built repeatedly on one folder to show what
 * survives.
 */
#include "engine/desktop/desktop_device.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "engine/desktop/atomic_file.hpp"
#include "temp_dir.hpp"

namespace {

// A list is applied as a whole or not at all. In "model=iPad,colour=red" the first entry is valid,
// but the unknown second one means that model must stay "Desktop". Spaces around names and values
// are dropped, and a trailing comma is accepted.
TEST(DeviceOverrides, AppliesEveryFieldOrRefusesTheWholeList) {
  struct Case {
    const char* list;
    bool ok;
    std::string platform, version, model, environment, id;
    double scale;
  };
  // The environment is left at its default, which the table expects to be "device" wherever a list
  // does not change it.
  engine::DeviceInfo base;
  base.platformName = "Linux";
  base.platformVersion = "6.1";
  base.model = "Desktop";
  base.deviceId = "kept";
  base.contentScale = 2.0;
  const Case cases[] = {
      {"", true, "Linux", "6.1", "Desktop", "device", "kept", 2.0},
      {"environment=simulator,platform=iPhone OS,version=4.3,model=iPad,id=abc,scale=1", true, "iPhone OS", "4.3",
       "iPad", "simulator", "abc", 1.0},
      {" platform = Android , model=Nexus One,scale=1.5,", true, "Android", "6.1", "Nexus One", "device", "kept", 1.5},
      {"model=iPad,colour=red", false, "Linux", "6.1", "Desktop", "device", "kept", 2.0},
      {"model", false, "Linux", "6.1", "Desktop", "device", "kept", 2.0},
      {"scale=big", false, "Linux", "6.1", "Desktop", "device", "kept", 2.0},
      {"scale=-1", false, "Linux", "6.1", "Desktop", "device", "kept", 2.0},
      {"id=", false, "Linux", "6.1", "Desktop", "device", "kept", 2.0},
  };
  for (const Case& c : cases) {
    // A fresh copy for each row, so that changes from one list cannot hide a fault in the next.
    engine::DeviceInfo info = base;
    std::string error;
    EXPECT_EQ(engine::applyDeviceOverrides(info, c.list, &error), c.ok) << c.list;
    EXPECT_EQ(error.empty(), c.ok) << c.list << ": " << error;
    EXPECT_EQ(info.platformName, c.platform) << c.list;
    EXPECT_EQ(info.platformVersion, c.version) << c.list;
    EXPECT_EQ(info.model, c.model) << c.list;
    EXPECT_EQ(info.environment, c.environment) << c.list;
    EXPECT_EQ(info.deviceId, c.id) << c.list;
    EXPECT_DOUBLE_EQ(info.contentScale, c.scale) << c.list;
  }
}

TEST(DesktopDevice, MakesTheIdOnceAndKeepsIt) {
  testutil::TempDir dir;
  std::string first;
  {
    engine::DesktopDevice d(dir.path(), "");
    first = d.info().deviceId;
    // The shape of a version 4 UUID: the third group starts with the version digit 4, and the
    // fourth with 8, 9, a or b for the variant.
    EXPECT_TRUE(
        std::regex_match(first, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << first;
    EXPECT_EQ(d.info().environment, "device");
    EXPECT_EQ(d.info().model, "Desktop");
    EXPECT_FALSE(d.info().platformName.empty());
    EXPECT_FALSE(d.canWatchReachability());
  }
  EXPECT_EQ(engine::DesktopDevice(dir.path(), "model=iPad").info().deviceId, first);
  // An overridden id is used for the run but does not replace the kept one.
  EXPECT_EQ(engine::DesktopDevice(dir.path(), "id=tester1").info().deviceId, "tester1");
  EXPECT_EQ(engine::DesktopDevice(dir.path(), "").info().deviceId, first);
  EXPECT_NE(engine::makeDeviceId(), engine::makeDeviceId());
}

TEST(DesktopDevice, ReplacesAGarbledIdFile) {
  testutil::TempDir dir;
  // The temporary stream is destroyed at the end of this statement, so the text is on file before
  // the device reads it.
  std::ofstream(dir.file(engine::DesktopDevice::kIdFileName)) << "not an id!\n";
  std::string id = engine::DesktopDevice(dir.path(), "").info().deviceId;
  // 32 hexadecimal digits and 4 hyphens make 36 characters; the file must then hold exactly the
  // new id, without a line break.
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(engine::desktop::readWholeFile(dir.file(engine::DesktopDevice::kIdFileName)), id);
}

TEST(DesktopDevice, MalformedOverridesThrow) {
  testutil::TempDir dir;
  EXPECT_THROW(engine::DesktopDevice(dir.path(), "model"), std::invalid_argument);
}

TEST(DesktopDevice, ExitRequest) {
  engine::DesktopDevice d("", "");
  EXPECT_FALSE(d.exitRequested());
  d.requestExit();
  EXPECT_TRUE(d.exitRequested());
}

}  // namespace
