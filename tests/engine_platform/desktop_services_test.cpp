#include "engine/desktop/desktop_services.hpp"

#include <gtest/gtest.h>

#include "engine/desktop/desktop_device.hpp"
#include "engine/desktop/dir_file_store.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include "temp_dir.hpp"

namespace {

TEST(DesktopServices, WiresEveryServiceOnTheDocumentsFolder) {
  testutil::TempDir dir;
  engine::DesktopOptions o;
  o.documentsFolder = dir.path() + "/docs";
  o.deviceOverrides = "platform=Android,model=Nexus One";
  o.manualClock = true;
  o.audio = false;
  o.openUrls = false;
  std::vector<std::string> lines;
  o.logSink = [&](std::string_view l) { lines.emplace_back(l); };
  engine::Services s = engine::makeDesktopServices(o);
  ASSERT_TRUE(s.clock && s.timers && s.http && s.mixer && s.files && s.credentials && s.device && s.urls &&
              s.analytics && s.bus && s.log);
  // The services expose the clock through its base type; the cast both proves that the manual
  // clock was chosen and gives access to advance().
  auto* clock = dynamic_cast<engine::ManualClock*>(s.clock.get());
  ASSERT_NE(clock, nullptr);
  clock->advance(5);
  EXPECT_EQ(s.clock->nowMs(), 5);
  EXPECT_EQ(s.files->folder(), o.documentsFolder);
  EXPECT_EQ(s.device->info().platformName, "Android");
  EXPECT_TRUE(s.files->exists("device.id"));
  s.analytics->logEvent("ApplicationStarted");
  EXPECT_TRUE(s.files->exists("analytics.log"));
  EXPECT_TRUE(s.credentials->set("quarrimo", "1", "pw"));
  EXPECT_TRUE(s.files->exists(engine::FileCredentialStore::kFileName));
  s.log->write("hello");
  // With openUrls off the link is refused and a line goes to the log sink, which is why the
  // comparison below expects two entries.
  EXPECT_FALSE(s.urls->open("mailto:feedback@example.com"));
  EXPECT_EQ(lines, (std::vector<std::string>{"hello", "not opening mailto:feedback@example.com"}));
}

TEST(DesktopServices, RefusesBadOptions) {
  testutil::TempDir dir;
  engine::DesktopOptions o;
  o.documentsFolder = dir.path();
  o.audio = false;
  o.deviceOverrides = "size=huge";
  EXPECT_THROW(engine::makeDesktopServices(o), std::invalid_argument);
  o.deviceOverrides.clear();
  // On Linux /proc/version is a regular file, so no folder can be created beneath it.
  o.documentsFolder = "/proc/version/docs";
  EXPECT_THROW(engine::makeDesktopServices(o), std::runtime_error);
}

}  // namespace

#if defined(__linux__)
// A mail link with no mail program: xdg-open says so by its exit status, which SDL never reads.
TEST(DesktopUrlOpener, TellsWhetherXdgOpenFoundAProgramForTheLink) {
  testutil::TempDir dir;
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  struct Case {
    const char* name;
    int exitStatus;
    bool opened;
  } cases[] = {{"a program took it", 0, true}, {"no program for it", 3, false}, {"the program failed", 4, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The inner block closes the script before it is run. Its folder is put at the front of
      // PATH, so it is found ahead of an installed xdg-open.
      std::ofstream script(dir.file("xdg-open"));
      script << "#!/bin/sh\nexit " << c.exitStatus << "\n";
    }
    std::filesystem::permissions(dir.file("xdg-open"), std::filesystem::perms::owner_all);
    ::setenv("PATH", (dir.path() + ":" + oldPath).c_str(), 1);
    engine::ManualClock clock;
    engine::Timers timers(clock);
    engine::SdlUrlOpener opener(true, nullptr, &timers);
    std::optional<bool> result;
    opener.open("mailto:feedback@example.com", [&](bool opened) { result = opened; });
    // The real sleep gives the child process time to exit, while the manual clock must be advanced
    // by hand for timers to fire. At most 100 rounds are made: about 2 seconds of real time and 10
    // seconds on the manual clock.
    for (int i = 0; i < 100 && !result; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      clock.advance(100);
      timers.update();
    }
    ::setenv("PATH", oldPath.c_str(), 1);
    // Asserted after PATH is restored, since a failure here leaves the test immediately.
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, c.opened);
  }
}
#endif
