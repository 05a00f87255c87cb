#include "server/crypto/digest.hpp"

#include <stdexcept>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace quarrimo::server {

namespace {

// High half first, two characters per byte: 0x0a becomes "0a".
std::string hex(const unsigned char* data, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out(n * 2, '0');
  for (std::size_t i = 0; i < n; ++i) {
    out[2 * i] = digits[data[i] >> 4];
    out[2 * i + 1] = digits[data[i] & 15];
  }
  return out;
}

std::string digestHex(const EVP_MD* md, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out, &len, md, nullptr) != 1) throw std::runtime_error("digest failed");
  return hex(out, len);
}

// Each fetched once: OpenSSL 3 looks an algorithm named by EVP_md5() and the like up again
// (under a lock) on every digest, which cost as much as the digest of a signed message.
// Fetched algorithms may be used from any thread.
const EVP_MD* fetched(const char* name, const EVP_MD* fallback) {
  const EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  return md ? md : fallback;
}

}  // namespace

std::string md5Hex(std::string_view data) {
  static const EVP_MD* const md = fetched("MD5", EVP_md5());
  return digestHex(md, data);
}
std::string sha1Hex(std::string_view data) {
  static const EVP_MD* const md = fetched("SHA1", EVP_sha1());
  return digestHex(md, data);
}
std::string sha256Hex(std::string_view data) {
  static const EVP_MD* const md = fetched("SHA256", EVP_sha256());
  return digestHex(md, data);
}

// The sizes must match first, since CRYPTO_memcmp reads a.size() bytes from both.
bool constantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The text is twice `n` long: 16 gives 32 characters.
std::string randomHex(std::size_t n) {
  std::vector<unsigned char> bytes(n);
  if (RAND_bytes(bytes.data(), static_cast<int>(n)) != 1) throw std::runtime_error("no random bytes");
  return hex(bytes.data(), n);
}

}  // namespace quarrimo::server
