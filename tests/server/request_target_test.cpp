// Percent decoding into a text reused from an earlier request: escapes anywhere, and broken
// ones refused, whatever the text held before.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "server/http/request.hpp"

namespace quarrimo::servertest {
namespace {

TEST(PercentDecode, DecodesIntoAReusedTextAndRefusesBrokenEscapes) {
  struct Case {
    const char* text;
    std::optional<std::string> decoded;  // nullopt: refused
  };
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"%7B%22a%22%3A1%7D", "{\"a\":1}"},
      {"a%2fb%2Fc", "a/b/c"},
      {"%41", "A"},
      {"x%00y", std::string("x\0y", 3)},
      {"%", std::nullopt},
      {"ab%4", std::nullopt},
      {"%4g", std::nullopt},
      {"%zz1", std::nullopt},
  };
  std::string out = std::string(64, '?');  // what an earlier, longer request left
  for (const auto& c : cases) {
    bool ok = server::percentDecodeInto(c.text, out);
    EXPECT_EQ(ok, c.decoded.has_value()) << c.text;
    if (ok && c.decoded) {
      EXPECT_EQ(out, *c.decoded) << c.text;
    }
  }
}

}  // namespace
}  // namespace quarrimo::servertest
