#pragma once
// The country table with its short list, and the text utilities of the social screens.
// Stateless apart from the fixed tables.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/ref.hpp"
#include "engine/display/font_metrics.hpp"
#include "engine/display/geometry.hpp"
#include "engine/display/group.hpp"

namespace quarrimo::util {

// The member `key` of a JSON record, or null when the record is not an object or lacks it.
const engine::Json& field(const engine::Json& record, const char* key);

// The name of a code ("US" -> "United States"); nothing for a code not in the table. Codes
// are upper case: callers upper-case stored codes first.
std::optional<std::string> getCountryDisplay(std::string_view code);
// The code of a name; nothing for an unknown name. "Congo" (CD and CG) gives "CG".
std::optional<std::string> getCountryCode(std::string_view name);
// The 50 codes offered first when choosing a country, in their fixed order.
const std::vector<std::string>& getShortlistCountries();
// The short list's names sorted by name (compared in lower case); the given code's name, if
// it has one, first and not repeated.
std::vector<std::string> getShortlistSortedByCountry(const std::optional<std::string>& code = std::nullopt);

// Without white space at the start and the end.
std::string trim(std::string_view text);
// Pieces between separators; an empty piece at the very start and an empty rest after the
// last separator are dropped ("a--b" -> a, "", b; "-a" -> a; "a-" -> a).
std::vector<std::string> split(std::string_view text, std::string_view separator);
// Breaks the text at white space so that no line is longer than width characters (a word is
// never split, the first word never moved). Each new line starts with indent, the first with
// firstIndent (default: indent).
std::string wrap(std::string_view text, int width = 72, std::string_view indent = "",
                 std::optional<std::string_view> firstIndent = std::nullopt);
// Every piece between occurrences of the separator, empty ones included; nothing for an empty
// separator.
std::optional<std::vector<std::string>> explode(std::string_view separator, std::string_view text);

// Percent-encodes every byte that is not an ASCII letter or digit ("%2F", upper-case hex), so
// that an encoded text can never change the path or query it is put into.
std::string percentEncode(std::string_view text);

// A group of single-line texts, the text wrapped to width characters paragraph by paragraph;
// line k is placed by its left centre at (0, size * 1.3 * k). The caller places the group.
engine::Ref<engine::Group> wrappedText(std::string_view text, int width, double size = 12,
                                       const std::string& font = "Helvetica",
                                       engine::Color color = engine::Color::white(), std::string_view indent = "",
                                       std::optional<std::string_view> firstIndent = std::nullopt,
                                       std::shared_ptr<const engine::FontMetrics> metrics = nullptr);

}  // namespace quarrimo::util
