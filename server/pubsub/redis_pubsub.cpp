#include "server/pubsub/redis_pubsub.hpp"

#include <algorithm>
#include <iterator>

#include <boost/asio/post.hpp>

#include "server/redis/channel_log_lua.hpp"

namespace quarrimo::server {

namespace asio = boost::asio;

namespace {

// How far back a poll without a token looks; poll() then keeps just the entries addressed to that
// subscriber.
constexpr int kFirstPollLookBackMs = 20000;

// KEYS: log, floor, run. ARGV: text, dest, max length, max age ms, ttl ms, wake channel, new run.
const std::string kPublishScript = std::string(kChannelLogLua) + R"lua(
return append_to_log(KEYS[1], KEYS[2], KEYS[3], ARGV[1], ARGV[2], ARGV[3], ARGV[4], ARGV[5], ARGV[6], ARGV[7])
)lua";

// What the log holds after a token. Answers {run, place, state, entries}: the place is the
// log's newest entry (of all logs when it has none); state "fresh" (no token: the entries of
// the last ARGV[4] ms), "ok" (the entries after the token) or "gone" (the token is of another
// run, beyond the newest entry of all logs, or older than the log's floor).
// KEYS: log, floor, run. ARGV: token run ("" for none), token id, new run, look-back ms.
const std::string kReadScriptText = std::string(kChannelLogLua) + R"lua(
local function less(a, b)
  local am, as = string.match(a, '^(%d+)-(%d+)$')
  local bm, bs = string.match(b, '^(%d+)-(%d+)$')
  am, as, bm, bs = tonumber(am), tonumber(as), tonumber(bm), tonumber(bs)
  return am < bm or (am == bm and as < bs)
end
local place = log_place(KEYS[3], ARGV[3])
local run, top = place[1], place[2]
local t = redis.call('TIME')
local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
local newest = redis.call('XREVRANGE', KEYS[1], '+', '-', 'COUNT', 1)
local last = top
if #newest > 0 then
  last = newest[1][1]
  if less(top, last) then top = last end
end
if ARGV[1] == '' then
  return {run, last, 'fresh', redis.call('XRANGE', KEYS[1], (now - tonumber(ARGV[4])) .. '-0', '+')}
end
if ARGV[1] ~= run then return {run, last, 'gone', {}} end
local floor = redis.call('GET', KEYS[2])
if less(top, ARGV[2]) or (floor and less(ARGV[2], floor)) then return {run, last, 'gone', {}} end
return {run, last, 'ok', redis.call('XRANGE', KEYS[1], '(' .. ARGV[2], '+')}
)lua";

