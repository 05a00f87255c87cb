#pragma once
// Profile values as the social screens read, check and show them: stored birth dates, the
// password rule, and the gender, age and country texts. Pure functions; the current date is
// always passed in (calendar time, Clock::unixMs()).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/ref.hpp"

namespace quarrimo::social_overlay_util {

struct BirthDate {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..the month's length
  bool operator==(const BirthDate&) const = default;
};

struct CivilDate {
  int year = 1970;
  int month = 1;
  int day = 1;
};
// The UTC calendar date of a time in milliseconds since 1970-01-01.
CivilDate civilDateOf(int64_t unixMs);
int daysInMonth(int year, int month);

// "2001-3-1" (also "2001-03-01") -> 2001, 3, 1. Nothing for absent, "", "null" in any case,
// anything unreadable, and days the month does not have ("1999-2-30").
std::optional<BirthDate> parseBirthDateStr(const engine::Json& text);
std::optional<BirthDate> parseBirthDateStr(std::string_view text);
// The stored form; nothing unless 1 <= month <= 12, the day exists in that month and
// year >= 1900.
std::optional<std::string> makeBirthDateStr(const engine::Json& month, const engine::Json& day,
                                            const engine::Json& year);
// "March 2001": the month's full name and the year; the day is not shown.
std::string makeBirthDayDisplayStr(int month, int day, int year);

// An account-form check code: 3 when the password is shorter than 5 bytes, 4 when it is the
// user name (letter case aside), else 0.
int checkPasswordStrength(std::string_view password, std::string_view userName);

// "Male" for "m", "Female" for "f", "" for anything else.
std::string makeGenderText(const engine::Json& gender);
// "Age: 12", or nothing for an unreadable date or one in the future.
std::optional<std::string> makeAgeText(const engine::Json& birthdate, int64_t nowUnixMs);
// The country's name for its code (any letter case); "" for absent or unknown codes.
std::string makeCountryText(const engine::Json& code);

}  // namespace quarrimo::social_overlay_util
