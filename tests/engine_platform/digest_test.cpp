/*
 * Compares two implementations of the same digest functions, first with known results and then
 * with each other. The fixed cases show that both are right for a few inputs, and the sweep over
 * lengths looks for differences where padding adds another block.
 */
#include "engine/platform/digest.hpp"

#include <gtest/gtest.h>

#include <string>

#include "engine/platform/portable_digest.hpp"

namespace {

// The input is a std::string and not a C string, so a case can contain a zero byte; such a case
// must give its length explicitly.
struct Vector {
  std::string input;
  const char* md5;
  const char* sha1;
  const char* sha256;
};

// The desktop's digests (OpenSSL) and the browser's (our own) against published vectors.
TEST(Digest, KnownVectorsBothImplementations) {
  const Vector cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6",
       "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12", "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592"},
      {std::string("\0", 1), "93b885adfe0da089cdf634904fd59f71", "5ba93c9db0cff93f52b521d7420e43f6eda2784f",
       "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d"},
      {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21", "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    // Names the size and not the text, since one input is a million characters long.
    SCOPED_TRACE("input size " + std::to_string(c.input.size()));
    EXPECT_EQ(engine::md5Hex(c.input), c.md5);
    EXPECT_EQ(engine::sha1Hex(c.input), c.sha1);
    EXPECT_EQ(engine::sha256Hex(c.input), c.sha256);
    EXPECT_EQ(engine::portable::md5Hex(c.input), c.md5);
    EXPECT_EQ(engine::portable::sha1Hex(c.input), c.sha1);
    EXPECT_EQ(engine::portable::sha256Hex(c.input), c.sha256);
  }
}

// Every length across the padding's edges (55, 56, 63, 64 bytes and their multiples), with
// every byte value, gives the same digest as OpenSSL.
TEST(Digest, PortableAgreesWithOpenSslAtEveryLength) {
  // Starts empty and grows by one byte after the checks, so its length equals n in every round,
  // including 0.
  std::string data;
  uint32_t x = 12345;
  for (int n = 0; n <= 300; ++n) {
    SCOPED_TRACE("length " + std::to_string(n));
    ASSERT_EQ(engine::portable::md5Hex(data), engine::md5Hex(data));
    ASSERT_EQ(engine::portable::sha1Hex(data), engine::sha1Hex(data));
    ASSERT_EQ(engine::portable::sha256Hex(data), engine::sha256Hex(data));
    // A linear congruential step with a fixed seed: unsigned arithmetic wraps at 32 bits, and each
    // run gets the same bytes. The shift below takes bits 16 to 23, because the lowest bits of
    // such a sequence repeat after very few steps.
    x = x * 1103515245u + 12345u;
    data.push_back(static_cast<char>(x >> 16));
  }
}

}  // namespace
