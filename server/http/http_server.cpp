#include "server/http/http_server.hpp"

#include <boost/range/iterator_range.hpp>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include <time.h>

#include <array>
#include <optional>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "server/http/coarse_clock.hpp"
#include "server/http/socket_watch.hpp"

namespace quarrimo::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {
class Session;
// What one read takes at most.
constexpr std::size_t kSharedReadBytes = 65536;
}

struct HttpServer::Shared {
  const Router& router;
  HttpLimits limits;
  bool stopping = false;
  std::shared_ptr<const StaticFiles> files;
  std::unordered_set<Session*> sessions;
  std::unordered_map<std::string, std::size_t> perAddress;  // open connections by caller
  // One event thread serves every connection: what comes in is read here, and a reply is put
  // together here, both warm in the cache; a connection keeps bytes of its own only when a
  // request comes in pieces or the socket does not take a reply at once.
  std::vector<char> in;
  std::string out, json;
  Shared(const Router& r, HttpLimits l) : router(r), limits(l), in(kSharedReadBytes) {}
};

std::size_t connectionCeiling() {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return 100000;
  auto fds = static_cast<std::size_t>(lim.rlim_cur);
  std::size_t reserve = 64 + fds / 20;
  return fds > reserve + 16 ? fds - reserve : 16;
}

HttpLimits effectiveLimits(HttpLimits limits, std::size_t ceiling) {
  if (limits.maxConnections == 0) {
    limits.maxConnections = ceiling;
  } else if (limits.maxConnections > ceiling) {
    std::fprintf(stderr, "gameserver: max_connections %zu is above what the descriptor limit allows; using %zu\n",
                 limits.maxConnections, ceiling);
    limits.maxConnections = ceiling;
  }
  if (limits.maxConnectionsPerAddress == 0)
    limits.maxConnectionsPerAddress = std::clamp<std::size_t>(limits.maxConnections / 4, 8, 512);
  limits.maxConnectionsPerAddress = std::min(limits.maxConnectionsPerAddress, limits.maxConnections);
  return limits;
}

std::string describeRequest(const Request& request) {
  std::string line = request.method + " " + loggablePath(request.path);
  if (auto uid = request.queryValue("uid")) line += " uid=" + uid->substr(0, 20);
  return line;
}

namespace {

// A request body or a reply up to this size leaves its room behind for the next one; a
// bigger one (a large upload, a file) gives it back.
constexpr std::size_t kKeptBufferBytes = 4096;
// A reply up to this size is put together in the shared buffer and sent as one piece; a
// bigger one goes as its head and its own body.
constexpr std::size_t kComposedReplyBytes = 65536;
// How long a request may take to arrive once it began, and a reply to be taken.
constexpr auto kRequestTime = std::chrono::seconds(30);
constexpr auto kReplyTime = std::chrono::seconds(30);
constexpr auto kFileTime = std::chrono::seconds(60);

using Clock = std::chrono::steady_clock;

// How much of a request may wait unparsed at once.
std::size_t bufferCeiling(const HttpLimits& limits) { return limits.maxHeaderBytes + 4096; }

// The "status" of a reply for the log line.
std::string statusForLog(const Reply& reply) {
  if (const auto* raw = rawText(reply)) {
    auto at = raw->find("\"status\":");
    return at == std::string::npos ? "?" : raw->substr(at + 9, raw->find_first_not_of("0123456789", at + 9) - at - 9);
  }
  return reply["status"].dump();
}

// Beast's reading of the request line, the fields and the body, straight into the
// connection's Request: no field list, no message to copy out of. Only the few fields the
// server looks at are kept, as copies (the bytes they came in may move before the end).
class RequestReader final : public http::basic_parser<true> {
 public:
  RequestReader(Request& request, std::string& ifNoneMatch, std::vector<std::string>* forwardedFor)
      : request_(request), ifNoneMatch_(ifNoneMatch), forwardedFor_(forwardedFor) {
    request_.contentType.clear();
    if (request_.body.capacity() > kKeptBufferBytes) std::string().swap(request_.body);
    request_.body.clear();
    ifNoneMatch_.clear();
    if (forwardedFor_) forwardedFor_->clear();
  }

