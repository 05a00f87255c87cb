/*
 * Computes digests through OpenSSL's EVP interface; the public functions differ only in the
 * algorithm they pass to hexDigest().
 */
#include "engine/platform/digest.hpp"

#include <openssl/evp.h>

#include <memory>

namespace engine {
namespace {

std::string hexDigest(const EVP_MD* md, std::string_view data) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // The order matters: || stops at the first failure, so a null context never reaches the calls
  // after it.
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1 || EVP_DigestFinal_ex(ctx.get(), out, &len) != 1) {
    return {};  // only when OpenSSL itself is broken; callers then sign with an empty digest
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    // High half first: byte 0x3a gives "3", then "a". An MD5 of 16 bytes thus becomes 32
    // characters.
    hex.push_back(kHex[out[i] >> 4]);
    hex.push_back(kHex[out[i] & 0x0f]);
  }
  return hex;
}

}  // namespace

std::string md5Hex(std::string_view data) { return hexDigest(EVP_md5(), data); }
std::string sha1Hex(std::string_view data) { return hexDigest(EVP_sha1(), data); }
std::string sha256Hex(std::string_view data) { return hexDigest(EVP_sha256(), data); }

}  // namespace engine
