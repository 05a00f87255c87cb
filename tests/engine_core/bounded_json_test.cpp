/*
 * Checks that the JSON parser accepts nesting up to its limit and refuses anything deeper, while
 * brackets inside strings do not count.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/core/bounded_json.hpp"

namespace {

// Wraps `inner` in `depth` arrays: nested(2) is "[[1]]".
std::string nested(int depth, const char* inner = "1") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(BoundedJson, RefusesTextNestedDeeperThanTheLimit) {
  struct Case {
    std::string text;
    bool parses;
  } cases[] = {
      {R"({"a":{"b":[1,2,{"c":3}]}})", true},
      {nested(engine::kMaxJsonDepth), true},
      {nested(engine::kMaxJsonDepth + 1), false},
      {nested(1000000), false},
      {R"({"k":"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["})", true},         // brackets in a string
      {R"({"k":"\"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["})", true},     // after an escaped quote
      {R"({"k":"\\","n":)" + nested(engine::kMaxJsonDepth) + "}", false},  // "\\" leaves the string
      {"{not json", false},
  };
  for (const auto& c : cases) {
    auto j = engine::parseBoundedJson(c.text);
    // Refused text comes back as a discarded value. The message is cut to 80 characters because
    // one case is two million long.
    EXPECT_EQ(!j.is_discarded(), c.parses) << c.text.substr(0, 80);
  }
}

}  // namespace
