#pragma once
// One keep-alive HTTP/1.1 connection, asynchronous, requests sent one after the other.

#include <utility>  // before Asio: std::exchange in awaitable.hpp with g++ 12

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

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
    boost::beast::http::verb method;
    std::string target;
    std::string body;
    Done done;
  };
  void next();
  void connect();
  void send();
  void finish(std::optional<std::string> body);

  boost::asio::io_context& io_;
  std::string host_;
  std::uint16_t port_;
  std::string localAddress_;
  std::optional<boost::beast::tcp_stream> stream_;
  boost::beast::flat_buffer buffer_;
  boost::beast::http::request<boost::beast::http::string_body> request_;
  std::optional<boost::beast::http::response_parser<boost::beast::http::string_body>> parser_;
  std::deque<Job> jobs_;
  bool busy_ = false;
  bool closed_ = false;
  bool retried_ = false;
  std::uint64_t sent_ = 0;
};

}  // namespace quarrimo::bot
