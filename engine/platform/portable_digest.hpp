#pragma once
// MD5, SHA-1 and SHA-256 in plain C++, for builds without OpenSSL (the browser). The desktop
// keeps OpenSSL's; a test holds the two to the same answers.
#include <string>
#include <string_view>

namespace engine::portable {

// Lower-case hexadecimal digests.
std::string md5Hex(std::string_view data);
std::string sha1Hex(std::string_view data);
std::string sha256Hex(std::string_view data);

}  // namespace engine::portable
