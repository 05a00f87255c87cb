#pragma once
#include <string>
#include <string_view>

namespace engine {

// Lower-case hexadecimal digests.
std::string md5Hex(std::string_view data);
std::string sha1Hex(std::string_view data);
std::string sha256Hex(std::string_view data);

}  // namespace engine
