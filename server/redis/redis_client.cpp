#include "server/redis/redis_client.hpp"

#include <hiredis/async.h>
#include <hiredis/hiredis.h>

#include <sys/ioctl.h>

#include <cstdio>
#include <cstdlib>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>

namespace quarrimo::server {

namespace asio = boost::asio;

namespace {

constexpr int kReconnectMs = 250;
// At most this many reads (of hiredis's 16 KB) for one readiness of the socket, so that a flood
// from Redis still leaves the loop to the players' connections now and then.
constexpr int kReadsPerEvent = 64;

// Copies a reply tree, calling itself for the elements of an array. A null reply, which hiredis
// gives when the connection goes before the answer, becomes an Error value; reply types without a
// case here become Nil.
RedisValue copyReply(const redisReply* r) {
  RedisValue v;
  if (!r) {
    v.kind = RedisValue::Kind::Error;
    v.text = "connection lost";
    return v;
  }
  switch (r->type) {
    case REDIS_REPLY_STRING:
      v.kind = RedisValue::Kind::Text;
      v.text.assign(r->str, r->len);
      break;
    case REDIS_REPLY_STATUS:
      v.kind = RedisValue::Kind::Status;
      v.text.assign(r->str, r->len);
      break;
    case REDIS_REPLY_ERROR:
      v.kind = RedisValue::Kind::Error;
      v.text.assign(r->str, r->len);
      break;
    case REDIS_REPLY_INTEGER:
      v.kind = RedisValue::Kind::Integer;
      v.integer = r->integer;
      break;
    case REDIS_REPLY_ARRAY:
      v.kind = RedisValue::Kind::Array;
      v.items.reserve(r->elements);
      for (std::size_t i = 0; i < r->elements; ++i) v.items.push_back(copyReply(r->element[i]));
      break;
    default:
      v.kind = RedisValue::Kind::Nil;
  }
  return v;
}

RedisValue failure(const std::string& why) {
  RedisValue v;
  v.kind = RedisValue::Kind::Error;
  v.text = why;
  return v;
}

}  // namespace

bool parseRedisUrl(const std::string& url, std::string& host, int& port) {
  const std::string scheme = "redis://";
  if (url.rfind(scheme, 0) != 0) return false;
  std::string rest = url.substr(scheme.size());
  if (auto slash = rest.find('/'); slash != std::string::npos) rest.resize(slash);
  port = 6379;
  if (auto colon = rest.rfind(':'); colon != std::string::npos) {
    std::string p = rest.substr(colon + 1);
    char* end = nullptr;
    long n = std::strtol(p.c_str(), &end, 10);
    // A set `*end` means characters were left after the digits, as in "63x". A number too large
    // for strtol comes back as the largest long and fails the range test.
    if (p.empty() || *end || n <= 0 || n > 65535) return false;
    port = static_cast<int>(n);
    rest.resize(colon);
  }
  host = rest;
  return !host.empty();
}

// hiredis's event hooks: it says when it wants to read or write, Asio waits for the
// descriptor and hands the event back. Shared with the pending waits, so a wait that completes
// after the connection is gone finds `ctx` cleared and does nothing.
struct RedisClient::Watcher : std::enable_shared_from_this<Watcher> {
  asio::posix::stream_descriptor fd;
  redisAsyncContext* ctx;
  // The want flags are what hiredis asked for last; the armed flags say that a wait is
  // outstanding. Keeping them apart allows at most one wait per direction, however often hiredis
  // repeats its request.
  bool wantRead = false, wantWrite = false, readArmed = false, writeArmed = false;

  Watcher(asio::io_context& io, redisAsyncContext* c) : fd(io, c->c.fd), ctx(c) {}

