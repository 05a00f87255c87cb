#pragma once
#include <array>
#include <string_view>

namespace quarrimo {

struct Country {
  std::string_view code;  // two upper-case letters
  std::string_view name;  // English, UTF-8
};

const std::array<Country, 249>& countryTable();

}  // namespace quarrimo
