/*
 * Turns a JSON user id into a 64-bit integer, or into no value when it is not a whole number.
 */
#include "src/app/session.hpp"

#include <charconv>

namespace quarrimo {

std::optional<int64_t> userIdOf(const engine::Json& id) {
  if (id.is_number_integer()) return id.get<int64_t>();
  if (id.is_number_float()) {
    const double d = id.get<double>();
    // 42.0 gives 42, while 42.5 changes in the round trip and is refused.
    if (d == static_cast<double>(static_cast<int64_t>(d))) return static_cast<int64_t>(d);
    return std::nullopt;
  }
  if (id.is_string()) {
    const std::string& s = id.get_ref<const std::string&>();
    int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be used up, so "42x" and " 42" are refused; digits too large for 64 bits
    // fail through ec.
    if (ec == std::errc() && p == s.data() + s.size() && !s.empty()) return v;
  }
  return std::nullopt;
}

std::optional<int64_t> Session::userId() const { return userIdOf(mid_); }

}  // namespace quarrimo