  void armRead() {
    if (readArmed || !ctx || !wantRead) return;
    readArmed = true;
    fd.async_wait(asio::posix::stream_descriptor::wait_read,
                  [self = shared_from_this()](const boost::system::error_code& ec) {
                    self->readArmed = false;
                    if (ec || !self->ctx || !self->wantRead) return;
                    // hiredis takes at most 16 KB a call, and a busy loop comes back here only
                    // once a turn: take what the socket holds, or replies and wake-ups fall behind.
                    for (int reads = 0; reads < kReadsPerEvent && self->ctx && self->wantRead; ++reads) {
                      redisAsyncHandleRead(self->ctx);
                      int waiting = 0;
                      if (!self->ctx || ::ioctl(self->fd.native_handle(), FIONREAD, &waiting) != 0 || waiting <= 0)
                        break;
                    }
                    self->armRead();
                  });
  }
  void armWrite() {
    if (writeArmed || !ctx || !wantWrite) return;
    writeArmed = true;
    fd.async_wait(asio::posix::stream_descriptor::wait_write,
                  [self = shared_from_this()](const boost::system::error_code& ec) {
                    self->writeArmed = false;
                    if (ec || !self->ctx || !self->wantWrite) return;
                    redisAsyncHandleWrite(self->ctx);
                    self->armWrite();
                  });
  }
  // hiredis closes the descriptor itself.
  void detach() {
    ctx = nullptr;
    boost::system::error_code ec;
    fd.cancel(ec);
    fd.release();
  }

