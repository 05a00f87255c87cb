#include "server/limits/redis_counter_store.hpp"

#include <cstdio>
#include <cstdlib>
#include <deque>

#include <boost/asio/steady_timer.hpp>

#include "server/redis/redis_client.hpp"

namespace quarrimo::server {

namespace asio = boost::asio;

namespace {

// KEYS: the counters the steps name. ARGV: five for each step, run in order: its kind, the
// number of its key, and three numbers (windows in ms). The answer: the step that stopped the
// question (0: none), then each step's value and ms left (-2: no counter).
const char* kLibrary = R"lua(#!lua name=quarrimo_counters

local function count(key)
  local v = redis.call('GET', key)
  if not v then return 0, -2 end
  return tonumber(v), redis.call('PTTL', key)
end

local function add(key, by, ms)
  local v = redis.call('INCRBY', key, by)
  local left = redis.call('PTTL', key)
  if left < 0 then
    left = ms
    redis.call('PEXPIRE', key, ms)
  end
  return v, left
end

redis.register_function('quarrimo_counters_run', function(keys, args)
  local out = {0}
  for s = 1, #args / 5 do
    local i = (s - 1) * 5
    local kind, key = args[i + 1], keys[tonumber(args[i + 2])]
    local a, b, c = tonumber(args[i + 3]), tonumber(args[i + 4]), tonumber(args[i + 5])
    local v, left = 0, -2
    if kind == 'p' then
      v, left = count(key)
    elseif kind == 'a' then
      v, left = add(key, a, b)
    elseif kind == 'l' then
      v, left = count(key)
      if v > 0 then v, left = add(key, a, b) end
    elseif kind == 'e' then
      redis.call('DEL', key)
    elseif kind == 's' then
      v, left = count(key)
      if v >= a and (b == 0 or count(keys[b]) <= 0) then
        out[1] = s
        out[#out + 1] = v
        out[#out + 1] = left
        return out
      end
    elseif kind == 'd' then
      local n = out[2 * a]
      if n >= b then v, left = add(key, 1, math.min(c, 1000 * 2 ^ math.min(n - b, 30))) end
    end
    out[#out + 1] = v
    out[#out + 1] = left
  end
  return out
end)
)lua";

// Rounds up, so a counter with any time left never shows 0 seconds: 1 ms gives 1, 1000 gives 1,
// 1001 gives 2.
std::int64_t secondsLeft(long long ms) { return (ms + 999) / 1000; }

// The key's number among `keys` (from 1, as Lua counts), adding it when it is new.
std::size_t keyNumber(std::vector<std::string>& keys, std::size_t first, const std::string& key) {
  for (std::size_t i = first; i < keys.size(); ++i)
    if (keys[i] == key) return i - first + 1;
  keys.push_back(key);
  return keys.size() - first;
}

}  // namespace

struct RedisCounterStore::Impl : std::enable_shared_from_this<Impl> {
  using Clock = std::chrono::steady_clock;

  struct Call {
    std::vector<std::string> command;
    // Given the reply; given nothing, it answers from this process's counters.
    std::function<void(const RedisValue*)> finish;
    Clock::time_point deadline;
    bool sent = false;
    bool reloaded = false;
    bool answered = false;
  };

  std::string prefix;
  Clock::duration timeout;
  RedisClient client;
  asio::steady_timer timer;
  bool timerArmed = false;
  bool closed = false;
  bool everConnected = false;
  // Set when a question found no connection; cleared when one is made. Meanwhile (and while a
  // connection that was there is made again) questions are answered here at once instead of
  // each waiting out the timeout; before the first connection they wait for it.
  bool down = false;
  // Unanswered questions, oldest first: those sent (replies come in the order sent), then
  // those waiting for a connection.
  std::deque<std::shared_ptr<Call>> calls;
  MemoryCounterStore here;

  Impl(asio::io_context& io, std::string host, int port, std::string p, Clock::duration t)
      : prefix(std::move(p)), timeout(t), client(io, std::move(host), port), timer(io) {}
  ~Impl() { timer.cancel(); }

  void start() {
    std::weak_ptr<Impl> weak = weak_from_this();
    client.onConnected([weak] {
      if (auto self = weak.lock()) self->connected();
    });
  }

  void connected() {
    down = false;
    everConnected = true;
    loadLibrary({});
    for (auto& call : calls)
      if (!call->answered && !call->sent) send(call);
  }

  void loadLibrary(std::function<void()> then) {
    client.command({"FUNCTION", "LOAD", "REPLACE", kLibrary}, [then = std::move(then)](const RedisValue& v) {
      if (v.failed()) std::fprintf(stderr, "redis counters: cannot load the functions: %s\n", v.text.c_str());
      if (then) then();
    });
  }

  void ask(std::shared_ptr<Call> call) {
    if (closed || (!client.connected() && (down || everConnected))) return answerHere(*call);
    call->deadline = Clock::now() + timeout;
    calls.push_back(call);
    if (client.connected()) send(call);
    watch();
  }

  void send(const std::shared_ptr<Call>& call) {
    call->sent = true;
    std::weak_ptr<Impl> weak = weak_from_this();
    client.command(call->command, [weak, call](const RedisValue& v) {
      if (auto self = weak.lock()) self->replied(call, v);
    });
  }

  void replied(const std::shared_ptr<Call>& call, const RedisValue& v) {
    if (call->answered) return;  // answered here when it took too long
    // A Redis whose functions were flushed has lost the library.
    if (v.failed() && !call->reloaded && v.text.find("Function not found") != std::string::npos) {
      call->reloaded = true;
      std::weak_ptr<Impl> weak = weak_from_this();
      loadLibrary([weak, call] {
        if (auto self = weak.lock(); self && !call->answered) self->send(call);
      });
      return;
    }
    if (v.failed()) {
      std::fprintf(stderr, "redis counters: %s; counting in this process\n", v.text.c_str());
      if (!client.connected()) down = true;
    }
    settle(*call, v.failed() ? nullptr : &v);
    while (!calls.empty() && calls.front()->answered) calls.pop_front();
  }

  void answerHere(Call& call) { settle(call, nullptr); }

  // Answers once; what the answer holds on to (the request waiting for it) goes with it, though
  // a late reply may still be due.
  void settle(Call& call, const RedisValue* v) {
    call.answered = true;
    auto finish = std::move(call.finish);
    call.finish = nullptr;
    call.command = {};
    finish(v);
  }

  void watch() {
    if (timerArmed || closed || calls.empty()) return;
    timerArmed = true;
    timer.expires_at(calls.front()->deadline);
    std::weak_ptr<Impl> weak = weak_from_this();
    timer.async_wait([weak](const boost::system::error_code& ec) {
      auto self = weak.lock();
      if (!self || ec) return;
      self->timerArmed = false;
      self->expire();
    });
  }

  void expire() {
    const auto now = Clock::now();
    bool late = false;
    while (!calls.empty() && (calls.front()->answered || calls.front()->deadline <= now)) {
      auto call = std::move(calls.front());
      calls.pop_front();
      if (call->answered) continue;
      late = true;
      if (!client.connected()) down = true;
      answerHere(*call);
    }
    if (late) std::fprintf(stderr, "redis counters: no answer in time; counting in this process\n");
    watch();
  }
};

RedisCounterStore::RedisCounterStore(asio::io_context& io, std::string host, int port, std::string prefix,
                                     std::chrono::milliseconds timeout)
    : impl_(std::make_shared<Impl>(io, std::move(host), port, std::move(prefix), timeout)) {
  impl_->start();
}

RedisCounterStore::~RedisCounterStore() = default;

void RedisCounterStore::close() {
  impl_->closed = true;
  impl_->timer.cancel();
  impl_->client.close();
}

bool RedisCounterStore::connected() const { return impl_->client.connected(); }

void RedisCounterStore::run(std::vector<Step> steps, std::int64_t now, Done done) {
  if (steps.empty()) return done(Answer{});
  auto call = std::make_shared<Impl::Call>();
  auto& cmd = call->command;
  cmd = {"FCALL", "quarrimo_counters_run", ""};
  const std::size_t first = cmd.size();
  for (const auto& s : steps) {
    keyNumber(cmd, first, impl_->prefix + s.key);
    if (!s.unless.empty()) keyNumber(cmd, first, impl_->prefix + s.unless);
  }
  cmd[first - 1] = std::to_string(cmd.size() - first);
  std::vector<std::string> args;
  args.reserve(steps.size() * 5);
  for (const auto& s : steps) {
    using K = Step::Kind;
    const char* kind = s.kind == K::Peek          ? "p"
                       : s.kind == K::Add         ? "a"
                       : s.kind == K::AddLive     ? "l"
                       : s.kind == K::Erase       ? "e"
                       : s.kind == K::StopAtLeast ? "s"
                                                  : "d";
    std::int64_t a = s.by, b = s.window * 1000, c = 0;
    if (s.kind == K::StopAtLeast) b = s.unless.empty() ? 0 : keyNumber(cmd, first, impl_->prefix + s.unless);
    if (s.kind == K::AddDelay) {
      a = static_cast<std::int64_t>(s.after) + 1;
      b = s.by;
      c = s.window * 1000;
    }
    args.insert(args.end(), {kind, std::to_string(keyNumber(cmd, first, impl_->prefix + s.key)), std::to_string(a),
                             std::to_string(b), std::to_string(c)});
  }
  cmd.insert(cmd.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));

  std::weak_ptr<Impl> weak = impl_;
  call->finish = [weak, steps = std::move(steps), now, done = std::move(done)](const RedisValue* v) {
    auto self = weak.lock();
    if (!self) return;
    Answer answer;
    if (v && v->kind == RedisValue::Kind::Array && v->items.size() % 2 == 1) {
      if (auto stop = v->items[0].integer; stop > 0) answer.stoppedAt = static_cast<std::size_t>(stop - 1);
      for (std::size_t i = 1; i + 1 < v->items.size(); i += 2) {
        long long value = v->items[i].integer, left = v->items[i + 1].integer;
        answer.counts.push_back(left == -2 ? Count{} : Count{value, now + secondsLeft(left)});
      }
    }
    // Every step up to the one that stopped has its count.
    const std::size_t ran = answer.stoppedAt ? *answer.stoppedAt + 1 : steps.size();
    if (!v || answer.counts.size() != ran || ran > steps.size() ||
        (answer.stoppedAt && steps[*answer.stoppedAt].kind != Step::Kind::StopAtLeast)) {
      if (v) std::fprintf(stderr, "redis counters: an answer of the wrong shape; counting in this process\n");
      answer = self->here.runNow(steps, now);
      answer.onlyHere = true;
    }
    done(answer);
  };
  impl_->ask(std::move(call));
}

void RedisCounterStore::live(std::vector<std::string> keys, std::int64_t now,
                             std::function<void(std::vector<bool>)> done) {
  if (keys.empty()) return done({});
  auto call = std::make_shared<Impl::Call>();
  // A counter runs out by its key's expiry, so MGET sees only live ones.
  call->command.reserve(keys.size() + 1);
  call->command.push_back("MGET");
  for (const auto& k : keys) call->command.push_back(impl_->prefix + k);
  std::weak_ptr<Impl> weak = impl_;
  call->finish = [weak, keys = std::move(keys), now, done = std::move(done)](const RedisValue* v) {
    auto self = weak.lock();
    if (!self) return;
    if (!v || v->kind != RedisValue::Kind::Array || v->items.size() != keys.size())
      return done(self->here.liveNow(keys, now));
    std::vector<bool> out;
    out.reserve(keys.size());
    for (const auto& e : v->items) out.push_back(e.kind == RedisValue::Kind::Text && std::atoll(e.text.c_str()) > 0);
    done(out);
  };
  impl_->ask(std::move(call));
}

}  // namespace quarrimo::server
