/*
 * Builds a checked Config from JSON. load() parses the file and passes the value to fromJson(),
 * which starts from the struct's defaults and overwrites a field when its key is present and
 * acceptable. The first bad key ends the work with nothing returned and the reason in `error`.
 * setTrustedProxies() instead changes a Config that already exists.
 */
#include "server/config.hpp"

#include <fstream>
#include <sstream>

namespace quarrimo::server {

namespace {

// True means "nothing wrong", not "found": an absent key leaves `out` at its default. That default
// may lie outside the range, so max_connections starts at 0 although a written 0 is refused.
template <typename T>
bool readNumber(const nlohmann::json& j, const char* key, T& out, long long lo, long long hi, std::string& error) {
  auto it = j.find(key);
  if (it == j.end()) return true;
  // The type is tested first because get() throws on a text. 20000.0 is refused as a float, and an
  // unsigned value too big for long long turns negative and fails `lo`, which no caller sets below
  // 0.
  if (!it->is_number_integer() || it->get<long long>() < lo || it->get<long long>() > hi) {
    error =
        std::string("\"") + key + "\" must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
    return false;
  }
  out = static_cast<T>(it->get<long long>());
  return true;
}

// Unlike in readNumber(), null counts as absent and keeps the default.
bool readText(const nlohmann::json& j, const char* key, std::string& out, std::string& error) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return true;
  if (!it->is_string()) {
    error = std::string("\"") + key + "\" must be a text";
    return false;
  }
  out = it->get<std::string>();
  return true;
}

}  // namespace

std::optional<Config> Config::fromJson(const nlohmann::json& j, std::string& error) {
  if (!j.is_object()) {
    error = "the configuration must be a JSON object";
    return std::nullopt;
  }
  Config c;
  c.raw = j;
  if (!readText(j, "secret_key", c.secretKey, error)) return std::nullopt;
  if (!readText(j, "game_name", c.gameName, error)) return std::nullopt;
  if (!readText(j, "host", c.host, error)) return std::nullopt;
  if (c.gameName.empty()) {
    error = "\"game_name\" must not be empty";
    return std::nullopt;
  }
  // The || chain stops at the first failure, so `error` names the earliest bad key in this order.
  if (!readNumber(j, "poll_timeout_ms", c.pollTimeoutMs, 10, 300000, error) ||
      !readNumber(j, "heartbeat_expiry_ms", c.heartbeatExpiryMs, 10, 3600000, error) ||
      !readNumber(j, "room_sweep_ms", c.roomSweepMs, 5, 60000, error) ||
      !readNumber(j, "seat_hold_ms", c.seatHoldMs, 100, 600000, error) ||
      !readNumber(j, "channel_log_size", c.channelLogSize, 1, 100000, error) ||
      !readNumber(j, "max_message_bytes", c.maxMessageBytes, 64, 1 << 20, error) ||
      !readNumber(j, "max_body_bytes", c.maxBodyBytes, 256, 16 << 20, error) ||
      !readNumber(j, "max_connections", c.maxConnections, 1, 10000000, error) ||
      !readNumber(j, "max_connections_per_address", c.maxConnectionsPerAddress, 1, 10000000, error) ||
      !readNumber(j, "max_parked_polls", c.maxParkedPolls, 1, 10000000, error) ||
      !readNumber(j, "idle_timeout_ms", c.idleTimeoutMs, 100, 3600000, error) ||
      !readNumber(j, "shutdown_grace_ms", c.shutdownGraceMs, 0, 60000, error) ||
      !readNumber(j, "store_connections", c.storeConnections, 1, 64, error))
    return std::nullopt;
  if (auto it = j.find("trusted_proxies"); it != j.end() && !it->is_null()) {
    std::vector<std::string> list;
    bool texts = it->is_array();
    for (const auto& a : texts ? *it : nlohmann::json::array()) {
      if (!a.is_string()) texts = false;
      if (texts) list.push_back(a.get<std::string>());
    }
    if (!texts) {
      error = "\"trusted_proxies\" must be a list of IP addresses";
      return std::nullopt;
    }
    auto proxies = TrustedProxies::parse(list, error);
    if (!proxies) {
      error = "\"trusted_proxies\": " + error;
      return std::nullopt;
    }
    c.trustedProxies = std::move(*proxies);
  }
  if (auto it = j.find("log_requests"); it != j.end()) {
    if (!it->is_boolean()) {
      error = "\"log_requests\" must be true or false";
      return std::nullopt;
    }
    c.logRequests = it->get<bool>();
  }
  return c;
}

// Empty pieces are dropped but spaces stay: "A,,B" gives A and B. On failure the previous proxies
// remain in place.
bool Config::setTrustedProxies(const std::string& list, std::string& error) {
  std::vector<std::string> addresses;
  std::size_t from = 0;
  // <= lets `from` equal the size after a trailing comma, where substr() still yields an empty
  // text.
  while (from <= list.size()) {
    auto comma = list.find(',', from);
    std::string one = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    if (!one.empty()) addresses.push_back(one);
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  auto proxies = TrustedProxies::parse(addresses, error);
  if (!proxies) return false;
  trustedProxies = std::move(*proxies);
  return true;
}

std::optional<Config> Config::load(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions off, bad JSON comes back as a discarded value; an empty file ends up here too.
  auto j = nlohmann::json::parse(text.str(), nullptr, false);
  if (j.is_discarded()) {
    error = path + " is not valid JSON";
    return std::nullopt;
  }
  auto c = fromJson(j, error);
  if (!c) error = path + ": " + error;
  return c;
}

}  // namespace quarrimo::server
