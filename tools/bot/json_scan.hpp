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

template <class F>
bool forEachMember(std::string_view object, F&& f) {
  std::size_t at = skipBlanks(object, 0);
  if (at >= object.size() || object[at] != '{') return false;
  at = skipBlanks(object, at + 1);
  if (at < object.size() && object[at] == '}') return true;
  while (at < object.size() && object[at] == '"') {
    const std::size_t keyEnd = skipValue(object, at);
    if (keyEnd == std::string_view::npos) return false;
    const std::string_view name = object.substr(at + 1, keyEnd - at - 2);
    at = skipBlanks(object, keyEnd);
    if (at >= object.size() || object[at] != ':') return false;
    const std::size_t start = skipBlanks(object, at + 1);
    const std::size_t end = skipValue(object, start);
    if (end == std::string_view::npos) return false;
    f(name, object.substr(start, end - start));
    at = skipBlanks(object, end);
    if (at >= object.size()) return false;
    if (object[at] == '}') return true;
    if (object[at] != ',') return false;
    at = skipBlanks(object, at + 1);
  }
  return false;
}

template <class F>
bool forEachElement(std::string_view array, F&& f) {
  std::size_t at = skipBlanks(array, 0);
  if (at >= array.size() || array[at] != '[') return false;
  at = skipBlanks(array, at + 1);
  if (at < array.size() && array[at] == ']') return true;
  while (at < array.size()) {
    std::size_t end = skipValue(array, at);
    if (end == std::string_view::npos) return false;
    f(array.substr(at, end - at));
    at = skipBlanks(array, end);
    if (at >= array.size()) return false;
    if (array[at] == ']') return true;
    if (array[at] != ',') return false;
    at = skipBlanks(array, at + 1);
  }
  return false;
}

}  // namespace quarrimo::bot::scan
