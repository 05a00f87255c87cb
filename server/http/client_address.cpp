/*
 * Turns peer addresses into the keys that limits count by, and finds the client behind trusted
 * proxies. Addresses are reduced to one form, IPv4-mapped IPv6 becoming plain IPv4, both when the
 * proxy list is parsed and when it is searched, so plain equality is enough to match them.
 */
#include "server/http/client_address.hpp"

#include <algorithm>

namespace quarrimo::server {

namespace asio = boost::asio;

namespace {

asio::ip::address unmapped(const asio::ip::address& a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
  return a;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<asio::ip::address> readAddress(std::string_view text) {
  boost::system::error_code ec;
  auto a = asio::ip::make_address(std::string(text), ec);
  if (ec) return std::nullopt;
  return unmapped(a);
}

}  // namespace

std::string callerKey(const asio::ip::address& address) {
  if (address.is_v6() && !address.to_v6().is_v4_mapped()) {
    auto bytes = address.to_v6().to_bytes();
    static const char* digits = "0123456789abcdef";
    std::string key;
    for (int i = 0; i < 8; ++i) {
      key += digits[bytes[i] >> 4];
      key += digits[bytes[i] & 15];
      if (i % 2 == 1) key += ':';
    }
    // The loop leaves a colon at the end, so this one completes the double colon: 2001:db8:1:2::5
    // gives 2001:0db8:0001:0002::/64.
    return key + ":/64";
  }
  return unmapped(address).to_string();
}

std::optional<TrustedProxies> TrustedProxies::parse(const std::vector<std::string>& addresses, std::string& error) {
  TrustedProxies out;
  for (const auto& text : addresses) {
    auto a = readAddress(trimmed(text));
    if (!a) {
      error = "\"" + text + "\" is not an IP address";
      // One bad entry drops the whole list, so the caller never gets a partial one.
      return std::nullopt;
    }
    out.proxies_.push_back(*a);
  }
  return out;
}

bool TrustedProxies::contains(const asio::ip::address& address) const {
  return std::find(proxies_.begin(), proxies_.end(), unmapped(address)) != proxies_.end();
}

std::optional<asio::ip::address> TrustedProxies::forwardedClient(const std::vector<std::string_view>& fields) const {
  for (auto field = fields.rbegin(); field != fields.rend(); ++field) {
    std::string_view rest = *field;
    while (true) {
      auto comma = rest.rfind(',');
      std::string_view entry = trimmed(comma == std::string_view::npos ? rest : rest.substr(comma + 1));
      // Blank entries, as in "a,,b" or an empty field, are stepped over and do not end the search.
      if (!entry.empty()) {
        auto a = readAddress(entry);
        if (!a) return std::nullopt;
        if (!contains(*a)) return a;
      }
      if (comma == std::string_view::npos) break;
      rest = rest.substr(0, comma);
    }
  }
  return std::nullopt;
}

}  // namespace quarrimo::server
