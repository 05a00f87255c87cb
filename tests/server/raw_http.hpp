#pragma once
// A plain socket that sends whatever bytes it is given (from a chosen loopback address, so that
// tests can be several callers) and reads what comes back within a time bound.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quarrimo::servertest {

class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port, const char* from = "127.0.0.1") {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    connected_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                 ::connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0;
  }
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  RawConnection(RawConnection&& o) noexcept : fd_(o.fd_), connected_(o.connected_) { o.fd_ = -1; }

  bool connected() const { return connected_; }

  // False once the server no longer takes bytes (it answered and closed).
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Sends nothing more (the server sees the end of the stream); replies can still come.
  void endSending() { ::shutdown(fd_, SHUT_WR); }

  // Everything that arrives until the server closes or `quiet` passes without a byte.
  std::string receive(std::chrono::milliseconds quiet) {
    std::string got;
    char chunk[4096];
    while (true) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0) return got;
      auto n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) {
        closed_ = true;
        return got;
      }
      got.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // Whether the last receive() ended with the server closing the connection.
  bool closedByServer() const { return closed_; }

  // The status code of an HTTP reply's first line; 0 when there is none.
  static int statusOf(const std::string& reply) {
    if (reply.rfind("HTTP/1.", 0) != 0 || reply.size() < 12) return 0;
    return std::atoi(reply.c_str() + 9);
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
};

struct RawReply {
  int httpStatus = 0;
  nlohmann::json body;     // null when the body is not JSON
  std::string retryAfter;  // the Retry-After header, empty when there is none
  int status() const { return body.is_object() ? body.value("status", 0) : 0; }
};

// One request on a connection of its own from the address `from`; `headers` are more header
// lines, each ending in "\r\n".
inline RawReply requestFrom(std::uint16_t port, const char* from, const std::string& method, const std::string& target,
                            const std::string& body = "", const std::string& headers = "") {
  RawConnection conn(port, from);
  RawReply out;
  if (!conn.connected()) return out;
  conn.send(method + " " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + headers +
            (body.empty() ? "" : "Content-Type: application/json\r\n") +
            "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  std::string reply = conn.receive(std::chrono::seconds(30));
  out.httpStatus = RawConnection::statusOf(reply);
  auto end = reply.find("\r\n\r\n");
  if (end == std::string::npos) return out;
  std::string head = reply.substr(0, end);
  if (auto at = head.find("\r\nRetry-After: "); at != std::string::npos)
    out.retryAfter = head.substr(at + 15, head.find("\r\n", at + 2) - at - 15);
  out.body = nlohmann::json::parse(reply.substr(end + 4), nullptr, false);
  return out;
}

}  // namespace quarrimo::servertest