  unsigned version() const { return version_; }
  // The target was a path (and query) we could read.
  bool targetOk() const { return targetOk_; }

 private:
  void on_request_impl(http::verb, beast::string_view method, beast::string_view target, int version,
                       beast::error_code&) override {
    request_.method.assign(method.data(), method.size());
    version_ = static_cast<unsigned>(version);
    targetOk_ = parseTarget(std::string_view(target.data(), target.size()), request_);
  }
  void on_response_impl(int, beast::string_view, int, beast::error_code&) override {}
  void on_field_impl(http::field name, beast::string_view nameText, beast::string_view value,
                     beast::error_code&) override {
    // The first of a field given twice counts, as a lookup by name would find it.
    if (name == http::field::content_type && !contentTypeSeen_) {
      contentTypeSeen_ = true;
      request_.contentType.assign(value.data(), value.size());
    } else if (name == http::field::if_none_match && !ifNoneMatchSeen_) {
      ifNoneMatchSeen_ = true;
      ifNoneMatch_.assign(value.data(), value.size());
    } else if (forwardedFor_ && beast::iequals(nameText, "X-Forwarded-For")) {
      forwardedFor_->emplace_back(value.data(), value.size());
    }
  }
  void on_header_impl(beast::error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, beast::error_code&) override {
    // The parser has held the length to the body limit already.
    if (length) request_.body.reserve(static_cast<std::size_t>(*length));
  }
  std::size_t on_body_impl(beast::string_view body, beast::error_code&) override {
    request_.body.append(body.data(), body.size());
    return body.size();
  }
  void on_chunk_header_impl(std::uint64_t, beast::string_view, beast::error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view body, beast::error_code&) override {
    request_.body.append(body.data(), body.size());
    return body.size();
  }
  void on_finish_impl(beast::error_code&) override {}

  Request& request_;
  std::string& ifNoneMatch_;
  std::vector<std::string>* forwardedFor_;
  unsigned version_ = 11;
  bool targetOk_ = false;
  bool contentTypeSeen_ = false, ifNoneMatchSeen_ = false;
};

class Session : public SocketWatch::Watcher, public std::enable_shared_from_this<Session> {
 public:
  Session(asio::io_context& io, int fd, std::string callerKey, asio::ip::address peer,
          std::shared_ptr<HttpServer::Shared> shared)
      : fd_(fd),
        shared_(std::move(shared)),
        io_(io),
        watch_(SocketWatch::of(io)),
        key_(std::move(callerKey)),
        peer_(std::move(peer)) {
    shared_->sessions.insert(this);
    ++shared_->perAddress[key_];
    request_.remote = peer_.to_string();
    fromProxy_ = shared_->limits.trustedProxies.contains(peer_);
    request_.caller = key_;
  }
  ~Session() override {
    if (fd_ >= 0) ::close(fd_);
    shared_->sessions.erase(this);
    auto it = shared_->perAddress.find(key_);
    if (it != shared_->perAddress.end() && --it->second == 0) shared_->perAddress.erase(it);
  }

  const std::string& key() const { return key_; }
  // Waiting for (or in the middle of) a request, so closing it loses no reply.
  bool reading() const { return state_ == State::Reading && !closed_; }

  // False when the socket cannot be watched (then it is closed).
  bool start() {
    if (!watch_.add(fd_, shared_from_this())) {
      closed_ = true;
      return false;
    }
    read();
    return true;
  }

  // Closes the connection if it is waiting for a request; one that owes a reply finishes it.
  void stopIfIdle() {
    if (state_ == State::Reading) close();
  }

  // True when the connection has waited for a request longer than `idle`, or a request or a
  // reply has taken longer than it may.
  bool expired(Clock::time_point now, Clock::duration idle) const {
    if (state_ == State::Reading && waiting_ && now - idleSince_ > idle) return true;
    return deadline_ && now > *deadline_;
  }

  void closeNow() { close(); }

