#pragma once
// Reading the fields of a request from outside: whole numbers, bounded texts, the {"data": {...}}
// record of a POST body. Every check a route makes of its input is here, so that each route
// refuses the same bad input with the same 400.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "server/http/request.hpp"

namespace quarrimo::server {

// Thrown by the field readers; the route wrapper answers it as a 400 with its text.
struct BadField {
  std::string err;
};

// A whole number from a JSON number or a text of decimal digits (at most 18, so it fits).
std::optional<std::int64_t> wholeNumber(const nlohmann::json& j);
std::optional<std::int64_t> wholeNumber(const std::string& text);

// No byte below 0x20 and no DEL.
bool printable(std::string_view s);
// Valid UTF-8 holding no character that shows nothing or turns text around (U+00AD, U+061C,
// U+180E, U+200B to U+200F, U+202A to U+202E, U+2060 to U+206F, U+FEFF, U+0080 to U+009F).
bool visibleText(std::string_view s);
// The text in Unicode's composed form (NFC), so that texts that look the same are the same
// bytes ("e" and a combining accent become "é"). `s` must be valid UTF-8.
std::string composed(std::string_view s);
// Without leading and trailing blanks.
std::string trim(std::string_view s);

// The "data" record of a POST body; nothing when the body is not {"data": {...}}.
std::optional<nlohmann::json> postData(const Request& request);

// Reads the optional fields of a record, checking each; a field that is there but wrong
// throws BadField.
class Fields {
 public:
  explicit Fields(const nlohmann::json& data) : data_(data) {}

  // There and not null.
  bool has(const char* key) const;
  // A text (a whole number is taken as its digits) of at most `maxBytes`, printable.
  std::optional<std::string> text(const char* key, std::size_t maxBytes) const;
  // As text(), for what other users are shown: valid UTF-8 without the invisible characters
  // that make lookalikes (zero-width, bidirectional and other format characters, C1 controls),
  // composed (NFC); `maxBytes` holds for the composed text.
  std::optional<std::string> displayText(const char* key, std::size_t maxBytes) const;
  // A whole number from `lo` to `hi`.
  std::optional<std::int64_t> number(const char* key, std::int64_t lo, std::int64_t hi) const;

 private:
  const nlohmann::json& data_;
};

}  // namespace quarrimo::server