// Tests the half-open range [from, to): it must hold 1 to 20 characters, all decimal digits.
bool digits(const std::string& s, std::size_t from, std::size_t to) {
  if (from >= to || to - from > 20) return false;
  for (auto i = from; i < to; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// A token's place is one number: the entry id's milliseconds and sequence ("ms-seq") as
// ms * kSeqSpan + seq. No stream gets kSeqSpan entries within one millisecond.
constexpr std::uint64_t kSeqSpan = 100000;

// "1700000000123-4" becomes 170000000012300004. The sequence is capped at 99999 so that it cannot
// spill into the milliseconds, and an id without a dash gives "0".
std::string placeOf(const std::string& id) {
  auto dash = id.find('-');
  if (dash == std::string::npos) return "0";
  std::uint64_t ms = std::stoull(id.substr(0, dash)), seq = std::stoull(id.substr(dash + 1));
  return std::to_string(ms * kSeqSpan + std::min(seq, kSeqSpan - 1));
}

}  // namespace

// "<run>-<place>" into its run and its entry id.
bool RedisPubSub::parseToken(const std::string& token, std::string& run, std::string& id) {
  auto a = token.find('-');
  if (a == std::string::npos || !digits(token, 0, a) || !digits(token, a + 1, token.size())) return false;
  // Any 19-digit number fits in 64 bits, while a 20-digit one may not, and stoull would throw. The
  // run may be longer, as it is never converted.
  if (token.size() - a - 1 > 19) return false;
  std::uint64_t place = std::stoull(token.substr(a + 1));
  run = token.substr(0, a);
  // Undoes placeOf: 170000000012300004 gives back "1700000000123-4".
  id = std::to_string(place / kSeqSpan) + "-" + std::to_string(place % kSeqSpan);
  return true;
}

namespace {

// Compares the numbers, not the text: as text "5-10" would sort before "5-9". Both arguments must
// be entry ids, since stoull throws where it finds no digits.
bool idLess(const std::string& a, const std::string& b) {
  auto da = a.find('-'), db = b.find('-');
  auto ma = std::stoull(a.substr(0, da)), mb = std::stoull(b.substr(0, db));
  if (ma != mb) return ma < mb;
  return std::stoull(a.substr(da + 1)) < std::stoull(b.substr(db + 1));
}

// A "dest" that is neither string nor integer counts as none, so the message is stored as an
// unaddressed one.
std::string destText(const nlohmann::json& message) {
  auto it = message.find("dest");
  if (it == message.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return std::to_string(it->get<long long>());
  return {};
}

struct Entry {
  std::string id, text, dest;
};

// Each item is a pair of the entry id and a flat list of field names and values, as XRANGE returns
// it. Field "m" holds the message text and "d" its dest; other fields are ignored.
std::vector<Entry> entriesOf(const RedisValue& list) {
  std::vector<Entry> out;
  for (const auto& e : list.items) {
    if (e.items.size() < 2) continue;
    Entry entry{e.items[0].text, {}, {}};
    const auto& fields = e.items[1].items;
    for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
      if (fields[i].text == "m")
        entry.text = fields[i + 1].text;
      else if (fields[i].text == "d")
        entry.dest = fields[i + 1].text;
    }
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace

// What the read script answered, in C++ form; `state` is one of its "fresh", "ok" and "gone".
struct RedisPubSub::Read {
  bool ok = false;  // false: Redis could not be asked
  std::string run, last, state;
  std::vector<Entry> entries;
};

namespace {

// A followed channel keeps its newest entries for the polls that come back a little behind
// (a room's players poll again one by one as messages come, each a round trip after its
// answer); older ones are read from Redis. Every room's channel keeps them, and a new board
// brings one per player, so they are kept no longer than such a round trip needs.
constexpr std::size_t kTailMost = 8;
constexpr auto kTailAge = std::chrono::seconds(1);
// How soon a channel whose read failed (Redis out of reach, say) is read again.
constexpr int kStaleRetryMs = 250;

// A wake-up: "<run> <entry id>\n<message>".
bool parseWake(const std::string& payload, std::string& run, std::string& id, std::string& text) {
  auto space = payload.find(' ');
  auto line = payload.find('\n');
  if (space == std::string::npos || line == std::string::npos || space > line) return false;
  run = payload.substr(0, space);
  id = payload.substr(space + 1, line - space - 1);
  auto dash = id.find('-');
  if (run.empty() || dash == std::string::npos || !digits(id, 0, dash) || !digits(id, dash + 1, id.size()))
    return false;
  text = payload.substr(line + 1);
  return true;
}

}  // namespace

RedisPubSub::RedisPubSub(asio::io_context& io, PubSubOptions options, const std::string& host, int port,
                         std::string prefix)
    : io_(io),
      options_(options),
      prefix_(std::move(prefix)),
      data_(io, host, port),
      wakes_(io, host, port),
      publishScript_{&kPublishScript, {}},
      readScript_{&kReadScriptText, {}},
      random_(std::random_device{}()),
      dueTimer_(io),
      staleTimer_(io) {
  data_.onConnected([this] { loadScripts(); });
  wakes_.onMessage([this](const std::string& wakeChannel, const std::string& payload) {
    onWake(wakeChannel.substr(key("wake", "").size()), payload);
  });
  wakes_.onSubscribed([this](const std::string& wakeChannel) {
    // What was published before the subscription took hold is read now.
    auto name = wakeChannel.substr(key("wake", "").size());
    auto it = channels_.find(name);
    if (it != channels_.end() && it->second.watch == Watch::Subscribing) follow(name);
  });
  wakes_.onConnected([this] {
    // Wake-ups may have been missed while the connection was down: each channel is read again.
    for (auto& [name, ch] : channels_) {
      ch.tail.clear();
      ch.arrived.clear();
      ch.watch = ch.polls.empty() ? Watch::None : Watch::Subscribing;
      if (ch.watch == Watch::Subscribing) wakes_.subscribe(key("wake", name));
    }
  });
}

RedisPubSub::~RedisPubSub() = default;

// Gives prefix + kind + ":" + channel. The run's key is built without it, since one run covers all
// channels.
std::string RedisPubSub::key(const char* kind, const std::string& channel) const {
  return prefix_ + kind + ":" + channel;
}

// Nine digits, from 100000000 to 999999999. It is a proposal: the read script stores it only when
// Redis holds no run yet, and otherwise keeps the existing one.
std::string RedisPubSub::newRun() { return std::to_string(random_() % 900000000u + 100000000u); }

std::string RedisPubSub::currentToken() const { return run_ + "-" + placeOf(lastId_); }

std::string RedisPubSub::tokenOf(const std::string& run, const std::string& id) { return run + "-" + placeOf(id); }

// `mesg` is already a JSON list as text and is spliced in without parsing; empty stands for no
// messages.
Reply RedisPubSub::messagesReply(const std::string& mesg, const std::string& run, const std::string& id) const {
  return rawReply("{\"status\":200,\"mesg\":" + (mesg.empty() ? std::string("[]") : mesg) + ",\"timetoken\":\"" + run +
                  "-" + placeOf(id) + "\"}");
}

Reply RedisPubSub::timeoutReply(const std::string& run, const std::string& id) const {
  return Reply{
      {"status", 200}, {"code", "timeout"}, {"mesg", nlohmann::json::array()}, {"timetoken", run + "-" + placeOf(id)}};
}

void RedisPubSub::loadScripts() {
  for (Script* s : {&publishScript_, &readScript_})
    data_.command({"SCRIPT", "LOAD", *s->body}, [s](const RedisValue& v) {
      if (v.kind == RedisValue::Kind::Text) s->sha = v.text;
    });
}

// The script by its digest once Redis has it, so that its text is not sent and hashed on every
// call; by its text before that, or when Redis has lost its scripts.
void RedisPubSub::eval(Script& script, std::vector<std::string> args, RedisClient::Done done) {
  std::vector<std::string> command{script.sha.empty() ? "EVAL" : "EVALSHA",
                                   script.sha.empty() ? *script.body : script.sha};
  command.insert(command.end(), args.begin(), args.end());
  const bool bySha = !script.sha.empty();
  data_.command(command,
                [this, &script, bySha, args = std::move(args), done = std::move(done)](const RedisValue& v) mutable {
                  if (bySha && v.failed() && v.text.rfind("NOSCRIPT", 0) == 0) {
                    script.sha.clear();
                    eval(script, std::move(args), std::move(done));
                    loadScripts();
                    return;
                  }
                  if (!v.failed()) failures_.succeeded();
                  done(v);
                });
}

void RedisPubSub::publish(const std::string& channel, nlohmann::json message, Published done) {
  std::string dest = destText(message);
  if (dest == "admin") {
    if (done) done(true, currentToken());
    return;
  }
  std::string text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  int ttlMs = 2 * options_.pollTimeoutMs + options_.logAgeMs + 10000;
  eval(publishScript_,
       {"3", key("log", channel), key("floor", channel), prefix_ + "run", text, dest, std::to_string(options_.logSize),
        std::to_string(options_.logAgeMs), std::to_string(ttlMs), key("wake", channel), newRun()},
       [this, channel, done = std::move(done)](const RedisValue& v) {
         bool stored = !v.failed() && v.items.size() == 2;
         if (!stored) {
           failures_.failed("publish: " + v.text);
           if (done) done(false, currentToken());
           return;
         }
         if (v.items[0].text != run_) lastId_ = v.items[1].text;
         run_ = v.items[0].text;
         if (idLess(lastId_, v.items[1].text)) lastId_ = v.items[1].text;
         if (auto it = channels_.find(channel); it != channels_.end()) {
           Channel& ch = it->second;
           if (ch.wroteRun != v.items[0].text || idLess(ch.wrote, v.items[1].text)) {
             ch.wroteRun = v.items[0].text;
             ch.wrote = v.items[1].text;
           }
         }
         // Its own place, not the newest this process knows of: a message of this channel
         // from another process may lie between the two.
         if (done) done(true, tokenOf(v.items[0].text, v.items[1].text));
       });
}

void RedisPubSub::read(const std::string& channel, const std::string& tokenRun, const std::string& tokenId,
                       std::function<void(const Read&)> then) {
  eval(readScript_,
       {"3", key("log", channel), key("floor", channel), prefix_ + "run", tokenRun, tokenId, newRun(),
        std::to_string(kFirstPollLookBackMs)},
       [this, then = std::move(then)](const RedisValue& v) {
         Read r;
         if (!v.failed() && v.items.size() == 4) {
           r.ok = true;
           r.run = v.items[0].text;
           r.last = v.items[1].text;
           r.state = v.items[2].text;
           r.entries = entriesOf(v.items[3]);
           if (r.run != run_) lastId_ = r.last;
           run_ = r.run;
           if (idLess(lastId_, r.last)) lastId_ = r.last;
         } else {
           failures_.failed("read: " + v.text);
         }
         then(r);
       });
}

std::string RedisPubSub::tailAfter(const Channel& ch, const std::string& id) const {
  std::string mesg;
  for (const auto& e : ch.tail) {
    if (!idLess(id, e.id)) continue;
    mesg += mesg.empty() ? "[" : ",";
    mesg += e.text;
  }
  return mesg.empty() ? mesg : mesg + "]";
}

void RedisPubSub::poll(const std::string& channel, const std::string& subscriber, const std::string& token,
                       Respond respond) {
  std::string tokenRun, tokenId;
  bool fresh = token.empty() || token == "0";
  if (!fresh && !parseToken(token, tokenRun, tokenId)) {
    Reply r = errorReply(400, "malformed time token");
    r["timetoken"] = currentToken();
    respond(std::move(r));
    return;
  }
  if (!fresh) {
    // A followed channel answers from what its wake-ups brought, when they reach back far enough.
    auto it = channels_.find(channel);
    if (it != channels_.end() && it->second.watch == Watch::Live && tokenRun == it->second.run &&
        !idLess(tokenId, it->second.since) && !idLess(it->second.head, tokenId) &&
        (it->second.wroteRun != it->second.run || !idLess(it->second.head, it->second.wrote))) {
      Channel& ch = it->second;
      ch.lastActivity = std::chrono::steady_clock::now();
      std::string mesg = tailAfter(ch, tokenId);
      if (!mesg.empty()) return respond(messagesReply(mesg, ch.run, ch.head));
      if (shutDown_) return respond(timeoutReply(ch.run, ch.head));
      return hold(channel, subscriber, ch.run, ch.head, std::move(respond));
    }
  }
  read(channel, tokenRun, tokenId,
       [this, channel, subscriber, fresh, token, respond = std::move(respond)](const Read& r) mutable {
         if (!r.ok) {
           // The poll's own place goes back, so that it is tried again from there.
           Reply busy = errorReply(503, "server busy");
           if (!fresh) busy["timetoken"] = token;
           return respond(std::move(busy));
         }
         if (r.state == "gone") return respond(messagesReply("", r.run, r.last));
         std::string mesg;
         for (const auto& e : r.entries) {
           // A new subscription gets only what was addressed to it a moment ago: on a slow
           // network the answer to its first publish can overtake its first poll.
           if (fresh && e.dest != subscriber) continue;
           mesg += mesg.empty() ? "[" : ",";
           mesg += e.text;
         }
         if (!mesg.empty()) return respond(messagesReply(mesg + "]", r.run, r.last));
         if (shutDown_) return respond(timeoutReply(r.run, r.last));
         hold(channel, subscriber, r.run, r.last, std::move(respond));
       });
}

void RedisPubSub::hold(const std::string& name, const std::string& subscriber, const std::string& run,
                       const std::string& after, Respond respond) {
  if (held_ >= options_.maxHeldPolls) {
    Reply busy = errorReply(503, "server busy");
    busy["timetoken"] = run + "-" + placeOf(after);
    respond(std::move(busy));
    return;
  }
  Channel& ch = channels_[name];
  ch.lastActivity = std::chrono::steady_clock::now();
  // A client that re-subscribes leaves its old poll behind; keep at most a few per subscriber.
  std::size_t mine = 0;
  for (auto& p : ch.polls)
    if (p->subscriber == subscriber) ++mine;
  for (auto p = ch.polls.begin(); p != ch.polls.end() && mine >= options_.maxPollsPerSubscriber;) {
    if ((*p)->subscriber != subscriber) {
      ++p;
      continue;
    }
    auto old = *p;
    p = ch.polls.erase(p);
    --mine;
    answerFromLog(old);
  }
  auto poll = std::make_shared<Poll>();
  poll->channel = name;
  poll->subscriber = subscriber;
  poll->run = run;
  poll->after = after;
  poll->respond = std::move(respond);
  poll->due = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.pollTimeoutMs);
  ch.polls.push_back(poll);
  ++held_;
  due_.push_back(*poll);
  if (!dueArmed_) armDue();
  switch (ch.watch) {
    case Watch::None:
      ch.watch = Watch::Subscribing;
      wakes_.subscribe(key("wake", name));  // confirmed through onSubscribed, which reads
      break;
    case Watch::Stale:
      follow(name);
      break;
    case Watch::Live:
      // Announced between its read and now.
      answerFollowed(ch);
      break;
    default:
      break;
  }
}

void RedisPubSub::answer(const std::shared_ptr<Poll>& poll, Reply reply) {
  if (poll->done) return;
  poll->done = true;
  --held_;
  poll->unlink();
  auto respond = std::move(poll->respond);
  respond(std::move(reply));
}

void RedisPubSub::answerFromLog(const std::shared_ptr<Poll>& poll) {
  read(poll->channel, poll->run, poll->after, [this, poll](const Read& r) {
    if (!r.ok) return answer(poll, timeoutReply(poll->run, poll->after));
    std::string mesg;
    for (const auto& e : r.entries) {
      mesg += mesg.empty() ? "[" : ",";
      mesg += e.text;
    }
    if (mesg.empty())
      answer(poll, timeoutReply(r.run, r.last));
    else
      answer(poll, messagesReply(mesg + "]", r.run, r.last));
  });
}

void RedisPubSub::armDue() {
  if (due_.empty()) return;
  dueArmed_ = true;
  dueTimer_.expires_at(due_.front().due);
  dueTimer_.async_wait([this](const boost::system::error_code& ec) {
    // `this` outlives the timer: the io_context stops before the service goes.
    dueArmed_ = false;
    if (!ec) expireDue();
  });
}

void RedisPubSub::expireDue() {
  const auto now = std::chrono::steady_clock::now();
  std::vector<std::shared_ptr<Poll>> expired;
  while (!due_.empty() && due_.front().due <= now) {
    Poll& p = due_.front();
    due_.pop_front();
    auto it = channels_.find(p.channel);
    if (it == channels_.end()) continue;
    auto& polls = it->second.polls;
    auto held = std::find_if(polls.begin(), polls.end(), [&p](const auto& q) { return q.get() == &p; });
    if (held == polls.end()) continue;  // taken out already, and being answered from the log
    expired.push_back(std::move(*held));
    polls.erase(held);
  }
  // From Redis, not from the wake-ups: a flushed Redis says so only when asked.
  for (auto& p : expired) answerFromLog(p);
  if (!dueArmed_) armDue();
}

// Reads the channel once after its subscription took hold; the wake-ups that come meanwhile
// are kept aside and laid after what the read brought.
void RedisPubSub::follow(const std::string& name) {
  Channel& ch = channels_[name];
  ch.watch = Watch::Reading;
  ch.arrived.clear();
  std::string run = run_, from = "0-0";
  if (!ch.polls.empty()) {
    run = ch.polls.front()->run;
    from = ch.polls.front()->after;
    for (auto& p : ch.polls)
      if (idLess(p->after, from)) from = p->after;
  }
  read(name, run, from, [this, name, from](const Read& r) {
    auto it = channels_.find(name);
    if (it == channels_.end() || it->second.watch != Watch::Reading) return;
    Channel& ch = it->second;
    if (!r.ok) {
      ch.watch = Watch::Stale;
      ch.arrived.clear();
      // Its held polls would otherwise wait for their timeout: nothing else reads it again
      // until another poll comes.
      retryStale();
      return;
    }
    ch.run = r.run;
    ch.head = r.last;
    ch.tail.clear();
    if (r.state == "ok") {
      ch.since = from;
      auto now = std::chrono::steady_clock::now();
      for (auto& e : r.entries) ch.tail.push_back(Logged{std::move(e.id), std::move(e.text), now});
    } else {
      ch.since = r.last;
    }
    ch.watch = Watch::Live;
    auto arrived = std::move(ch.arrived);
    ch.arrived.clear();
    for (auto& w : arrived) {
      if (w.run != ch.run) return follow(name);  // Redis was flushed meanwhile
      if (idLess(ch.head, w.id)) append(ch, std::move(w.id), std::move(w.text));
    }
    forget(ch, std::chrono::steady_clock::now());
    answerFollowed(ch);
  });
}

void RedisPubSub::retryStale() {
  if (staleArmed_ || shutDown_) return;
  staleArmed_ = true;
  staleTimer_.expires_after(std::chrono::milliseconds(kStaleRetryMs));
  staleTimer_.async_wait([this](const boost::system::error_code& ec) {
    // `this` outlives the timer: the io_context stops before the service goes.
    staleArmed_ = false;
    if (ec || shutDown_) return;
    std::vector<std::string> stale;
    for (auto& [name, ch] : channels_)
      if (ch.watch == Watch::Stale && !ch.polls.empty()) stale.push_back(name);
    for (const auto& name : stale) follow(name);
  });
}

void RedisPubSub::onWake(const std::string& name, const std::string& payload) {
  auto it = channels_.find(name);
  if (it == channels_.end()) return;
  Channel& ch = it->second;
  Wake w;
  if (!parseWake(payload, w.run, w.id, w.text)) {
    std::fprintf(stderr, "redis pubsub: a wake-up not understood on %s\n", name.c_str());
    if (ch.watch == Watch::Live) follow(name);
    return;
  }
  if (ch.watch == Watch::Reading) {
    ch.arrived.push_back(std::move(w));
    return;
  }
  if (ch.watch != Watch::Live) return;  // before the subscription's read, which covers it
  if (w.run != ch.run) {
    // A flushed or replaced Redis: the held polls hear of the new run from the log.
    std::vector<std::shared_ptr<Poll>> polls(ch.polls.begin(), ch.polls.end());
    ch.polls.clear();
    ch.tail.clear();
    for (auto& p : polls) answerFromLog(p);
    follow(name);
    return;
  }
  if (!idLess(ch.head, w.id)) return;  // already read
  if (w.run == run_ && idLess(lastId_, w.id)) lastId_ = w.id;
  append(ch, std::move(w.id), std::move(w.text));
  forget(ch, std::chrono::steady_clock::now());
  answerFollowed(ch);
}

void RedisPubSub::append(Channel& ch, std::string id, std::string text) {
  ch.head = id;
  ch.tail.push_back(Logged{std::move(id), std::move(text), std::chrono::steady_clock::now()});
}

// Drops the oldest entries kept past their use; a poll from before them is read from Redis.
void RedisPubSub::forget(Channel& ch, std::chrono::steady_clock::time_point now) {
  auto keep = ch.tail.begin();
  while (keep != ch.tail.end() &&
         (static_cast<std::size_t>(ch.tail.end() - keep) > kTailMost || now - keep->at > kTailAge))
    ++keep;
  if (keep == ch.tail.begin()) return;
  ch.since = std::move(std::prev(keep)->id);
  ch.tail.erase(ch.tail.begin(), keep);
  // Every followed channel has a tail, mostly of an entry or two; one grown for a burst (a new
  // board's answers to each player) gives its room back.
  if (ch.tail.capacity() > 2 * ch.tail.size() + 2) ch.tail.shrink_to_fit();
}

// Answers the held polls that the entries followed so far reach; polls waiting after the same
// place share one serialised reply.
void RedisPubSub::answerFollowed(Channel& ch) {
  // Answering may run arbitrary code; take the ready polls out first.
  std::vector<std::pair<std::shared_ptr<Poll>, std::shared_ptr<const Reply>>> ready;
  std::vector<std::shared_ptr<Poll>> behind;
  std::unordered_map<std::string, std::shared_ptr<const Reply>> replies;
  for (auto p = ch.polls.begin(); p != ch.polls.end();) {
    const auto& poll = *p;
    if (poll->run != ch.run || idLess(poll->after, ch.since)) {
      behind.push_back(poll);
      p = ch.polls.erase(p);
      continue;
    }
    auto& reply = replies[poll->after];
    if (!reply) {
      std::string mesg = tailAfter(ch, poll->after);
      if (!mesg.empty()) reply = std::make_shared<const Reply>(messagesReply(mesg, ch.run, ch.head));
    }
    if (reply) {
      ready.emplace_back(poll, reply);
      p = ch.polls.erase(p);
    } else {
      ++p;
    }
  }
  for (auto& poll : behind) answerFromLog(poll);
  for (auto& [poll, reply] : ready) answer(poll, *reply);
}

void RedisPubSub::collectIdleChannels() {
  auto now = std::chrono::steady_clock::now();
  auto idle = std::chrono::milliseconds(2 * options_.pollTimeoutMs + 10000);
  for (auto it = channels_.begin(); it != channels_.end();) {
    Channel& ch = it->second;
    if (ch.polls.empty() && ch.watch != Watch::Reading && now - ch.lastActivity > idle) {
      if (ch.watch != Watch::None) wakes_.unsubscribe(key("wake", it->first));
      it = channels_.erase(it);
    } else {
      if (ch.watch == Watch::Live) forget(ch, now);
      ++it;
    }
  }
}

void RedisPubSub::close() {
  // Every held poll was answered at shutdown; the timer would keep the loop (and the process)
  // waiting until the last one's due time.
  dueTimer_.cancel();
  staleTimer_.cancel();
  data_.close();
  wakes_.close();
}

void RedisPubSub::shutdown() {
  if (shutDown_) return;
  // Set first, so that a poll still reading the log is answered when its read returns and not
  // held.
  shutDown_ = true;
  // All polls are taken off their lists before the first is answered, so the loop over channels_
  // is not disturbed by the callbacks.
  std::vector<std::shared_ptr<Poll>> all;
  for (auto& [name, ch] : channels_) {
    for (auto& p : ch.polls) all.push_back(p);
    ch.polls.clear();
  }
  // Each is answered with what the log holds for it, so that clients hear the last messages.
  for (auto& p : all) answerFromLog(p);
}

}  // namespace quarrimo::server