  void ready(std::uint32_t events) override {
    if (closed_) return;
    if (events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) ended_ = true;  // a read will say so
    if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
      readable_ = true;
      if (next_ != Next::None) readNow();
    }
    if (closed_) return;
    if (events & (EPOLLOUT | EPOLLHUP | EPOLLERR)) {
      if (writing_) writeOn();
    }
  }

 private:
  enum class State : std::uint8_t { Reading, Handling, Writing };
  // What a read that is waiting for bytes goes on with.
  enum class Next : std::uint8_t { None, Parse, Feed };

  // Waits for the next request without holding a parser: most connections spend most of
  // their life here, and there are thousands of them.
  void read() {
    state_ = State::Reading;
    deadline_.reset();
    // The next request is here already (sent before this reply): parsed from the event
    // loop, as a handler that answered at once may still be using this request.
    if (buffer_.size() > 0) return asio::post(io_, [self = shared_from_this()] { self->parse(); });
    waiting_ = true;
    idleSince_ = coarseNow();
    readThen(Next::Parse);
  }

  // Reads at once when the socket may hold bytes, else when the watch says they came.
  void readThen(Next next) {
    next_ = next;
    if (readable_) readNow();
  }

  // Into the shared buffer when this connection holds nothing unparsed (nearly always),
  // else after what it holds.
  void readNow() {
    bool own = buffer_.size() > 0;
    std::size_t most =
        own ? std::min<std::size_t>(bufferCeiling(shared_->limits) - buffer_.size(), kSharedReadBytes) : kSharedReadBytes;
    char* room = own ? static_cast<char*>(buffer_.prepare(most).data()) : shared_->in.data();
    ssize_t n;
    do
      n = ::recv(fd_, room, most, 0);
    while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      readable_ = false;
      return;
    }
    if (n <= 0) return close();  // gone or reset (a half-closed peer gets no more replies)
    // A short read took all there was: the next bytes come with an event of their own.
    // The end of the stream does not (it came already), so the next read looks for it.
    if (static_cast<std::size_t>(n) < most && !ended_) readable_ = false;
    waiting_ = false;
    Next next = std::exchange(next_, Next::None);
    if (next == Next::Parse) startParser();
    if (own) {
      buffer_.commit(static_cast<std::size_t>(n));
      feed(static_cast<const char*>(buffer_.data().data()), buffer_.size(), false);
    } else {
      feed(room, static_cast<std::size_t>(n), true);
    }
  }

  void parse() {
    startParser();
    feed(static_cast<const char*>(buffer_.data().data()), buffer_.size(), false);
  }

  void startParser() {
    reader_.emplace(request_, ifNoneMatch_, fromProxy_ ? &forwardedFor_ : nullptr);
    reader_->body_limit(shared_->limits.maxBodyBytes);
    reader_->header_limit(static_cast<std::uint32_t>(shared_->limits.maxHeaderBytes));
    reader_->eager(true);
    deadline_ = coarseNow() + kRequestTime;
  }

  // Our own read loop rather than http::async_read: what waits unparsed has a ceiling (Beast
  // bounds the headers and the body but not a chunk's extensions nor the trailer), and a
  // parser that throws is answered like any other bad request instead of unwinding the event
  // loop. `shared`: the bytes are in the shared buffer, so what is left of them is kept in
  // the connection's own (else they are its own, and what was used goes).
  void feed(const char* data, std::size_t size, bool shared) {
    std::size_t used = 0;
    bool done = false;
    while (true) {
      beast::error_code ec = http::error::need_more;
      if (used < size) {
        try {
          used += reader_->put(asio::const_buffer(data + used, size - used), ec);
        } catch (const std::exception&) {
          return refuse(400, "malformed HTTP request");
        }
      }
      if (ec == http::error::need_more) break;
      if (ec) return refuse(ec);
      if (reader_->is_done()) {
        done = true;
        break;
      }
    }
    if (!shared) {
      buffer_.consume(used);
    } else if (used < size) {
      // The rest of a request that came in pieces, or the next one sent early.
      auto room = buffer_.prepare(size - used);
      std::memcpy(room.data(), data + used, size - used);
      buffer_.commit(size - used);
    }
    if (buffer_.size() == 0 && buffer_.capacity() > 0) buffer_.shrink_to_fit();
    if (done) return onRequest();
    if (buffer_.size() >= bufferCeiling(shared_->limits)) return refuse(431, "request header fields too large");
    readThen(Next::Feed);
  }
  void refuse(beast::error_code ec) {
    if (ec == http::error::body_limit) return refuse(413, "request too large");
    if (ec == http::error::header_limit) return refuse(431, "request header fields too large");
    refuse(400, "malformed HTTP request");
  }

  // Not a request we can read: answer once and close.
  void refuse(int status, const char* why) {
    keepAlive_ = false;
    reader_.reset();
    buffer_.clear();
    buffer_.shrink_to_fit();
    writeReply(errorReply(status, why), static_cast<unsigned>(status));
  }

  void onRequest() {
    keepAlive_ = reader_->keep_alive() && !shared_->stopping;
    version_ = reader_->version();
    bool targetOk = reader_->targetOk();
    reader_.reset();
    if (shared_->limits.logRequests) started_ = Clock::now();

    state_ = State::Handling;
    deadline_.reset();
    if (!targetOk) {
      respond(errorReply(400, "malformed request path or query"));
      return;
    }
    if (fromProxy_) forwardedCaller();
    if (shared_->limits.logRequests) logLine_ = describeRequest(request_);
    if (shared_->files && request_.method == "GET") {
      auto file = shared_->files->find(request_.segments, ifNoneMatch_);
      if (file) {
        writeFile(std::move(*file));
        return;
      }
    }
    // The handler may answer later (a long poll); the answer keeps the session alive, and
    // only the answer to this request counts (whatever a handler does with its copies).
    std::uint64_t request = ++requests_;
    try {
      shared_->router.route(
          request_, [self = shared_from_this(), request](Reply reply) { self->answer(request, std::move(reply)); });
    } catch (const Router::HandlerFailed&) {
      answer(request, errorReply(500, "internal error"));
    }
  }

  // From a trusted proxy, the request counts against the client it came from (the proxy
  // itself when it names none).
  void forwardedCaller() {
    std::vector<std::string_view> fields(forwardedFor_.begin(), forwardedFor_.end());
    if (auto client = shared_->limits.trustedProxies.forwardedClient(fields)) {
      request_.caller = callerKey(*client);
      request_.remote = client->to_string();
    } else {
      request_.caller = key_;
      request_.remote = peer_.to_string();
    }
  }

  void answer(std::uint64_t request, Reply reply) {
    if (request != requests_ || state_ != State::Handling) return;  // exactly once
    respond(std::move(reply));
  }

  void respond(Reply reply) {
    if (!rawText(reply) && (!reply.is_object() || !reply.contains("status")))
      reply = errorReply(500, "internal error: reply without status");
    if (shared_->limits.logRequests) {
      auto ms = std::chrono::duration<double, std::milli>(Clock::now() - started_).count();
      std::fprintf(stderr, "%s %s -> %s (%.1f ms)\n", request_.remote.c_str(), logLine_.c_str(),
                   statusForLog(reply).c_str(), ms);
    }
    writeReply(std::move(reply), 200);
  }

  // The status line and the fields every reply has; the caller adds its own and ends it.
  void startHead(std::string& head, unsigned status) {
    if (shared_->stopping) keepAlive_ = false;
    head.clear();
    if (status == 200 && version_ >= 11) {
      // Nearly every reply: its first line and the server's name as one piece.
      head += "HTTP/1.1 200 OK\r\nServer: gameserver\r\n";
      return;
    }
    head += version_ >= 11 ? "HTTP/1.1 " : "HTTP/1.0 ";
    auto reason = http::obsolete_reason(static_cast<http::status>(status));
    head += std::to_string(status);
    head += ' ';
    head.append(reason.data(), reason.size());
    head += "\r\nServer: gameserver\r\n";
  }

  void endHead(std::string& head, std::size_t contentLength) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, contentLength).ptr;
    head += "Content-Length: ";
    head.append(digits, static_cast<std::size_t>(end - digits));
    head += "\r\n";
    if (version_ >= 11 && !keepAlive_) head += "Connection: close\r\n";
    if (version_ < 11 && keepAlive_) head += "Connection: keep-alive\r\n";
    head += "\r\n";
  }

  void writeReply(Reply reply, unsigned status) {
    state_ = State::Writing;
    // A raw reply is sent as it is; any other is serialised into the shared buffer.
    std::string_view body;
    skip_ = 0;
    if (auto* raw = reply.get_ptr<std::string*>(); raw && rawText(reply)) {
      if (raw->size() - 1 > kComposedReplyBytes) {
        body_.swap(*raw);  // too long to compose: sent from its own text, without its mark
        ownReply_ = true;
        skip_ = 1;
        body = std::string_view(body_).substr(1);
      } else {
        body = std::string_view(*raw).substr(1);
      }
    } else {
      auto& json = shared_->json;
      json.clear();
      nlohmann::detail::serializer<nlohmann::json> out(nlohmann::detail::output_adapter<char>(json), ' ',
                                                       nlohmann::json::error_handler_t::replace);
      out.dump(reply, false, false, 0);
      if (json.capacity() > kComposedReplyBytes) {
        // A long list: its own text, and the shared buffer does not keep the room.
        body_.swap(json);
        ownReply_ = true;
        std::string().swap(json);
        body = body_;
      } else {
        body = json;
      }
    }
    std::string& head = body.size() <= kComposedReplyBytes ? shared_->out : head_;
    startHead(head, status);
    head += "Content-Type: application/json\r\nCache-Control: no-store\r\n";
    if (reply.is_object())
      if (auto retry = reply.find("retry_after"); retry != reply.end() && retry->is_number_integer())
        head += "Retry-After: " + std::to_string(retry->get<std::int64_t>()) + "\r\n";
    endHead(head, body.size());
    if (&head == &shared_->out) {
      head.append(body.data(), body.size());
      return sendComposed(kReplyTime);
    }
    send(kReplyTime);
  }

  void writeFile(StaticFile file) {
    if (shared_->limits.logRequests)
      std::fprintf(stderr, "%s %s -> file %d\n", request_.remote.c_str(), logLine_.c_str(), file.status);
    state_ = State::Writing;
    startHead(head_, static_cast<unsigned>(file.status));
    if (file.status != 304) head_ += "Content-Type: " + file.contentType + "\r\n";
    head_ += "Cache-Control: " + file.cacheControl + "\r\n";
    head_ += "ETag: " + file.etag + "\r\n";
    head_ += "X-Content-Type-Options: nosniff\r\n";
    body_ = std::move(file.body);
    skip_ = 0;
    endHead(head_, body_.size());
    send(kFileTime);
  }

  // A reply put together in the shared buffer goes in one send, straight away: it nearly
  // always fits the socket's buffer, and then nothing is kept. What the socket does not take
  // is kept by the connection until it does.
  void sendComposed(Clock::duration within) {
    if (closed_) return;
    const std::string& out = shared_->out;
    std::size_t sent = 0;
    while (sent < out.size()) {
      ssize_t n = ::send(fd_, out.data() + sent, out.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (n < 0) return onWrite(false);
      sent += static_cast<std::size_t>(n);
    }
    if (sent == out.size()) return onWrite(true);
    head_.assign(out, sent);
    body_.clear();
    skip_ = 0;
    send(within);
  }

  // The head and the body in one gathered write, at once, the rest when the socket takes more.
  void send(Clock::duration within) {
    if (closed_) return;
    ownReply_ = true;
    sent_ = 0;
    writing_ = true;
    writeOn();
    if (writing_ && !closed_) deadline_ = coarseNow() + within;
  }

  // Writes what is left of the reply; the rest when the socket takes more.
  void writeOn() {
    std::size_t headSize = head_.size(), bodySize = body_.size() - skip_;
    while (sent_ < headSize + bodySize) {
      std::size_t headDone = std::min(sent_, headSize);
      iovec parts[2] = {{head_.data() + headDone, headSize - headDone},
                        {body_.data() + skip_ + (sent_ - headDone), bodySize - (sent_ - headDone)}};
      msghdr msg{};
      msg.msg_iov = parts[0].iov_len ? parts : parts + 1;
      msg.msg_iovlen = parts[0].iov_len ? (parts[1].iov_len ? 2 : 1) : 1;
      ssize_t n = ::sendmsg(fd_, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return;  // the watch says when the socket takes more
      }
      if (n < 0) return onWrite(false);
      sent_ += static_cast<std::size_t>(n);
    }
    onWrite(true);
  }

  void onWrite(bool ok) {
    writing_ = false;
    deadline_.reset();
    if (std::exchange(ownReply_, false)) {
      // A big reply (a file, a long list) leaves no big buffer behind.
      if (body_.capacity() > kKeptBufferBytes) std::string().swap(body_);
      if (head_.capacity() > kKeptBufferBytes) std::string().swap(head_);
      body_.clear();
      head_.clear();
    }
    if (!ok || !keepAlive_ || shared_->stopping) {
      close();
      return;
    }
    read();
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    next_ = Next::None;
    writing_ = false;
    ::shutdown(fd_, SHUT_RDWR);
    watch_.remove(fd_, this);
    ::close(fd_);
    fd_ = -1;
  }

  // What nearly every request and reply touches comes first, together: thousands of
  // connections wait, and a request finds each one's state out of the cache; the fewer lines
  // it spans, the fewer misses.
  int fd_;
  State state_ = State::Reading;
  Next next_ = Next::None;  // what a read that is waiting for bytes goes on with
  bool keepAlive_ = true;
  bool waiting_ = false;
  bool closed_ = false;
  // What the socket may have for us: bytes to read (until a read finds it drained), and
  // whether the peer's end of the stream has come.
  bool readable_ = true;
  bool ended_ = false;
  bool writing_ = false;
  bool ownReply_ = false;   // head_ and body_ hold the reply under way
  bool fromProxy_ = false;  // the peer is a trusted proxy
  unsigned version_ = 11;
  std::uint64_t requests_ = 0;       // which request the answer is owed to
  std::size_t skip_ = 0, sent_ = 0;  // of the reply under way (skip_: a raw text's mark)
  std::shared_ptr<HttpServer::Shared> shared_;
  asio::io_context& io_;
  SocketWatch& watch_;
  // What came of a request that is not whole yet (or of the next one, sent early).
  beast::flat_buffer buffer_;
  Clock::time_point idleSince_;
  std::optional<Clock::time_point> deadline_;  // for the request or the reply under way
  // A reply the socket did not take at once, or one too big to put together.
  std::string head_, body_;
  // Held only while a request is read.
  std::optional<RequestReader> reader_;
  // Kept from one request to the next, so that their texts keep their room.
  Request request_;
  std::string ifNoneMatch_;
  std::vector<std::string> forwardedFor_;  // from a trusted proxy only
  std::string key_;
  asio::ip::address peer_;
  std::string logLine_;
  Clock::time_point started_;
};
}  // namespace

