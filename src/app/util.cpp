/*
 * Looks up countries by code or name and cuts, wraps and encodes text. Both look-ups rest on
 * countryTable(): codes are found by binary search, names through a reversed map built on first
 * use. The short list holds codes only and takes its names from the code look-up, so a renamed row
 * shows there too. The text functions keep no state and return strings of their own, so the
 * caller's text may go away afterwards.
 */
#include "src/app/util.hpp"

#include <algorithm>
#include <cctype>
#include <map>

#include "src/app/countries.hpp"

namespace quarrimo::util {

// Returns a reference into the record, or to one shared null, so the record must outlive the use
// of the result.
const engine::Json& field(const engine::Json& record, const char* key) {
  static const engine::Json none;
  if (!record.is_object()) return none;
  auto it = record.find(key);
  return it != record.end() ? *it : none;
}

namespace {

// The white space of the scripting patterns the texts come from: space, \t, \n, \v, \f, \r.
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string lower(std::string_view s) {
  std::string out(s);
  // tolower is undefined for negative values, which a plain char above 127 can be, hence the cast.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Characters, not bytes, so that a name with accents wraps like one without.
size_t charCount(std::string_view s) {
  size_t n = 0;
  // In UTF-8 each byte after a character's first has the form 10xxxxxx and is skipped: "é" is two
  // bytes and counts as one.
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

const std::map<std::string, std::string, std::less<>>& reverseTable() {
  static const auto table = [] {
    std::map<std::string, std::string, std::less<>> m;
    // Later rows win, so the shared name "Congo" maps to CG, the country the standard calls so.
    for (const auto& row : countryTable()) m[std::string(row.name)] = std::string(row.code);
    return m;
  }();
  return table;
}

}  // namespace

std::optional<std::string> getCountryDisplay(std::string_view code) {
  const auto& table = countryTable();
  // The search needs the table sorted by code; a row out of order could be missed.
  auto it = std::lower_bound(table.begin(), table.end(), code,
                             [](const Country& row, std::string_view c) { return row.code < c; });
  // lower_bound gives the first row not below the code, which for an unknown code is some other
  // country, so equality is checked too.
  if (it == table.end() || it->code != code) return std::nullopt;
  return std::string(it->name);
}

std::optional<std::string> getCountryCode(std::string_view name) {
  const auto& table = reverseTable();
  auto it = table.find(name);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

const std::vector<std::string>& getShortlistCountries() {
  static const std::vector<std::string> codes = {
      "US", "JP", "CN", "DE", "FR", "GB", "IT", "RU", "ES", "BR", "CA", "IN", "MX", "AU", "KR", "NL", "TR",
      "PL", "ID", "BE", "CH", "SE", "SA", "NO", "AT", "TW", "GR", "IR", "DK", "AR", "VE", "ZA", "FI", "IE",
      "TH", "AE", "PT", "CO", "MY", "CZ", "HK", "NG", "IL", "RO", "SG", "UA", "CL", "PH", "PK", "EG"};
  return codes;
}

// A code outside the short list still has its name put in front, making the list one longer; an
// unknown code adds nothing.
std::vector<std::string> getShortlistSortedByCountry(const std::optional<std::string>& code) {
  std::vector<std::string> names;
  for (const auto& c : getShortlistCountries()) {
    if (code && c == *code) continue;
    if (auto name = getCountryDisplay(c)) names.push_back(*name);
  }
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return lower(a) < lower(b); });
  if (code) {
    if (auto name = getCountryDisplay(*code)) names.insert(names.begin(), *name);
  }
  return names;
}

std::string trim(std::string_view text) {
  size_t start = 0, end = text.size();
  while (start < end && isSpace(text[start])) ++start;
  while (end > start && isSpace(text[end - 1])) --end;
  return std::string(text.substr(start, end - start));
}

std::vector<std::string> split(std::string_view text, std::string_view separator) {
  std::vector<std::string> pieces;
  if (separator.empty()) {
    // There is nothing to cut at, so the whole text is the one piece.
    if (!text.empty()) pieces.emplace_back(text);
    return pieces;
  }
  size_t start = 0;
  for (size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator, start)) {
    // Only a separator at position 0 loses its empty piece: "--a" cut at "-" gives "" and "a".
    if (!(at == 0 && start == 0)) pieces.emplace_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  if (start < text.size()) pieces.emplace_back(text.substr(start));
  return pieces;
}

// Works on character positions in the original text. A newline in it counts as ordinary white
// space and does not restart the line length, so paragraphs must be separated beforehand.
std::string wrap(std::string_view text, int width, std::string_view indent,
                 std::optional<std::string_view> firstIndent) {
  const std::string_view first = firstIndent.value_or(indent);
  std::string out(first);
  // Where the current line began, in characters of the text; negative by the indent that
  // opened it, so the indent counts towards the line's length.
  long long lineStart = -static_cast<long long>(charCount(first));
  size_t i = 0;
  // The first word (and any text before the first white space) is never moved.
  while (i < text.size() && !isSpace(text[i])) ++i;
  out.append(text.substr(0, i));
  while (i < text.size()) {
    size_t spaceStart = i;
    while (i < text.size() && isSpace(text[i])) ++i;
    size_t wordStart = i;
    while (i < text.size() && !isSpace(text[i])) ++i;
    std::string_view space = text.substr(spaceStart, wordStart - spaceStart);
    std::string_view word = text.substr(wordStart, i - wordStart);
    if (word.empty()) {  // trailing white space stays as it is
      out.append(space);
      break;
    }
    const long long wordStartChars = static_cast<long long>(charCount(text.substr(0, wordStart)));
    const long long wordEndChars = wordStartChars + static_cast<long long>(charCount(word));
    // With width 5 and no indent, "aa bb cc" keeps "bb" (end 5 - 0) but breaks before "cc" (end 8
    // - 0), whose line then begins at 6. The white space at a break is dropped, and a word longer
    // than the width overruns its line.
    if (wordEndChars - lineStart > width) {
      out.push_back('\n');
      out.append(indent);
      lineStart = wordStartChars - static_cast<long long>(charCount(indent));
    } else {
      out.append(space);
    }
    out.append(word);
  }
  return out;
}

std::optional<std::vector<std::string>> explode(std::string_view separator, std::string_view text) {
  if (separator.empty()) return std::nullopt;
  std::vector<std::string> pieces;
  size_t start = 0;
  for (size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator, start)) {
    pieces.emplace_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  // Added even when empty, so n separators give n + 1 pieces and the result holds at least one.
  pieces.emplace_back(text.substr(start));
  return pieces;
}

std::string percentEncode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The byte is unsigned, so both halves index 0 to 15: "/" is 0x2F and gives "2", then "F".
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace quarrimo::util
