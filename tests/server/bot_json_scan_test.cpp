// The bots' quick reading of JSON text: fields found past nested values and strings that look
// like JSON, and text it cannot read reported as absent rather than half read.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/bot/json_scan.hpp"

namespace quarrimo::servertest {
namespace {

namespace scan = bot::scan;
using Found = std::optional<std::string>;

TEST(BotJsonScan, FindsAMemberPastWhatComesBeforeIt) {
  struct Case {
    const char* text;
    const char* key;
    Found value;
  };
  // Values are compared as raw JSON text, so an object comes back with its braces, and the "}"
  // inside its string must not end it early. In the third text the key first turns up within a
  // string, behind escaped quotes, and has to be passed over.
  const Case cases[] = {
      {R"({"a":1,"b":2})", "b", "2"},
      {R"( { "a" : [1,{"b":3}] , "b" : {"c":"}"} } )", "b", R"({"c":"}"})"},
      {R"({"s":"a \"b\": 9, ]","b":true})", "b", "true"},
      {R"({"a":{"b":1}})", "b", std::nullopt},  // only the object's own members
      {R"({"a":-12})", "a", "-12"},
      {R"({"a":null,"a":2})", "a", "null"},  // the first of two
      {R"({})", "a", std::nullopt},
      {R"([{"a":1}])", "a", std::nullopt},
      {R"({"a":1,"b":)", "b", std::nullopt},
      {R"({"a":"open,"b":2})", "b", std::nullopt},
      {R"({"a":[1,2,"b":2})", "b", std::nullopt},
      {R"({"a" 1})", "a", std::nullopt},
      {R"({"b":1 "c":2})", "b", std::nullopt},  // a missing comma fails the whole object
  };
  for (const auto& c : cases) {
    auto got = scan::member(c.text, c.key);
    // An absent member is nullopt here, while a JSON null is the text "null", so the two cannot be
    // confused.
    EXPECT_EQ(got ? Found(std::string(*got)) : std::nullopt, c.value) << c.text << " [" << c.key << "]";
  }
}

TEST(BotJsonScan, SplitsAnArrayIntoItsElements) {
  struct Case {
    const char* text;
    // An empty vector differs from nullopt: "[]" is read whole and has no elements.
    std::optional<std::vector<std::string>> elements;  // nullopt: not read
  };
  const Case cases[] = {
      {"[]", std::vector<std::string>{}},
      {" [ 1 , \"x]\" , {\"a\":[2,3]} , [] ] ", std::vector<std::string>{"1", "\"x]\"", "{\"a\":[2,3]}", "[]"}},
      {"[1,2", std::nullopt},
      {"[1 2]", std::nullopt},
      {"{\"a\":1}", std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<std::string> seen;
    bool whole = scan::forEachElement(c.text, [&](std::string_view e) { seen.emplace_back(e); });
    EXPECT_EQ(whole, c.elements.has_value()) << c.text;
    // For a text that fails, such as "[1,2", only the false result is checked; whether 1 was
    // handed over first is left open.
    if (whole && c.elements) {
      EXPECT_EQ(seen, *c.elements) << c.text;
    }
  }
}

TEST(BotJsonScan, ReadsOnlyPlainStringsAndWholeIntegers) {
  EXPECT_EQ(scan::plainString(std::string_view(R"("clients")")), std::optional<std::string_view>("clients"));
  EXPECT_EQ(scan::plainString(std::string_view(R"("")")), std::optional<std::string_view>(""));
  for (const char* text : {R"("a\"b")", R"("a\u0041")", "12", "\"open", ""})
    EXPECT_FALSE(scan::plainString(std::string_view(text))) << text;
  // An absent value gives an absent result, so callers need no check first.
  EXPECT_FALSE(scan::plainString(std::nullopt));

  EXPECT_EQ(scan::integer(std::string_view("0")), 0);
  EXPECT_EQ(scan::integer(std::string_view("-7")), -7);
  // Too big for 32 bits, so the result must be wider.
  EXPECT_EQ(scan::integer(std::string_view("123456789012")), 123456789012);
  // The last text, 19 digits long, would still fit a signed 64-bit integer, yet it is refused: the
  // accepted range ends below that type's.
  for (const char* text : {"1.5", "1e3", "-", "\"3\"", "true", "", "1234567890123456789"})
    EXPECT_FALSE(scan::integer(std::string_view(text))) << text;
}

}  // namespace
}  // namespace quarrimo::servertest
