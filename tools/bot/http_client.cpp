/*
 * Queues requests and runs them one at a time over a single TCP connection that stays open between
 * them. The job at the front of the queue is written out, its reply is read until the response
 * reader has it whole, then its callback gets the body and the next job starts. Connect, write and
 * read handlers hold a shared pointer, so the client has to be owned by one. Nothing is locked:
 * calls and handlers must not run at the same time.
 */
#include "tools/bot/http_client.hpp"

#include <algorithm>
#include <string_view>

#include <boost/asio/write.hpp>

namespace quarrimo::bot {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {
constexpr auto kConnectTimeout = std::chrono::seconds(10);
// Longer than any held poll.
constexpr auto kRequestTimeout = std::chrono::seconds(60);
constexpr std::size_t kReadChunk = 4096;
}  // namespace

HttpClient::HttpClient(asio::io_context& io, std::string host, std::uint16_t port, std::string localAddress)
    : io_(io),
      host_(std::move(host)),
      port_(port),
      localAddress_(std::move(localAddress)),
      socket_(io),
      timer_(io) {}

void HttpClient::get(std::string target, Done done) {
  jobs_.push_back(Job{false, std::move(target), {}, std::move(done)});
  if (!busy_) next();
}

void HttpClient::post(std::string target, std::string body, Done done) {
  jobs_.push_back(Job{true, std::move(target), std::move(body), std::move(done)});
  if (!busy_) next();
}

void HttpClient::closeSocket() {
  if (!socket_.is_open()) return;
  boost::system::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
}

// A request under way ends through its aborted handler, without a retry. Jobs queued behind it are
// not started, nor are their callbacks called.
void HttpClient::close() {
  closed_ = true;
  closeSocket();
  timer_.cancel();
}

// Keeps one wait pending and restarts it only for an earlier deadline. A connect at 0 s sets the
// timer to 10 s; a send at 1 s moves the deadline to 61 s, and the timer firing at 10 s waits
// again until then. The weak pointer keeps this wait from holding the client alive.
void HttpClient::watch() {
  if (watching_ && timer_.expiry() <= deadline_) return;
  watching_ = true;
  timer_.expires_at(deadline_);
  timer_.async_wait([weak = weak_from_this()](const boost::system::error_code& ec) {
    auto self = weak.lock();
    // Aborted: moved to an earlier deadline (a new wait is on) or closed.
    if (!self || ec == asio::error::operation_aborted) return;
    self->watching_ = false;
    if (self->deadline_ == Clock::time_point::max()) return;  // idle: the next request watches again
    if (Clock::now() >= self->deadline_) {
      // The pending connect, write or read ends with an error and fails the request.
      self->deadline_ = Clock::time_point::max();
      self->closeSocket();
    } else {
      self->watch();
    }
  });
}

void HttpClient::next() {
  if (jobs_.empty() || closed_) {
    busy_ = false;
    return;
  }
  busy_ = true;
  retried_ = false;
  // The job stays at the front, and its bytes in out_, until finish(), so a retry can send them
  // again.
  const Job& job = jobs_.front();
  out_.clear();
  out_.append(job.post ? "POST " : "GET ").append(job.target).append(" HTTP/1.1\r\nHost: ").append(host_);
  if (job.post) {
    out_.append("\r\nContent-Type: application/json\r\nContent-Length: ").append(std::to_string(job.body.size()));
  }
  out_.append("\r\n\r\n");
  if (job.post) out_.append(job.body);
  if (socket_.is_open())
    send();
  else
    connect();
}

void HttpClient::connect() {
  closeSocket();
  boost::system::error_code ec;
  socket_.open(tcp::v4(), ec);
  if (!ec && !localAddress_.empty()) socket_.bind(tcp::endpoint(asio::ip::make_address(localAddress_, ec), 0), ec);
  if (ec) return finish(std::nullopt);
  // No name is looked up: the host must be a numeric address. A failure here reaches the callback
  // before get() or post() has returned, if that call started the job.
  tcp::endpoint ep(asio::ip::make_address(host_, ec), port_);
  if (ec) return finish(std::nullopt);
  deadline_ = Clock::now() + kConnectTimeout;
  watch();
  socket_.async_connect(ep, [self = shared_from_this()](const boost::system::error_code& ec) {
    if (ec) return self->finish(std::nullopt);
    boost::system::error_code ignored;
    self->socket_.set_option(tcp::no_delay(true), ignored);
    self->send();
  });
}

void HttpClient::send() {
  // Counts a second try too.
  ++sent_;
  deadline_ = Clock::now() + kRequestTimeout;
  watch();
  asio::async_write(socket_, asio::buffer(out_), [self = shared_from_this()](const boost::system::error_code& ec, std::size_t) {
    if (ec) return self->failed(ec != asio::error::operation_aborted);
    self->inSize_ = 0;
    self->reader_.reset();
    self->receive();
  });
}

// A kept-alive connection the server closed meanwhile: one fresh try.
void HttpClient::failed(bool retry) {
  if (retry && !retried_ && !closed_) {
    retried_ = true;
    return connect();
  }
  finish(std::nullopt);
}

void HttpClient::receive() {
  // Appends to what has come so far, as the reader is given the reply from its first byte on each
  // call. The buffer keeps its size for later replies.
  if (in_.size() < inSize_ + kReadChunk) in_.resize(inSize_ + kReadChunk);
  socket_.async_read_some(
      asio::buffer(in_.data() + inSize_, in_.size() - inSize_),
      [self = shared_from_this()](const boost::system::error_code& ec, std::size_t n) {
        const bool ended = ec == asio::error::eof;
        if (ec && !ended) {
          // Reset before a byte of the reply came: the server dropped a connection it had kept.
          return self->failed(self->inSize_ == 0 && ec == asio::error::connection_reset);
        }
        if (ended && self->inSize_ + n == 0) return self->failed(true);
        self->inSize_ += n;
        switch (self->reader_.read(std::string_view(self->in_.data(), self->inSize_), ended)) {
          case ResponseReader::State::NeedMore:
            return self->receive();
          case ResponseReader::State::Bad:
            return self->finish(std::nullopt);
          case ResponseReader::State::Done:
            if (ended || !self->reader_.keepAlive()) self->closeSocket();
            return self->finish(std::move(self->reader_.body()));
        }
      });
}

void HttpClient::finish(std::optional<std::string> body) {
  // No deadline while idle, so the timer leaves a kept connection open.
  deadline_ = Clock::time_point::max();
  if (!body) closeSocket();
  if (jobs_.empty()) {
    busy_ = false;
    return;
  }
  // Taken off the queue before the callback, which may add requests itself; busy_ is still true
  // then, so they only queue up until next().
  Job job = std::move(jobs_.front());
  jobs_.pop_front();
  if (job.done) job.done(std::move(body));
  next();
}

}  // namespace quarrimo::bot