HttpServer::HttpServer(asio::io_context& io, const Router& router, HttpLimits limits)
    : io_(io),
      acceptor_(io),
      idleTimer_(io),
      acceptPause_(io),
      shared_(std::make_shared<Shared>(router, effectiveLimits(limits))) {}

HttpServer::~HttpServer() { stop(); }

bool HttpServer::listen(const std::string& host, std::uint16_t port, std::string& error) {
  beast::error_code ec;
  auto address = asio::ip::make_address(host, ec);
  if (ec) {
    error = "bad listen address " + host;
    return false;
  }
  tcp::endpoint endpoint(address, port);
  acceptor_.open(endpoint.protocol(), ec);
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec && shared_->limits.reusePort)
    acceptor_.set_option(asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error = "cannot listen on " + host + ":" + std::to_string(port) + ": " + ec.message();
    return false;
  }
  accept();
  sweepIdle();
  return true;
}

void HttpServer::sweepIdle() {
  // Also the deadlines of requests and replies under way (no timer per request), so at
  // least every few seconds.
  auto every = std::chrono::milliseconds(std::clamp(shared_->limits.idleTimeoutMs / 4, 50, 5000));
  idleTimer_.expires_after(every);
  idleTimer_.async_wait([this, shared = shared_](const boost::system::error_code& ec) {
    // `this` is safe: stop() and the destructor cancel the timer.
    if (ec || shared->stopping) return;
    auto idle = std::chrono::milliseconds(shared->limits.idleTimeoutMs);
    auto now = coarseNow();
    std::vector<Session*> idleOnes;
    for (auto* s : shared->sessions)
      if (s->expired(now, idle)) idleOnes.push_back(s);
    for (auto* s : idleOnes) s->closeNow();
    sweepIdle();
  });
}