  static Watcher* of(void* p) { return static_cast<Watcher*>(p); }
  static void addRead(void* p) {
    of(p)->wantRead = true;
    of(p)->armRead();
  }
  static void delRead(void* p) { of(p)->wantRead = false; }
  static void addWrite(void* p) {
    of(p)->wantWrite = true;
    of(p)->armWrite();
  }
  static void delWrite(void* p) { of(p)->wantWrite = false; }
  static void cleanup(void* p) { of(p)->detach(); }
};

struct RedisClient::Pending {
  RedisClient* client;
  Done done;
};

RedisClient::RedisClient(asio::io_context& io, std::string host, int port)
    : io_(io), host_(std::move(host)), port_(port), retry_(io) {
  connect();
}

RedisClient::~RedisClient() {
  // Set before the context is freed: hiredis hands callbacks still pending a null reply, and
  // replyCallback() then only deletes their Pending. With `data` cleared, disconnectCallback() has
  // no client to touch.
  closing_ = true;
  retry_.cancel();
  if (ctx_) {
    ctx_->data = nullptr;
    redisAsyncFree(ctx_);  // pending callbacks are dropped, not run
  }
  if (watcher_) watcher_->detach();
}

void RedisClient::connect() {
  ctx_ = redisAsyncConnect(host_.c_str(), port_);
  if (!ctx_ || ctx_->err) {
    if (ctx_) {
      std::fprintf(stderr, "redis: %s\n", ctx_->errstr);
      redisAsyncFree(ctx_);
    }
    ctx_ = nullptr;
    lost();
    return;
  }
  ctx_->data = this;
  watcher_ = std::make_shared<Watcher>(io_, ctx_);
  // hiredis holds a bare pointer; `watcher_` keeps the object alive. It is replaced only by a
  // later connect(), which runs from the retry timer, after the callback that reported the loss
  // has returned.
  ctx_->ev.data = watcher_.get();
  ctx_->ev.addRead = &Watcher::addRead;
  ctx_->ev.delRead = &Watcher::delRead;
  ctx_->ev.addWrite = &Watcher::addWrite;
  ctx_->ev.delWrite = &Watcher::delWrite;
  ctx_->ev.cleanup = &Watcher::cleanup;
  // Setting this callback makes hiredis ask for a write event to learn that the connection is up,
  // so the event hooks have to be in place before it.
  redisAsyncSetConnectCallback(ctx_, &RedisClient::connectCallback);
  redisAsyncSetDisconnectCallback(ctx_, &RedisClient::disconnectCallback);
}

void RedisClient::close() {
  if (closing_) return;
  closing_ = true;
  retry_.cancel();
  if (ctx_ && !connected_) {
    // Still connecting: hiredis would free the context at once without calling back, and
    // ctx_ would be left pointing at it. Nothing was sent on it yet.
    ctx_->data = nullptr;
    redisAsyncFree(ctx_);
    ctx_ = nullptr;
  } else if (ctx_) {
    redisAsyncDisconnect(ctx_);  // ctx_ is cleared once the disconnection is done
  }
  connected_ = false;
}

// Only arms the timer, so connect() may call this after an immediate failure without the two
// calling each other in a loop. The pause stays the same however often connecting fails.
void RedisClient::lost() {
  connected_ = false;
  if (closing_) return;
  retry_.expires_after(std::chrono::milliseconds(kReconnectMs));
  retry_.async_wait([this](const boost::system::error_code& ec) {
    // `this` is safe: the timer is a member, cancelled when the client goes.
    if (!ec) connect();
  });
}

void RedisClient::connectCallback(const redisAsyncContext* c, int status) {
  auto* self = static_cast<RedisClient*>(c->data);
  if (status != REDIS_OK) {
    // hiredis frees the context after this call.
    self->ctx_ = nullptr;
    self->lost();
    return;
  }
  // Set before the hook runs, because command() and subscribe() called from it do their work only
  // while `connected_` is true.
  self->connected_ = true;
  if (self->onConnected_) self->onConnected_();
}

void RedisClient::disconnectCallback(const redisAsyncContext* c, int) {
  auto* self = static_cast<RedisClient*>(c->data);
  if (!self) return;
  self->ctx_ = nullptr;  // hiredis frees the context after this call
  if (self->closing_) return;
  std::fprintf(stderr, "redis: connection to %s:%d lost\n", self->host_.c_str(), self->port_);
  self->lost();
}

// Runs once per command and owns its Pending from here on. A null reply while the client is not
// closing still reaches `done`, as an Error.
void RedisClient::replyCallback(redisAsyncContext* c, void* reply, void* privdata) {
  std::unique_ptr<Pending> p(static_cast<Pending*>(privdata));
  // Closing lets due replies through; freeing the client (no context left) does not.
  if (!p->done || (p->client->closing_ && (!reply || !c->data))) return;
  p->done(copyReply(static_cast<redisReply*>(reply)));
}

void RedisClient::command(const std::vector<std::string>& args, Done done) {
  if (!ctx_ || !connected_) {
    // Failures are posted, not reported from within command(), so a caller has finished its own
    // step before `done` runs.
    if (done) asio::post(io_, [done = std::move(done)] { done(failure("redis is not connected")); });
    return;
  }
  std::vector<const char*> argv;
  std::vector<std::size_t> lens;
  argv.reserve(args.size());
  lens.reserve(args.size());
  // Passing lengths lets arguments hold zero bytes. hiredis formats the command before it returns,
  // so the pointers into `args` are needed only during the call.
  for (const auto& a : args) {
    argv.push_back(a.data());
    lens.push_back(a.size());
  }
  auto* p = new Pending{this, std::move(done)};
  if (redisAsyncCommandArgv(ctx_, &RedisClient::replyCallback, p, static_cast<int>(argv.size()), argv.data(),
                            lens.data()) != REDIS_OK) {
    // A refused command has no callback registered, so its Pending must be freed here.
    std::unique_ptr<Pending> owned(p);
    if (owned->done) asio::post(io_, [done = std::move(owned->done)] { done(failure("redis refused the command")); });
  }
}

// Handles three-element arrays: the kind, the channel, then the payload or, for a confirmation, a
// count. hiredis calls this again for each message, so `privdata` is the client itself and not a
// Pending to be freed.
void RedisClient::subscriptionCallback(redisAsyncContext*, void* reply, void* privdata) {
  auto* self = static_cast<RedisClient*>(privdata);
  auto* r = static_cast<redisReply*>(reply);
  if (self->closing_ || !r || r->type != REDIS_REPLY_ARRAY || r->elements < 3) return;
  std::string kind(r->element[0]->str ? r->element[0]->str : "", r->element[0]->len);
  std::string channel(r->element[1]->str ? r->element[1]->str : "", r->element[1]->len);
  if (kind == "subscribe" && self->onSubscribed_) self->onSubscribed_(channel);
  if (kind != "message" || !self->onMessage_) return;
  std::string payload(r->element[2]->str, r->element[2]->len);
  self->onMessage_(channel, payload);
}

void RedisClient::subscribe(const std::string& channel) {
  if (!ctx_ || !connected_) return;  // made again by onConnected
  const char* argv[] = {"SUBSCRIBE", channel.data()};
  std::size_t lens[] = {9, channel.size()};
  redisAsyncCommandArgv(ctx_, &RedisClient::subscriptionCallback, this, 2, argv, lens);
}

void RedisClient::unsubscribe(const std::string& channel) {
  if (!ctx_ || !connected_) return;
  const char* argv[] = {"UNSUBSCRIBE", channel.data()};
  std::size_t lens[] = {11, channel.size()};
  redisAsyncCommandArgv(ctx_, &RedisClient::subscriptionCallback, this, 2, argv, lens);
}

}  // namespace quarrimo::server
