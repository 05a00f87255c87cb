/*
 * Checks the country table with its look-ups in both directions, and the text helpers trim, split,
 * explode and wrap. Most of the helpers run through tables of input and expected output, and the
 * failure message prints the input so that a broken row can be found. The look-ups and explode
 * return an optional, which is empty when there is no answer. The short-list tests compare lists
 * built for different home countries with the plain sorted one.
 */
#include <gtest/gtest.h>

#include <set>

#include "src/app/countries.hpp"
#include "src/app/util.hpp"

namespace quarrimo::util {
namespace {

TEST(Countries, TableHoldsEveryCodeOnce) {
  const auto& table = countryTable();
  std::set<std::string_view> codes;
  for (size_t i = 0; i < table.size(); ++i) {
    const auto& row = table[i];
    EXPECT_EQ(row.code.size(), 2u);
    // The cast is needed because std::isupper is undefined for a negative char.
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(row.code[0])) &&
                std::isupper(static_cast<unsigned char>(row.code[1])))
        << row.code;
    EXPECT_FALSE(row.name.empty()) << row.code;
    if (i > 0) {
      // Strictly less, so a repeated code fails here too.
      EXPECT_LT(table[i - 1].code, row.code);  // sorted, so look-ups can search
    }
    codes.insert(row.code);
  }
  EXPECT_EQ(codes.size(), 249u);
}

TEST(Countries, NamesInCommonFormWithAccents) {
  struct Case {
    const char* code;
    const char* name;
  };
  // Names are UTF-8 bytes. In the CW row the letter a is written \x61, because a hex escape takes
  // in every hex digit that follows and a plain a would be read as part of \xA7.
  const Case cases[] = {
      {"US", "United States"},
      {"GB", "United Kingdom"},
      {"CD", "Congo"},
      {"CG", "Congo"},
      {"KR", "South Korea"},
      {"KP", "North Korea"},
      {"VI", "U.S. Virgin Islands"},
      {"VG", "British Virgin Islands"},
      {"TC", "Turks and Caicos"},
      {"PS", "Palestinian Territory"},
      {"RU", "Russia"},
      {"CZ", "Czech Republic"},
      {"MK", "Macedonia"},
      {"SZ", "Swaziland"},
      {"CV", "Cape Verde"},
      {"AX", "\xC3\x85land Islands"},
      {"BL", "Saint Barth\xC3\xA9lemy"},
      {"CI", "C\xC3\xB4te d'Ivoire"},
      {"CW", "Cura\xC3\xA7\x61o"},
      {"RE", "R\xC3\xA9union"},
      {"DE", "Germany"},
  };
  for (const auto& c : cases) EXPECT_EQ(getCountryDisplay(c.code), std::optional<std::string>(c.name)) << c.code;
  // Codes match exactly, capitals included.
  EXPECT_FALSE(getCountryDisplay("us"));
  EXPECT_FALSE(getCountryDisplay("XX"));
  EXPECT_FALSE(getCountryDisplay(""));
}

TEST(Countries, ReverseLookUp) {
  EXPECT_EQ(getCountryCode("United States"), "US");
  EXPECT_EQ(getCountryCode("Czech Republic"), "CZ");
  // Two codes share this name, so either answer is accepted, and the loop below leaves the name
  // out.
  auto congo = getCountryCode("Congo");
  ASSERT_TRUE(congo);
  EXPECT_TRUE(*congo == "CD" || *congo == "CG");
  EXPECT_FALSE(getCountryCode("united states"));
  EXPECT_FALSE(getCountryCode("Atlantis"));
  // Every other name finds its own code.
  for (const auto& row : countryTable())
    if (row.name != "Congo") {
      EXPECT_EQ(getCountryCode(row.name), std::string(row.code)) << row.name;
    }
}

TEST(Countries, ShortList) {
  const auto& codes = getShortlistCountries();
  ASSERT_EQ(codes.size(), 50u);
  EXPECT_EQ(codes.front(), "US");
  EXPECT_EQ(codes.back(), "EG");
  for (const auto& c : codes) EXPECT_TRUE(getCountryDisplay(c)) << c;

  auto sorted = getShortlistSortedByCountry();
  ASSERT_EQ(sorted.size(), 50u);
  EXPECT_EQ(sorted[0], "Argentina");
  EXPECT_EQ(sorted[1], "Australia");
  for (size_t i = 1; i < sorted.size(); ++i) EXPECT_LT(sorted[i - 1], sorted[i]);

  // The given country moves to the front instead of being repeated: the size stays 50 and France
  // no longer stands at its alphabetical place.
  auto france = getShortlistSortedByCountry("FR");
  ASSERT_EQ(france.size(), 50u);
  EXPECT_EQ(france[0], "France");
  EXPECT_EQ(france[1], "Argentina");
  EXPECT_EQ(france[2], "Australia");
  EXPECT_EQ(std::count(france.begin(), france.end(), "France"), 1);

  auto kenya = getShortlistSortedByCountry("KE");  // outside the short list
  // Kenya is added to the 50 rather than moved, which makes 51.
  ASSERT_EQ(kenya.size(), 51u);
  EXPECT_EQ(kenya[0], "Kenya");
  EXPECT_EQ(kenya[1], "Argentina");

  EXPECT_EQ(getShortlistSortedByCountry("XX"), sorted);  // a code without a name adds nothing
}

