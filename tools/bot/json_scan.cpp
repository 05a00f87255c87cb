/*
 * Finds its way through JSON text by position: skipValue() measures one value, member() picks one
 * out of an object, and plainString() and integer() turn its text into something usable. Strings
 * come back as views into the caller's text, which must outlive them.
 */
#include "tools/bot/json_scan.hpp"

#include <charconv>

namespace quarrimo::bot::scan {

namespace {
constexpr auto npos = std::string_view::npos;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Past the string whose opening quote is at `at`.
std::size_t skipString(std::string_view text, std::size_t at) {
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    // An escaped character is stepped over, so the quote in \" does not end the string.
    if (text[i] == '\\')
      ++i;
    else if (text[i] == '"')
      return i + 1;
  }
  return npos;
}
}  // namespace

std::size_t skipBlanks(std::string_view text, std::size_t at) {
  while (at < text.size() && blank(text[at])) ++at;
  return at;
}

std::size_t skipValue(std::string_view text, std::size_t at) {
  at = skipBlanks(text, at);
  if (at >= text.size()) return npos;
  const char first = text[at];
  if (first == '"') return skipString(text, at);
  if (first != '{' && first != '[') {
    // A number, true, false or null: up to the next delimiter.
    std::size_t end = at;
    while (end < text.size() && !blank(text[end]) && text[end] != ',' && text[end] != '}' && text[end] != ']' &&
           text[end] != ':')
      ++end;
    // A delimiter right where the value should start means there is none.
    return end == at ? npos : end;
  }
  int depth = 0;
  for (std::size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      i = skipString(text, i);
      if (i == npos) return npos;
      // The loop's own step makes up for this. Strings are jumped whole so that brackets in them
      // do not count: {"a}":1} ends at 8, not at 4.
      --i;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) return i + 1;
    }
  }
  return npos;
}

std::optional<std::string_view> member(std::string_view object, std::string_view key) {
  std::optional<std::string_view> found;
  const bool whole = forEachMember(object, [&](std::string_view name, std::string_view value) {
    if (!found && name == key) found = value;
  });
  // The first of duplicate keys wins, but the object is walked to its end, and a fault after the
  // match still gives nothing.
  return whole ? found : std::nullopt;
}

std::optional<std::string_view> plainString(std::optional<std::string_view> value) {
  // The size check keeps a lone quote from counting as both the opening and the closing one.
  if (!value || value->size() < 2 || value->front() != '"' || value->back() != '"') return std::nullopt;
  std::string_view inside = value->substr(1, value->size() - 2);
  if (inside.find('\\') != npos) return std::nullopt;
  return inside;
}

std::optional<std::int64_t> integer(std::optional<std::string_view> value) {
  // Eighteen characters at most: what the server writes fits, and nothing nearer overflow.
  if (!value || value->empty() || value->size() > 18) return std::nullopt;
  std::int64_t n = 0;
  const char* end = value->data() + value->size();
  auto [stop, ec] = std::from_chars(value->data(), end, n);
  // The whole text must be digits, after an optional minus: 1.5 stops at the point and is refused.
  if (ec != std::errc() || stop != end) return std::nullopt;
  return n;
}

}  // namespace quarrimo::bot::scan
