#pragma once
// The server's configuration file: one JSON record. Nothing secret is compiled in.

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "server/http/client_address.hpp"

namespace quarrimo::server {

struct Config {
  std::string secretKey;                     // "secret_key": signs publishes and install events; empty = none
  std::string gameName = "moxel";            // "game_name": the game segment of every pubsub path
  std::string host = "127.0.0.1";            // "host": the address to listen on
  int pollTimeoutMs = 20000;                 // "poll_timeout_ms": how long a long poll is held
  int heartbeatExpiryMs = 15000;             // "heartbeat_expiry_ms": a player is dropped this long after
                                             // the last sign of life
  int roomSweepMs = 1000;                    // "room_sweep_ms": how often heartbeats are checked
  int seatHoldMs = 30000;                    // "seat_hold_ms": how long auto_join keeps a seat for its caller
  std::size_t channelLogSize = 16;           // "channel_log_size": messages kept per channel
  std::size_t maxMessageBytes = 4096;        // "max_message_bytes": one published message
  std::size_t maxBodyBytes = 65536;          // "max_body_bytes": one request body
  std::size_t maxConnections = 0;            // "max_connections"; 0: what the descriptor limit allows
  std::size_t maxConnectionsPerAddress = 0;  // "max_connections_per_address"; 0: derived
  std::size_t maxParkedPolls = 100000;       // "max_parked_polls": long polls held at once
  int idleTimeoutMs = 60000;                 // "idle_timeout_ms": a keep-alive connection with no request
  bool logRequests = true;                   // "log_requests": one line per request on stderr
  int shutdownGraceMs = 500;                 // "shutdown_grace_ms": requests still served after SIGTERM
  int storeConnections = 4;                  // "store_connections": the routes' own PostgreSQL connections
  TrustedProxies trustedProxies;             // "trusted_proxies": peers whose X-Forwarded-For is believed
  nlohmann::json raw;                        // the whole file, for the modules' own keys

  // Reads and checks the file; on failure returns nothing and says why in `error`.
  static std::optional<Config> load(const std::string& path, std::string& error);
  static std::optional<Config> fromJson(const nlohmann::json& json, std::string& error);
  // "A,B,...", as the command line gives it; false and why when one is not an address.
  bool setTrustedProxies(const std::string& list, std::string& error);
};

}  // namespace quarrimo::server