TEST(Util, Trim) {
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(trim(" \t a b \r\n"), "a b");
  EXPECT_EQ(trim("x"), "x");
}

// One empty piece at the very start and one at the very end are dropped, while those between are
// kept: "--a" gives "" and "a", "a-" gives just "a", and "a--b" keeps its middle piece.
TEST(Util, Split) {
  using V = std::vector<std::string>;
  struct Case {
    const char* text;
    const char* sep;
    V pieces;
  };
  const Case cases[] = {
      {"a--b", "-", {"a", "", "b"}},
      {"-a", "-", {"a"}},
      {"a-", "-", {"a"}},
      {"a", "-", {"a"}},
      {"", "-", {}},
      {"-", "-", {}},
      {"--a", "-", {"", "a"}},
      {"12:30:05", ":", {"12", "30", "05"}},
      {"a, b", ",", {"a", " b"}},
      {"one two", " ", {"one", "two"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.text, c.sep), c.pieces) << c.text << " / " << c.sep;
}

// Takes the separator first, the other way round from split, and keeps the empty pieces at both
// ends: "-a-" gives three pieces. An empty text still gives one empty piece, but an empty
// separator gives no value at all.
TEST(Util, Explode) {
  using V = std::vector<std::string>;
  EXPECT_EQ(explode("\n", "a\n\nb"), V({"a", "", "b"}));
  EXPECT_EQ(explode("-", "-a-"), V({"", "a", ""}));
  EXPECT_EQ(explode("-", ""), V({""}));
  EXPECT_EQ(explode("ab", "xabyab"), V({"x", "y", ""}));
  EXPECT_FALSE(explode("", "abc"));
}

// The width includes the indent: at width 9 with two blanks, "  aaa bbb" fills the line exactly
// and ccc moves down. A break replaces the whole run of blanks, and a word longer than the width
// stays in one piece.
TEST(Util, Wrap) {
  struct Case {
    const char* text;
    int width;
    const char* indent;
    const char* first;  // null: the indent
    const char* wrapped;
  };
  const Case cases[] = {
      {"aaa bbb ccc", 7, "", nullptr, "aaa bbb\nccc"},
      {"aaa bbb ccc", 11, "", nullptr, "aaa bbb ccc"},
      {"aaa bbb ccc", 3, "", nullptr, "aaa\nbbb\nccc"},
      {"averyveryverylongword b", 5, "", nullptr, "averyveryverylongword\nb"},
      {"aa  bb", 10, "", nullptr, "aa  bb"},  // white space kept where no break is made
      {"aa   bb", 4, "", nullptr, "aa\nbb"},
      {"aaa bbb ccc", 9, "  ", nullptr, "  aaa bbb\n  ccc"},
      {"aaa bbb ccc", 9, "  ", "", "aaa bbb\n  ccc"},
      {"", 5, "", "> ", "> "},
      {"abc ", 5, "", nullptr, "abc "},
      // Characters, not bytes: four accented letters fit a width of 9 with a blank and four more.
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 abcd", 9, "", nullptr, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 abcd"},
  };
  for (const auto& c : cases) {
    // Left unset for null, so that wrap uses the indent for the first line as well; an empty
    // string instead means a first line without indent.
    std::optional<std::string_view> first;
    if (c.first) first = c.first;
    EXPECT_EQ(wrap(c.text, c.width, c.indent, first), c.wrapped) << c.text << " @" << c.width;
  }
  // Default width 72.
  std::string longText;
  // Twenty times five characters make 100, more than the default width, so at least one break must
  // appear.
  for (int i = 0; i < 20; ++i) longText += "word ";
  std::string wrapped = wrap(longText);
  // The optional can be dereferenced directly because the separator is not empty.
  const auto lines = *explode("\n", wrapped);
  for (const auto& line : lines) EXPECT_LE(line.size(), 72u);
  EXPECT_NE(wrapped.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace quarrimo::util
