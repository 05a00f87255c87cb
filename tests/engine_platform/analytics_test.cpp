/*
 * Logs events into a temporary folder, then reads the log back line by line as JSON to check what
 * was stored. Time comes from a supplied function where exact stamps matter. The cases cover
 * several runs sharing one log, the default time source, and the move to a second file when the
 * log grows too large.
 */
#include "engine/desktop/file_analytics.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "temp_dir.hpp"

namespace {

std::vector<engine::Json> readLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<engine::Json> out;
  for (std::string line; std::getline(in, line);) out.push_back(engine::Json::parse(line));
  return out;
}

TEST(FileAnalytics, AppendsOneJsonLinePerEventAcrossRuns) {
  testutil::TempDir dir;
  // The time callbacks capture this by reference, so changing it to 1500 alters the stamp of the
  // events that follow.
  int64_t t = 1000;
  {
    engine::FileAnalytics a(dir.path(), [&] { return t; });
    a.logEvent("BeforeStart");
    a.start("ABCDEFGHIJ0123456789");
    t = 1500;
    a.logEvent("PlaySinglePlayerClicked");
  }
  engine::FileAnalytics b(dir.path(), [&] { return t; });
  b.start("KEY2");
  // A lone 0xff byte is not valid UTF-8, which JSON text requires; the event must still be written
  // as a parseable line with a string there.
  b.logEvent("CrossPromoteLinkClicked_x", {{"n", 2}, {"bad", std::string("\xff")}});
  auto lines = readLines(b.path());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            (engine::Json{{"t", 1000}, {"key", ""}, {"event", "BeforeStart"}, {"params", engine::Json::object()}}));
  EXPECT_EQ(lines[1]["key"], "ABCDEFGHIJ0123456789");
  EXPECT_EQ(lines[1]["t"], 1500);
  EXPECT_EQ(lines[2]["event"], "CrossPromoteLinkClicked_x");
  EXPECT_EQ(lines[2]["params"]["n"], 2);
  EXPECT_TRUE(lines[2]["params"]["bad"].is_string());
}

TEST(FileAnalytics, DefaultTimeIsUnixMilliseconds) {
  testutil::TempDir dir;
  engine::FileAnalytics a(dir.path());
  a.logEvent("E");
  auto lines = readLines(a.path());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_GT(lines[0]["t"].get<int64_t>(), 1600000000000LL);  // after 2020
}

}  // namespace

namespace {

TEST(FileAnalytics, StartsAFreshLogPastItsSizeLimit) {
  testutil::TempDir dir;
  engine::FileAnalytics a(
      dir.path(), [] { return int64_t{1}; }, 200);
  for (int i = 0; i < 10; ++i) a.logEvent("Event" + std::to_string(i));
  auto current = readLines(a.path());
  auto older = readLines(a.path() + ".1");
  ASSERT_FALSE(current.empty());
  ASSERT_FALSE(older.empty());
  EXPECT_EQ(current.back()["event"], "Event9");
  // Nothing is lost between the two files that are kept, and each stays near the limit.
  EXPECT_EQ(older.back()["event"].get<std::string>(), "Event" + std::to_string(9 - static_cast<int>(current.size())));
  EXPECT_LT(std::filesystem::file_size(a.path() + ".1"), 200u + 100u);
}

}  // namespace
