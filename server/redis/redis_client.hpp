#pragma once
// One Redis connection driven by the event loop: hiredis's asynchronous API, its reads and
// writes waited for by Asio on the connection's descriptor, so no thread ever blocks on Redis.
// A lost connection is made again after a short pause; commands sent while it is down fail.

#include <utility>  // before Asio: std::exchange in awaitable.hpp with g++ 12

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

struct redisAsyncContext;

namespace quarrimo::server {

// A reply, copied out of hiredis so that it may outlive the callback.
struct RedisValue {
  enum class Kind { Nil, Text, Integer, Array, Status, Error };
  Kind kind = Kind::Nil;
  std::string text;  // Text, Status and Error
  long long integer = 0;
  std::vector<RedisValue> items;

  bool failed() const { return kind == Kind::Error; }
  bool isNil() const { return kind == Kind::Nil; }
};

// host and port out of "redis://HOST:PORT" (the port defaults to 6379); false if malformed.
bool parseRedisUrl(const std::string& url, std::string& host, int& port);

class RedisClient {
 public:
  using Done = std::function<void(const RedisValue&)>;

  RedisClient(boost::asio::io_context& io, std::string host, int port);
  ~RedisClient();
  RedisClient(const RedisClient&) = delete;
  RedisClient& operator=(const RedisClient&) = delete;

  // Sends a command; `done` gets the reply, or an Error value when the connection is down or
  // lost before the reply. Replies come in the order the commands were sent.
  void command(const std::vector<std::string>& args, Done done = {});

  // For a connection used for SUBSCRIBE: every published message on a subscribed channel.
  void onMessage(std::function<void(const std::string& channel, const std::string& payload)> fn) {
    onMessage_ = std::move(fn);
  }
  // Once Redis has confirmed a subscription: what was published before it is to be read.
  void onSubscribed(std::function<void(const std::string& channel)> fn) { onSubscribed_ = std::move(fn); }
  void subscribe(const std::string& channel);
  void unsubscribe(const std::string& channel);

  // Called each time the connection is (re)made: subscriptions are to be made again then.
  void onConnected(std::function<void()> fn) { onConnected_ = std::move(fn); }

  bool connected() const { return connected_; }

  // Lets the replies still due arrive, then closes the connection for good.
  void close();

 private:
  struct Watcher;
  struct Pending;

  void connect();
  void lost();
  static void connectCallback(const redisAsyncContext* c, int status);
  static void disconnectCallback(const redisAsyncContext* c, int status);
  static void replyCallback(redisAsyncContext* c, void* reply, void* privdata);
  static void subscriptionCallback(redisAsyncContext* c, void* reply, void* privdata);

  boost::asio::io_context& io_;
  std::string host_;
  int port_;
  redisAsyncContext* ctx_ = nullptr;
  std::shared_ptr<Watcher> watcher_;
  boost::asio::steady_timer retry_;
  bool connected_ = false;
  bool closing_ = false;
  std::function<void(const std::string&, const std::string&)> onMessage_;
  std::function<void()> onConnected_;
  std::function<void(const std::string&)> onSubscribed_;
};

}  // namespace quarrimo::server
