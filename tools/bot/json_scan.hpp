#pragma once
// Picking a few fields out of JSON text without building a document: a bot reads every message
// of its room, and most are tile updates of which it needs six numbers. Anything this does not
// understand (an escape in a string, a value not where it looks) it reports as absent, and the
// caller parses the text in full instead.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quarrimo::bot::scan {

// Where the JSON value that starts at `at` (after any blanks) ends, or npos when the text is
// not a value there. Nesting is followed with a counter, not recursion.
std::size_t skipValue(std::string_view text, std::size_t at);

// Calls f(name, value text) for each member of the object `object` in turn; false when it is
// not an object (members before the fault have been seen). A name with an escape is given raw.
template <class F>
bool forEachMember(std::string_view object, F&& f);

// The text of member `key` of the object `object`, or nothing.
std::optional<std::string_view> member(std::string_view object, std::string_view key);

// The text of each element of the array `array`, in turn; false when it is not an array.
template <class F>
bool forEachElement(std::string_view array, F&& f);

// A string without escapes, without its quotes.
std::optional<std::string_view> plainString(std::optional<std::string_view> value);
std::optional<std::int64_t> integer(std::optional<std::string_view> value);

std::size_t skipBlanks(std::string_view text, std::size_t at);

// Walks the entries of a list between `open` and `close`, separated by commas: `entry(at)`
// reads the one that starts at `at` and says where it ends (npos when it cannot).
template <class Entry>
bool forEachEntry(std::string_view text, char open, char close, Entry&& entry) {
  std::size_t at = skipBlanks(text, 0);
  if (at >= text.size() || text[at] != open) return false;
  at = skipBlanks(text, at + 1);
  if (at < text.size() && text[at] == close) return true;
  while (at < text.size()) {
    const std::size_t end = entry(at);
    if (end == std::string_view::npos) return false;
    at = skipBlanks(text, end);
    if (at >= text.size()) return false;
    if (text[at] == close) return true;
    if (text[at] != ',') return false;
    at = skipBlanks(text, at + 1);
  }
  return false;
}

template <class F>
bool forEachMember(std::string_view object, F&& f) {
  return forEachEntry(object, '{', '}', [&](std::size_t at) -> std::size_t {
    if (object[at] != '"') return std::string_view::npos;
    const std::size_t keyEnd = skipValue(object, at);
    if (keyEnd == std::string_view::npos) return keyEnd;
    const std::string_view name = object.substr(at + 1, keyEnd - at - 2);
    at = skipBlanks(object, keyEnd);
    if (at >= object.size() || object[at] != ':') return std::string_view::npos;
    const std::size_t start = skipBlanks(object, at + 1);
    const std::size_t end = skipValue(object, start);
    if (end != std::string_view::npos) f(name, object.substr(start, end - start));
    return end;
  });
}

template <class F>
bool forEachElement(std::string_view array, F&& f) {
  return forEachEntry(array, '[', ']', [&](std::size_t at) {
    const std::size_t end = skipValue(array, at);
    if (end != std::string_view::npos) f(array.substr(at, end - at));
    return end;
  });
}

}  // namespace quarrimo::bot::scan