void HttpServer::serveFiles(std::shared_ptr<const StaticFiles> files) { shared_->files = std::move(files); }

std::uint16_t HttpServer::port() const {
  beast::error_code ec;
  auto ep = acceptor_.local_endpoint(ec);
  return ec ? 0 : ep.port();
}

void HttpServer::accept() {
  acceptor_.async_accept(io_, [this, shared = shared_](beast::error_code ec, tcp::socket socket) {
    // `this` is safe while the acceptor is open: stop() closes it before the server goes.
    if (ec == asio::error::operation_aborted || shared->stopping) return;
    if (ec) {
      // Out of descriptors or the like: try again shortly rather than spin.
      acceptPause_.expires_after(std::chrono::milliseconds(100));
      acceptPause_.async_wait([this, shared](const boost::system::error_code& e) {
        if (!e && !shared->stopping) accept();
      });
      return;
    }
    admit(std::move(socket));
    accept();
  });
}

void HttpServer::admit(tcp::socket socket) {
  auto& shared = *shared_;
  beast::error_code ec;
  auto remote = socket.remote_endpoint(ec);
  if (ec) return;  // gone already
  std::string key = callerKey(remote.address());
  auto held = shared.perAddress.find(key);
  // A trusted proxy carries many callers' connections: only the overall cap holds for it.
  bool admitted = held == shared.perAddress.end() || held->second < shared.limits.maxConnectionsPerAddress ||
                  shared.limits.trustedProxies.contains(remote.address());
  if (admitted && shared.sessions.size() >= shared.limits.maxConnections) admitted = makeRoomFor(key);
  if (!admitted) {
    socket.close(ec);
    return;
  }
  socket.set_option(tcp::no_delay(true), ec);
  // The connection is watched by our own epoll set from here on, not by Asio's.
  int fd = socket.release(ec);
  if (ec) return;
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    ::close(fd);
    return;
  }
  std::make_shared<Session>(io_, fd, std::move(key), remote.address(), shared_)->start();
}

