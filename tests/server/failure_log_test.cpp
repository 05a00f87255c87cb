#include "server/redis/failure_log.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quarrimo::server {
namespace {

struct Case {
  const char* name;
  std::vector<std::string> events;  // "ok" a success, anything else a failure of that text
  std::string said;                 // all it wrote, the last line once it is gone
};

class FailureLogTest : public ::testing::TestWithParam<Case> {};

TEST_P(FailureLogTest, SaysEachRunOfEqualFailuresOnce) {
  const Case& c = GetParam();
  ::testing::internal::CaptureStderr();
  {
    FailureLog log("redis rooms");
    for (const auto& e : c.events) {
      if (e == "ok")
        log.succeeded();
      else
        log.failed(e);
    }
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.said);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, FailureLogTest,
    ::testing::Values(
        Case{"Nothing", {"ok", "ok"}, ""},
        Case{"OneFailure", {"down"}, "redis rooms: down\n"},
        Case{"RepeatsCountedWhenItWorksAgain",
             {"down", "down", "down", "ok", "ok"},
             "redis rooms: down\nredis rooms: 2 more like it\n"},
        // Redis gone first at shutdown: nothing succeeds after, the count comes as it goes.
        Case{"RepeatsCountedAtTheEnd", {"down", "down", "down", "down"}, "redis rooms: down\nredis rooms: 3 more like it\n"},
        Case{"AnotherFailureIsSaid",
             {"down", "down", "slow", "slow", "down"},
             "redis rooms: down\nredis rooms: 1 more like it\nredis rooms: slow\nredis rooms: 1 more like it\n"
             "redis rooms: down\n"},
        Case{"TheSameFailureAfterASuccessIsSaidAgain",
             {"down", "ok", "down", "down"},
             "redis rooms: down\nredis rooms: down\nredis rooms: 1 more like it\n"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarrimo::server
