#pragma once
// One keep-alive HTTP/1.1 connection, asynchronous, requests sent one after the other. Written
// on a bare socket: a load run has thousands of these, and what a request costs the client is
// taken from what the machine has left for the servers.

#include <utility>  // before Asio: std::exchange in awaitable.hpp with g++ 12

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "tools/bot/http_response.hpp"

namespace quarrimo::bot {

class HttpClient : public std::enable_shared_from_this<HttpClient> {
 public:
  // The body of the reply, or nothing on a network failure.
  using Done = std::function<void(std::optional<std::string> body)>;

  // `localAddress` (optional) is the address connections go out from: a load run spreads its
  // bots over 127.0.0.x so that one address's ephemeral ports do not run out.
  HttpClient(boost::asio::io_context& io, std::string host, std::uint16_t port, std::string localAddress = {});
  void get(std::string target, Done done);
  void post(std::string target, std::string body, Done done);
  void close();
  std::uint64_t requestsSent() const { return sent_; }

 private:
  struct Job {
    bool post = false;
    std::string target;
    std::string body;
    Done done;
  };
  void next();
  void connect();
  void send();
  void receive();
  void failed(bool retry);
  void finish(std::optional<std::string> body);
  void watch();
  void closeSocket();

  boost::asio::io_context& io_;
  std::string host_;
  std::uint16_t port_;
  std::string localAddress_;
  boost::asio::ip::tcp::socket socket_;
  // One timer for the connection's deadlines: a request moves the deadline, and the timer,
  // when it fires early, waits again for what is left (no timer set and cancelled per request).
  boost::asio::steady_timer timer_;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
  bool watching_ = false;
  std::string out_;  // the request's bytes
  std::string in_;   // the reply's bytes so far
  std::size_t inSize_ = 0;
  ResponseReader reader_;
  std::deque<Job> jobs_;
  bool busy_ = false;
  bool closed_ = false;
  bool retried_ = false;
  std::uint64_t sent_ = 0;
};

}  // namespace quarrimo::bot
