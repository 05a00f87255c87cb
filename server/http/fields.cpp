/*
 * Checks request input in layers: postData parses the body and hands out its record, and Fields
 * reads single values from it with the help of the free functions for numbers and text. Absent or
 * null fields come back as nothing while wrong ones throw, so a route can tell the two apart.
 * Fields keeps only a reference, so the record must outlive it.
 */
#include "server/http/fields.hpp"
#include "engine/core/bounded_json.hpp"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>

#include <stdexcept>

namespace quarrimo::server {

using nlohmann::json;

std::optional<std::int64_t> wholeNumber(const std::string& s) {
  // Eighteen nines stay below the signed 64-bit limit of about 9.2e18, so the sum below cannot
  // overflow. Leading zeros count towards the length.
  if (s.empty() || s.size() > 18) return std::nullopt;
  std::int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

std::optional<std::int64_t> wholeNumber(const json& j) {
  if (j.is_number_integer()) return j.get<std::int64_t>();
  if (j.is_string()) return wholeNumber(j.get_ref<const std::string&>());
  return std::nullopt;
}

bool printable(std::string_view s) {
  // Read as unsigned, since UTF-8 bytes from 0x80 up would be negative where char is signed, and
  // so be refused as below 0x20.
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

bool visibleText(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    std::uint32_t cp = 0;
    std::size_t n = 0;
    if (c < 0x80)
      cp = c, n = 1;
    else if ((c & 0xE0) == 0xC0)
      cp = c & 0x1F, n = 2;
    else if ((c & 0xF0) == 0xE0)
      cp = c & 0x0F, n = 3;
    else if ((c & 0xF8) == 0xF0)
      cp = c & 0x07, n = 4;
    else
      return false;
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 3 * 64 + 0x29 = 0xE9.
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and what lies beyond Unicode are not UTF-8.
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    if ((cp >= 0x80 && cp <= 0x9F) || cp == 0xAD || cp == 0x61C || cp == 0x180E || (cp >= 0x200B && cp <= 0x200F) ||
        (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF)
      return false;
    i += n;
  }
  return true;
}

std::string composed(std::string_view s) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) throw std::runtime_error("Unicode normalisation data is missing");
  icu::StringPiece piece(s.data(), static_cast<std::int32_t>(s.size()));
  if (nfc->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return std::string(s);
  // ICU calls do nothing when handed a failed status, so an error from the quick check must be
  // cleared first.
  status = U_ZERO_ERROR;
  std::string out;
  icu::StringByteSink<std::string> sink(&out);
  nfc->normalizeUTF8(0, piece, sink, nullptr, status);
  if (U_FAILURE(status)) throw std::runtime_error("Unicode normalisation failed");
  return out;
}

std::string trim(std::string_view s) {
  auto b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return "";
  auto e = s.find_last_not_of(' ');
  return std::string(s.substr(b, e - b + 1));
}

std::optional<json> postData(const Request& r) {
  json body = engine::parseBoundedJson(r.body);
  if (body.is_discarded() || !body.is_object()) return std::nullopt;
  auto it = body.find("data");
  if (it == body.end() || !it->is_object()) return std::nullopt;
  // Returned as a copy, since body goes away here.
  return *it;
}

bool Fields::has(const char* key) const {
  auto it = data_.find(key);
  return it != data_.end() && !it->is_null();
}

std::optional<std::string> Fields::text(const char* key, std::size_t maxBytes) const {
  if (!has(key)) return std::nullopt;
  const json& v = data_.at(key);
  std::string s;
  if (v.is_string())
    s = v.get<std::string>();
  else if (v.is_number_integer())
    s = std::to_string(v.get<long long>());
  else
    throw BadField{std::string(key) + " must be a text"};
  if (s.size() > maxBytes || !printable(s))
    throw BadField{std::string(key) + " is too long or holds control characters"};
  return s;
}

std::optional<std::string> Fields::displayText(const char* key, std::size_t maxBytes) const {
  auto s = text(key, maxBytes);
  if (!s) return s;
  // Must come before composed(), which relies on valid UTF-8; text() checks only the length and
  // control bytes.
  if (!visibleText(*s)) throw BadField{std::string(key) + " holds invisible or direction characters"};
  // A few characters grow when composed (U+0958 becomes two).
  std::string shown = composed(*s);
  // U+0958 goes from 3 bytes to 6, so with a maxBytes of 4 it passes text() and is refused here.
  if (shown.size() > maxBytes) throw BadField{std::string(key) + " is too long or holds control characters"};
  return shown;
}

std::optional<std::int64_t> Fields::number(const char* key, std::int64_t lo, std::int64_t hi) const {
  if (!has(key)) return std::nullopt;
  auto v = wholeNumber(data_.at(key));
  // Both ends of the range are allowed. A negative value can only come as a JSON number: the text
  // "-5" is refused for its sign.
  if (!v || *v < lo || *v > hi)
    throw BadField{std::string(key) + " must be a whole number from " + std::to_string(lo) + " to " +
                   std::to_string(hi)};
  return v;
}

}  // namespace quarrimo::server
