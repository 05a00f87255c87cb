#pragma once
// HTTP/1.1 with keep-alive over Boost.Beast, on one io_context. Each connection reads one
// request at a time, hands it to the route table and writes the JSON reply whenever the
// handler answers (at once, or later for a long poll).

#include <utility>  // before Asio: std::exchange in awaitable.hpp with g++ 12

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "server/http/client_address.hpp"
#include "server/http/router.hpp"
#include "server/http/static_files.hpp"

namespace quarrimo::server {

struct HttpLimits {
  std::size_t maxBodyBytes = 65536;
  // The request line and headers. No other part of a request without a limit of its own (a
  // chunk's header line with its extensions, the trailer) may take more than this either.
  std::size_t maxHeaderBytes = 8192;
  std::size_t maxConnections = 0;            // 0: what the descriptor limit allows
  std::size_t maxConnectionsPerAddress = 0;  // 0: derived from maxConnections
  int idleTimeoutMs = 60000;
  bool logRequests = true;
  bool reusePort = false;  // SO_REUSEPORT: several processes share the port
  // Peers whose X-Forwarded-For names the caller (and whose connections no per-address cap limits).
  TrustedProxies trustedProxies;
};

// The most connections the process's descriptor limit leaves room for, after a reserve for the
// listener, the database, the log and the hashing threads.
std::size_t connectionCeiling();

// The limits the server works with: zeros replaced by derived values, and no connection cap
// above what the descriptors allow (so that the cap acts before accept() starts failing).
HttpLimits effectiveLimits(HttpLimits limits, std::size_t ceiling = connectionCeiling());

class HttpServer {
 public:
  HttpServer(boost::asio::io_context& io, const Router& router, HttpLimits limits);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and starts accepting; false and a reason when the address cannot be bound.
  bool listen(const std::string& host, std::uint16_t port, std::string& error);
  std::uint16_t port() const;

  // GET requests that name a file of this folder get the file; all others go to the routes.
  void serveFiles(std::shared_ptr<const StaticFiles> files);

  // Stops accepting, closes idle connections, and lets connections with a reply still owed
  // write it and close.
  void stop();

  std::size_t connectionCount() const;
  const HttpLimits& limits() const;

  struct Shared;  // state the connections share with the server

 private:
  void accept();
  void admit(boost::asio::ip::tcp::socket socket);
  bool makeRoomFor(const std::string& callerKey);
  void sweepIdle();  // closes keep-alive connections that sent nothing for idleTimeoutMs

  boost::asio::io_context& io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer idleTimer_;
  boost::asio::steady_timer acceptPause_;
  std::shared_ptr<Shared> shared_;
};

// A log line for a request that never holds a secret: the path (cut short) and the caller's
// uid, never the sid or a body.
std::string describeRequest(const Request& request);

}  // namespace quarrimo::server
