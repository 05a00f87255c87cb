/*
 * Turns loosely typed profile values into checked dates and display texts. Numbers from JSON or
 * from split date strings go through wholeNumber, and both the reader and the writer of stored
 * dates then test the day against daysInMonth. The age text chains the date reader with
 * civilDateOf. Input that fails a check yields an empty optional or an empty text, not an
 * exception, so callers must test the result.
 */
#include "src/socialui/overlayValues.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>

#include "src/app/util.hpp"
#include "src/socialui/socialuiConstants.hpp"

namespace quarrimo::social_overlay_util {

namespace {

// Trims spaces and one leading plus, which from_chars does not accept, and then requires every
// remaining character to be used. " 07 " gives 7; "", "12a" and numbers too large for long long
// give nothing.
std::optional<long long> wholeNumber(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  long long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// A float passes only when it has no fractional part: 3.0 gives 3 and 3.5 gives nothing. Strings
// follow the text rules above, and booleans, null and containers give nothing.
std::optional<long long> wholeNumber(const engine::Json& v) {
  if (v.is_number_integer()) return v.get<long long>();
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (d != static_cast<double>(static_cast<long long>(d))) return std::nullopt;
    return static_cast<long long>(d);
  }
  if (v.is_string()) return wholeNumber(std::string_view(v.get_ref<const std::string&>()));
  return std::nullopt;
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

CivilDate civilDateOf(int64_t unixMs) {
  using namespace std::chrono;
  // floor rounds towards the past, so times before 1970 land on the right day: -1 ms is
  // 1969-12-31, where plain truncation would give 1970-01-01.
  const auto days = floor<std::chrono::days>(sys_time<milliseconds>(milliseconds(unixMs)));
  const year_month_day ymd(days);
  return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

int daysInMonth(int year, int month) {
  using namespace std::chrono;
  // A length of 0 for an impossible month makes every day from 1 up fail a caller's comparison.
  if (month < 1 || month > 12) return 0;
  return static_cast<int>(static_cast<unsigned>(
      year_month_day_last(std::chrono::year(year), month_day_last(std::chrono::month(month))).day()));
}

std::optional<BirthDate> parseBirthDateStr(std::string_view text) {
  if (text.empty() || lower(text) == "null") return std::nullopt;
  const auto parts = util::explode("-", text);
  // Only the first three parts are read; further ones are ignored.
  if (!parts || parts->size() < 3) return std::nullopt;
  const auto y = wholeNumber(std::string_view((*parts)[0]));
  const auto m = wholeNumber(std::string_view((*parts)[1]));
  const auto d = wholeNumber(std::string_view((*parts)[2]));
  // The ranges are tested while the values are still long long, so the narrowing to int below
  // cannot change them. Years from 0 are readable here, although makeBirthDateStr writes none
  // before 1900.
  if (!y || !m || !d || *y < 0 || *y > 99999 || *m < 1 || *m > 12 || *d < 1) return std::nullopt;
  BirthDate b{static_cast<int>(*y), static_cast<int>(*m), static_cast<int>(*d)};
  if (b.day > daysInMonth(b.year, b.month)) return std::nullopt;
  return b;
}

std::optional<BirthDate> parseBirthDateStr(const engine::Json& text) {
  if (!text.is_string()) return std::nullopt;
  return parseBirthDateStr(std::string_view(text.get_ref<const std::string&>()));
}

std::optional<std::string> makeBirthDateStr(const engine::Json& month, const engine::Json& day,
                                            const engine::Json& year) {
  const auto m = wholeNumber(month);
  const auto d = wholeNumber(day);
  const auto y = wholeNumber(year);
  if (!m || !d || !y || *m < 1 || *m > 12 || *y < 1900 || *y > 99999 || *d < 1) return std::nullopt;
  if (*d > daysInMonth(static_cast<int>(*y), static_cast<int>(*m))) return std::nullopt;
  std::string yearText = std::to_string(*y);
  // Written without leading zeros, whatever form came in: month "03", day 1.0 and year "2001" give
  // "2001-3-1".
  return yearText + "-" + std::to_string(*m) + "-" + std::to_string(*d);
}

std::string makeBirthDayDisplayStr(int month, int /*day*/, int year) {
  // A month outside 1..12 would index past the name table, so just the year is shown.
  if (month < 1 || month > 12) return std::to_string(year);
  return std::string(socialui::monthNames()[static_cast<size_t>(month - 1)]) + " " + std::to_string(year);
}

int checkPasswordStrength(std::string_view password, std::string_view userName) {
  // Length is tested first, so a short password that equals the user name reports the short code.
  if (password.size() < 5) return socialui::kCheckPasswordShort;
  if (!userName.empty() && lower(password) == lower(userName)) return socialui::kCheckPasswordIsName;
  return socialui::kCheckOk;
}

std::string makeGenderText(const engine::Json& gender) {
  if (gender == "m") return "Male";
  if (gender == "f") return "Female";
  return "";
}

std::optional<std::string> makeAgeText(const engine::Json& birthdate, int64_t nowUnixMs) {
  const auto b = parseBirthDateStr(birthdate);
  if (!b) return std::nullopt;
  const CivilDate now = civilDateOf(nowUnixMs);
  int age = now.year - b->year;
  // One year is taken off until the birthday has come round. Someone born 2001-3-15 is 11 on
  // 2013-3-14 and 12 the day after; a birthday on 29 February counts from 1 March in common years.
  if (now.month < b->month || (now.month == b->month && now.day < b->day)) --age;
  if (age < 0) return std::nullopt;
  return "Age: " + std::to_string(age);
}

std::string makeCountryText(const engine::Json& code) {
  if (!code.is_string()) return "";
  std::string upper = code.get<std::string>();
  // The lookup gets an upper-case code. The unsigned char parameter matters because toupper is
  // undefined for negative char values.
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  return util::getCountryDisplay(upper).value_or("");
}

}  // namespace quarrimo::social_overlay_util
