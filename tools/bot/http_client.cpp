/*
 * Sends HTTP requests strictly one after another over a connection it keeps open between them.
 * get() and post() queue a job, next() starts the front one, and connect(), send() and finish()
 * carry it to its callback. The callback gets the response body whatever the HTTP status, or
 * nullopt when no complete response came. Pending operations hold shared_from_this(), so the
 * client must be owned by a shared_ptr.
 */
#include "tools/bot/http_client.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>

namespace quarrimo::bot {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

HttpClient::HttpClient(asio::io_context& io, std::string host, std::uint16_t port, std::string localAddress)
    : io_(io), host_(std::move(host)), port_(port), localAddress_(std::move(localAddress)) {}

void HttpClient::get(std::string target, Done done) {
  jobs_.push_back(Job{http::verb::get, std::move(target), {}, std::move(done)});
  if (!busy_) next();
}

void HttpClient::post(std::string target, std::string body, Done done) {
  jobs_.push_back(Job{http::verb::post, std::move(target), std::move(body), std::move(done)});
  if (!busy_) next();
}

void HttpClient::close() {
  // Set first, so that the operations failing from the shutdown do not reconnect and next() does
  // not start what is still queued.
  closed_ = true;
  if (stream_) {
    beast::error_code ec;
    stream_->socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_->socket().close(ec);
  }
}

void HttpClient::next() {
  if (jobs_.empty() || closed_) {
    busy_ = false;
    return;
  }
  busy_ = true;
  retried_ = false;
  const Job& job = jobs_.front();
  request_ = {};
  request_.method(job.method);
  request_.target(job.target);
  request_.version(11);
  request_.set(http::field::host, host_);
  request_.keep_alive(true);
  if (job.method == http::verb::post) {
    request_.set(http::field::content_type, "application/json");
    request_.body() = job.body;
  }
  request_.prepare_payload();
  if (stream_ && stream_->socket().is_open())
    send();
  else
    connect();
}

void HttpClient::connect() {
  stream_.emplace(io_);
  stream_->expires_after(std::chrono::seconds(10));
  // host_ must be a numeric address, since no name is looked up.
  tcp::endpoint ep(asio::ip::make_address(host_), port_);
  if (!localAddress_.empty()) {
    beast::error_code ec;
    stream_->socket().open(tcp::v4(), ec);
    if (!ec) stream_->socket().bind(tcp::endpoint(asio::ip::make_address(localAddress_), 0), ec);
    if (ec) return finish(std::nullopt);
  }
  stream_->async_connect(ep, [self = shared_from_this()](beast::error_code ec) {
    if (ec) return self->finish(std::nullopt);
    beast::error_code ignored;
    self->stream_->socket().set_option(tcp::no_delay(true), ignored);
    self->send();
  });
}

void HttpClient::send() {
  // Counts attempts, so a retried request counts twice. The 60 seconds below cover writing and
  // reading together, which bounds how long a poll may be held.
  ++sent_;
  stream_->expires_after(std::chrono::seconds(60));
  http::async_write(*stream_, request_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) {
      // A kept-alive connection the server closed meanwhile: one fresh try.
      if (!self->retried_ && !self->closed_) {
        self->retried_ = true;
        return self->connect();
      }
      return self->finish(std::nullopt);
    }
    self->parser_.emplace();
    self->parser_->body_limit(16 << 20);
    self->buffer_.clear();
    http::async_read(*self->stream_, self->buffer_, *self->parser_, [self](beast::error_code ec, std::size_t) {
      if (ec) {
        // Only signs of a closed connection earn the retry; a timeout or malformed response fails
        // the job.
        if (!self->retried_ && !self->closed_ &&
            (ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset)) {
          self->retried_ = true;
          return self->connect();
        }
        return self->finish(std::nullopt);
      }
      auto res = self->parser_->release();
      bool keep = res.keep_alive();
      std::string body = std::move(res.body());
      if (!keep) {
        beast::error_code ignored;
        self->stream_->socket().close(ignored);
      }
      self->finish(std::move(body));
    });
  });
}

void HttpClient::finish(std::optional<std::string> body) {
  // After a failure the connection is dropped, so the next job opens a new one.
  if (!body && stream_) {
    beast::error_code ignored;
    stream_->socket().close(ignored);
  }
  if (jobs_.empty()) {
    busy_ = false;
    return;
  }
  // The job is taken off before its callback runs: a get() called inside done joins the queue, as
  // busy_ is still true, and next() then starts it.
  Job job = std::move(jobs_.front());
  jobs_.pop_front();
  if (job.done) job.done(std::move(body));
  next();
}

}  // namespace quarrimo::bot
