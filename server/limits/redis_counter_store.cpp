/*
 * Keeps the counters as Redis keys that expire by themselves, read and changed over one blocking
 * connection. Each operation first calls connect, which reuses the open connection or, at most
 * once per retry interval, tries a new one. When there is no connection, or the reply is not the
 * expected one, add, peek and live answer from the in-process fallback store instead. Counts made
 * there are not carried over to Redis later.
 */
#include "server/limits/redis_counter_store.hpp"

#include <hiredis/hiredis.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace quarrimo::server {

namespace {

// KEYS: counter. ARGV: by, window ms. Adds, starting the window when the counter is new;
// {value, ms left}.
const char* kAddScript = R"lua(
local v = redis.call('INCRBY', KEYS[1], ARGV[1])
local left = redis.call('PTTL', KEYS[1])
if left < 0 then
  left = tonumber(ARGV[2])
  redis.call('PEXPIRE', KEYS[1], left)
end
return {v, left}
)lua";

// KEYS: counter. {value, ms left}, {0, -2} when there is none.
const char* kPeekScript = R"lua(
local v = redis.call('GET', KEYS[1])
if not v then return {0, -2} end
return {tonumber(v), redis.call('PTTL', KEYS[1])}
)lua";

// After a failure Redis is tried again this long after.
constexpr auto kRetry = std::chrono::seconds(1);

struct ReplyFree {
  void operator()(redisReply* r) const { freeReplyObject(r); }
};
using ReplyPtr = std::unique_ptr<redisReply, ReplyFree>;

// Rounds up, so a counter with any time left never shows 0 seconds: 1 ms gives 1, 1000 gives 1,
// 1001 gives 2.
std::int64_t secondsLeft(long long ms) { return (ms + 999) / 1000; }

}  // namespace

RedisCounterStore::RedisCounterStore(std::string host, int port, std::string prefix, int timeoutMs)
    : host_(std::move(host)), port_(port), prefix_(std::move(prefix)), timeoutMs_(timeoutMs) {
  // A failure here is only logged; the object is usable at once and counts in the fallback until a
  // later call connects.
  connect();
}

RedisCounterStore::~RedisCounterStore() { drop(); }

void RedisCounterStore::drop() {
  if (ctx_) redisFree(ctx_);
  ctx_ = nullptr;
}

bool RedisCounterStore::connect() {
  if (ctx_) return true;
  auto now = std::chrono::steady_clock::now();
  // Without this wait, each call during an outage could block for the whole connect timeout.
  if (now < nextTry_) return false;
  // Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000.
  timeval tv{timeoutMs_ / 1000, (timeoutMs_ % 1000) * 1000};
  ctx_ = redisConnectWithTimeout(host_.c_str(), port_, tv);
  // hiredis reports failure either as null or as a context with err set; the second kind still has
  // to be freed, which drop does.
  if (!ctx_ || ctx_->err) {
    std::fprintf(stderr, "redis counters: %s; counting in this process meanwhile\n",
                 ctx_ ? ctx_->errstr : "cannot connect");
    drop();
    nextTry_ = now + kRetry;
    return false;
  }
  // The timeout given to the connect call covers connecting only; this one bounds the wait for
  // each reply.
  redisSetTimeout(ctx_, tv);
  return true;
}

bool RedisCounterStore::reachable() { return connect(); }

CounterStore::Count RedisCounterStore::add(const std::string& key, std::int64_t by, std::int64_t windowSeconds,
                                           std::int64_t now) {
  if (connect()) {
    std::string k = prefix_ + key, b = std::to_string(by), w = std::to_string(windowSeconds * 1000);
    // Redis runs a script as one step, so no other client can come between the increment and the
    // setting of the expiry. Each %b takes a pointer and a length, so a key may hold any byte, and
    // hiredis splits the format rather than the values, so the script stays one argument.
    ReplyPtr r(static_cast<redisReply*>(redisCommand(ctx_, "EVAL %s 1 %b %b %b", kAddScript, k.data(), k.size(),
                                                     b.data(), b.size(), w.data(), w.size())));
    if (r && r->type == REDIS_REPLY_ARRAY && r->elements == 2)
      return Count{r->element[0]->integer, now + secondsLeft(r->element[1]->integer)};
    std::fprintf(stderr, "redis counters: %s\n", r && r->str ? r->str : ctx_->errstr);
    // A null reply means the connection itself failed, and hiredis cannot reuse such a context. An
    // error reply leaves it usable.
    if (!r) drop();
    nextTry_ = std::chrono::steady_clock::now() + kRetry;
  }
  return fallback_.add(key, by, windowSeconds, now);
}

CounterStore::Count RedisCounterStore::peek(const std::string& key, std::int64_t now) {
  if (connect()) {
    std::string k = prefix_ + key;
    ReplyPtr r(static_cast<redisReply*>(redisCommand(ctx_, "EVAL %s 1 %b", kPeekScript, k.data(), k.size())));
    if (r && r->type == REDIS_REPLY_ARRAY && r->elements == 2) {
      if (r->element[1]->integer == -2) return {};
      return Count{r->element[0]->integer, now + secondsLeft(r->element[1]->integer)};
    }
    std::fprintf(stderr, "redis counters: %s\n", r && r->str ? r->str : ctx_->errstr);
    if (!r) drop();
    nextTry_ = std::chrono::steady_clock::now() + kRetry;
  }
  return fallback_.peek(key, now);
}

std::vector<bool> RedisCounterStore::live(const std::vector<std::string>& keys, std::int64_t now) {
  // MGET without keys is an error in Redis, so an empty question is answered here.
  if (keys.empty()) return {};
  if (connect()) {
    // A counter runs out by its key's expiry, so MGET sees only live ones.
    std::vector<std::string> full;
    full.reserve(keys.size());
    for (const auto& k : keys) full.push_back(prefix_ + k);
    // argv holds pointers into the strings of full, so full must be complete before this point and
    // stay unchanged until the command has been sent.
    std::vector<const char*> argv{"MGET"};
    std::vector<std::size_t> lengths{4};
    for (const auto& k : full) {
      argv.push_back(k.data());
      lengths.push_back(k.size());
    }
    ReplyPtr r(static_cast<redisReply*>(
        redisCommandArgv(ctx_, static_cast<int>(argv.size()), argv.data(), lengths.data())));
    if (r && r->type == REDIS_REPLY_ARRAY && r->elements == keys.size()) {
      std::vector<bool> out;
      out.reserve(keys.size());
      for (std::size_t i = 0; i < r->elements; ++i) {
        const redisReply* e = r->element[i];
        // MGET answers in the order of the keys, with nil for a missing one; nil is not a string
        // and so gives false.
        out.push_back(e->type == REDIS_REPLY_STRING && std::strtoll(e->str, nullptr, 10) > 0);
      }
      return out;
    }
    std::fprintf(stderr, "redis counters: %s\n", r && r->str ? r->str : ctx_->errstr);
    if (!r) drop();
    nextTry_ = std::chrono::steady_clock::now() + kRetry;
  }
  return fallback_.live(keys, now);
}

void RedisCounterStore::erase(const std::string& key) {
  // The fallback is cleared even when Redis answers, or a count left from an earlier outage would
  // come back in the next one.
  fallback_.erase(key);
  if (!connect()) return;
  std::string k = prefix_ + key;
  ReplyPtr r(static_cast<redisReply*>(redisCommand(ctx_, "DEL %b", k.data(), k.size())));
  if (!r) drop();
}

}  // namespace quarrimo::server
