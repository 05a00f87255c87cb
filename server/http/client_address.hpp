#pragma once
// Whom a request counts against: the peer's address, or, from a proxy the deployment trusts,
// the client that proxy forwarded for (its X-Forwarded-For). A header from anyone else is never
// believed: a client could otherwise name a new address on every try and slip past its limits.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/address.hpp>

namespace quarrimo::server {

// The key of the limits counted by caller: an IPv4 address (an IPv4-mapped IPv6 one as IPv4),
// or for IPv6 its /64 (one household or one machine has a whole /64 to pick from).
std::string callerKey(const boost::asio::ip::address& address);

class TrustedProxies {
 public:
  TrustedProxies() = default;
  // From addresses as text ("127.0.0.1", "::1"); nothing, and why, when one is not an address.
  static std::optional<TrustedProxies> parse(const std::vector<std::string>& addresses, std::string& error);

  bool empty() const { return proxies_.empty(); }
  bool contains(const boost::asio::ip::address& address) const;

  // The client behind a trusted proxy, from the X-Forwarded-For fields in the order they came
  // (each a comma-separated list, the nearest hop last): the right-most address that is not
  // itself a trusted proxy. Nothing when there is none, or it cannot be read (then nothing
  // further left is believed either: a client writes what it likes there).
  std::optional<boost::asio::ip::address> forwardedClient(const std::vector<std::string_view>& fields) const;

 private:
  std::vector<boost::asio::ip::address> proxies_;
};

}  // namespace quarrimo::server