// All connections are taken: the caller holding the most gives up one that is only waiting,
// so that many callers holding connections open cannot shut a new one out.
bool HttpServer::makeRoomFor(const std::string& key) {
  auto& shared = *shared_;
  const std::pair<const std::string, std::size_t>* biggest = nullptr;
  for (const auto& entry : shared.perAddress)
    if (!biggest || entry.second > biggest->second) biggest = &entry;
  std::size_t mine = shared.perAddress.count(key) ? shared.perAddress.at(key) : 0;
  if (!biggest || biggest->second <= mine + 1) return false;
  for (auto* s : shared.sessions) {
    if (s->key() == biggest->first && s->reading()) {
      s->closeNow();
      return true;
    }
  }
  return false;
}

void HttpServer::stop() {
  if (shared_->stopping) return;
  shared_->stopping = true;
  idleTimer_.cancel();
  acceptPause_.cancel();
  beast::error_code ec;
  acceptor_.close(ec);
  // Copy first: closing a session may destroy it, which edits the set.
  std::vector<Session*> sessions(shared_->sessions.begin(), shared_->sessions.end());
  for (auto* s : sessions) s->stopIfIdle();
}

std::size_t HttpServer::connectionCount() const { return shared_->sessions.size(); }
const HttpLimits& HttpServer::limits() const { return shared_->limits; }

}  // namespace quarrimo::server
