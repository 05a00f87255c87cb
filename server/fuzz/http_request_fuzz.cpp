// Whole HTTP requests, byte for byte, as a client could send them: the input is written to the
// real listener over a loopback connection, whose sending side is then shut, and the fuzzer reads
// until the server closes. Request line, headers, chunked bodies with extensions and trailers,
// several requests kept alive on one connection, the limits, the path and query decoding: all of
// it is the server's own reading. The routes only echo what they were given.
//
// Faults besides crashes and sanitizer reports: a connection the server does not close once the
// client has stopped sending, and bytes back that are not an HTTP response.

#include <utility>  // before Asio: std::exchange in awaitable.hpp with g++ 12

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "server/fuzz/app_harness.hpp"
#include "server/http/http_server.hpp"
#include "server/http/router.hpp"

using namespace quarrimo::fuzz;
namespace server = quarrimo::server;

namespace {

struct World {
  boost::asio::io_context io{1};
  server::Router router;
  std::unique_ptr<server::HttpServer> http;
  std::thread thread;
  sockaddr_in address{};
  std::uint32_t sources = 0;

  World() {
    // Any path of up to six segments, any method: what the reading made of the request.
    std::string pattern;
    for (int n = 0; n <= 6; ++n) {
      router.addSync("*", pattern, [](const server::Request& r) {
        return server::Reply{{"status", 200},
                             {"method", r.method},
                             {"segments", r.segments},
                             {"query", r.query},
                             {"body_bytes", r.body.size()}};
      });
      pattern += "/:p" + std::to_string(n);
    }
    server::HttpLimits limits;
    // Small, so that inputs of a fuzzer's size reach every limit.
    limits.maxBodyBytes = 512;
    limits.maxHeaderBytes = 1024;
    limits.maxConnections = 64;
    limits.maxConnectionsPerAddress = 64;
    limits.logRequests = false;
    http = std::make_unique<server::HttpServer>(io, router, limits);
    std::string error;
    if (!http->listen("127.0.0.1", 0, error)) fault(error);
    address.sin_family = AF_INET;
    address.sin_port = htons(http->port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    thread = std::thread([this] {
      auto work = boost::asio::make_work_guard(io);
      io.run();
    });
  }
};

World& world() {
  static World* w = new World();
  return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  World& w = world();
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) fault("socket");
  // Closed with a reset, so that a million connections leave no TIME_WAIT behind.
  linger hard{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  timeval wait{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  // From another loopback address each time: a connection the server closes first waits a
  // minute in TIME_WAIT, and one source address has too few ports for a million of them.
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(0x7f000000u | (1u + w.sources++ % 0xfffffeu));
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0)
    fault(std::string("bind: ") + std::strerror(errno));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&w.address), sizeof w.address) != 0) {
    // libFuzzer's timeout alarm can cut the call short; the connection goes on being made.
    pollfd ready{fd, POLLOUT, 0};
    int error = errno == EINTR ? 0 : errno;
    socklen_t len = sizeof error;
    int polled = -1;
    if (error == 0)
      while ((polled = ::poll(&ready, 1, 10000)) < 0 && errno == EINTR) {
      }
    if (error == 0 && (polled != 1 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0))
      error = polled == 0 ? ETIMEDOUT : errno;
    if (error != 0) fault(std::string("connect: ") + std::strerror(error));
  }
  // The server may refuse part way and close: what it did not read is simply not sent.
  for (std::size_t sent = 0; sent < size;) {
    auto n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  std::string back;
  char buffer[16384];
  while (true) {
    auto n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      back.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) fault("the server kept a finished connection open");
    break;  // closed (or reset after a refusal)
  }
  ::close(fd);
  if (!back.empty() && back.rfind("HTTP/1.1 ", 0) != 0 && back.rfind("HTTP/1.0 ", 0) != 0)
    fault("not an HTTP response: " + back.substr(0, 80));
  return 0;
}
