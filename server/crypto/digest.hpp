#pragma once
#include <string>
#include <string_view>

namespace quarrimo::server {

// Lower-case hexadecimal digests.
std::string md5Hex(std::string_view data);
std::string sha1Hex(std::string_view data);
std::string sha256Hex(std::string_view data);

// Compares two texts in time that depends only on their lengths.
bool constantTimeEquals(std::string_view a, std::string_view b);

// `n` random bytes from the operating system, as lower-case hex.
std::string randomHex(std::size_t n);

}  // namespace quarrimo::server
