#include "engine/platform/digest.hpp"

#include <gtest/gtest.h>

namespace {

struct Vector {
  std::string input;
  const char* md5;
  const char* sha1;
};

TEST(Digest, KnownVectors) {
  const Vector cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6",
       "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
      {std::string("\0", 1), "93b885adfe0da089cdf634904fd59f71", "5ba93c9db0cff93f52b521d7420e43f6eda2784f"},
      {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21", "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(engine::md5Hex(c.input), c.md5) << "input size " << c.input.size();
    EXPECT_EQ(engine::sha1Hex(c.input), c.sha1) << "input size " << c.input.size();
  }
}

}  // namespace
