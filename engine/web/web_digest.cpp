// The browser build has no OpenSSL: the digests come from our own implementation.
#include "engine/platform/digest.hpp"
#include "engine/platform/portable_digest.hpp"

namespace engine {

std::string md5Hex(std::string_view data) { return portable::md5Hex(data); }
std::string sha1Hex(std::string_view data) { return portable::sha1Hex(data); }
std::string sha256Hex(std::string_view data) { return portable::sha256Hex(data); }

}  // namespace engine
