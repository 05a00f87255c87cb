/*
 * Keeps the channel logs in Redis streams and holds long polls in this process. Lua scripts append
 * and read over data_, while wakes_ subscribes to one wake-up channel per polled log, apart from
 * data_ because a subscribed connection is kept for messages. A poll first reads the log; if
 * nothing is there for it, hold() parks it until a wake-up makes fetch() read again, its timer
 * runs out, or a newer poll or the shutdown pushes it out. Wake-ups carry no messages, so what a
 * client receives comes from the log. run_ and lastId_ remember the latest place seen, for
 * currentToken().
 */
#include "server/pubsub/redis_pubsub.hpp"

#include <boost/asio/post.hpp>

#include "server/redis/channel_log_lua.hpp"

namespace quarrimo::server {

namespace asio = boost::asio;

namespace {

// How far back a poll without a token looks; poll() then keeps just the entries addressed to that
// subscriber.
constexpr int kFirstPollLookBackMs = 20000;

// KEYS: log, floor, run. ARGV: text, dest, max length, max age ms, ttl ms, wake channel, new run.
const std::string kPublishScript = std::string(kAppendToLogLua) + R"lua(
return append_to_log(KEYS[1], KEYS[2], KEYS[3], ARGV[1], ARGV[2], ARGV[3], ARGV[4], ARGV[5], ARGV[6], ARGV[7])
)lua";

// What the log holds after a token. Answers {run, last id, state, entries}: state "fresh" (no
// token: the entries of the last ARGV[4] ms), "ok" (the entries after the token) or "gone"
// (the token is of another run, from the future, or older than the log's floor).
// KEYS: log, floor, run. ARGV: token run ("" for none), token id, new run, look-back ms.
const char* kReadScript = R"lua(
local run = redis.call('GET', KEYS[3])
if not run then run = ARGV[3]; redis.call('SET', KEYS[3], run) end
local t = redis.call('TIME')
local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
local newest = redis.call('XREVRANGE', KEYS[1], '+', '-', 'COUNT', 1)
local last
if #newest > 0 then last = newest[1][1] else last = (now - 1) .. '-99999' end
local function less(a, b)
  local am, as = string.match(a, '^(%d+)-(%d+)$')
  local bm, bs = string.match(b, '^(%d+)-(%d+)$')
  am, as, bm, bs = tonumber(am), tonumber(as), tonumber(bm), tonumber(bs)
  return am < bm or (am == bm and as < bs)
end
if ARGV[1] == '' then
  return {run, last, 'fresh', redis.call('XRANGE', KEYS[1], (now - tonumber(ARGV[4])) .. '-0', '+')}
end
if ARGV[1] ~= run then return {run, last, 'gone', {}} end
local floor = redis.call('GET', KEYS[2])
if less(last, ARGV[2]) or (floor and less(ARGV[2], floor)) then return {run, last, 'gone', {}} end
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

// Shared between the channel's list and any read under way for it, so it outlives its removal from
// the list. `done` makes sure that it is answered once, whichever path gets there first.
struct RedisPubSub::Poll {
  std::string channel;
  std::string subscriber;
  std::string after;  // an entry id
  Respond respond;
  asio::steady_timer timer;
  bool done = false;
  explicit Poll(asio::io_context& io) : timer(io) {}
};

// What the read script answered, in C++ form; `state` is one of its "fresh", "ok" and "gone".
struct RedisPubSub::Read {
  bool ok = false;  // false: Redis could not be asked
  std::string run, last, state;
  std::vector<Entry> entries;
};

RedisPubSub::RedisPubSub(asio::io_context& io, PubSubOptions options, const std::string& host, int port,
                         std::string prefix)
    : io_(io),
      options_(options),
      prefix_(std::move(prefix)),
      data_(io, host, port),
      wakes_(io, host, port),
      random_(std::random_device{}()) {
  // The channel name is what follows the "wake" key prefix. With no poll waiting there is nothing
  // to read for, so just the id is kept; hold() compares it with the place of the next poll.
  wakes_.onMessage([this](const std::string& wakeChannel, const std::string& id) {
    auto name = wakeChannel.substr(key("wake", "").size());
    auto it = channels_.find(name);
    if (it == channels_.end()) return;
    if (it->second.polls.empty()) {
      it->second.lastWake = id;
      return;
    }
    wake(name);
  });
  wakes_.onSubscribed([this](const std::string& wakeChannel) {
    // What was published before the subscription took hold is read now.
    wake(wakeChannel.substr(key("wake", "").size()));
  });
  // A new connection has no subscriptions. Channels with waiting polls subscribe again, and the
  // confirmation triggers a read that catches up on what was missed; the others are marked
  // unsubscribed, so that hold() subscribes when next needed.
  wakes_.onConnected([this] {
    for (auto& [name, ch] : channels_) {
      ch.subscribed = !ch.polls.empty();
      if (ch.subscribed) wakes_.subscribe(key("wake", name));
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

void RedisPubSub::publish(const std::string& channel, nlohmann::json message, Published done) {
  std::string dest = destText(message);
  // Nothing is stored, yet the publish counts as done and gets the latest known place.
  if (dest == "admin") {
    if (done) done(true, currentToken());
    return;
  }
  // The replace handler swaps invalid UTF-8 for U+FFFD, where the default one would throw.
  std::string text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // With the default options 2 * 20000 + 60000 + 10000 = 110000 ms, longer than the log's age
  // limit and two full polls together.
  int ttlMs = 2 * options_.pollTimeoutMs + options_.logAgeMs + 10000;
  data_.command({"EVAL", kPublishScript, "3", key("log", channel), key("floor", channel), prefix_ + "run", text, dest,
                 std::to_string(options_.logSize), std::to_string(options_.logAgeMs), std::to_string(ttlMs),
                 key("wake", channel), newRun()},
                [this, done = std::move(done)](const RedisValue& v) {
                  bool stored = !v.failed() && v.items.size() == 2;
                  // Set before `done` runs, because currentToken() must then name the place of
                  // this very message. After a failure it still gives the earlier place.
                  if (stored) {
                    run_ = v.items[0].text;
                    lastId_ = v.items[1].text;
                  } else {
                    std::fprintf(stderr, "redis publish: %s\n", v.text.c_str());
                  }
                  if (done) done(stored, currentToken());
                });
}

// Calls `then` on failure too, with ok false, so that the caller can still answer its poll. The
// Read is valid only during that call.
void RedisPubSub::read(const std::string& channel, const std::string& tokenRun, const std::string& tokenId,
                       std::function<void(const Read&)> then) {
  data_.command({"EVAL", kReadScript, "3", key("log", channel), key("floor", channel), prefix_ + "run", tokenRun,
                 tokenId, newRun(), std::to_string(kFirstPollLookBackMs)},
                [this, then = std::move(then)](const RedisValue& v) {
                  Read r;
                  if (!v.failed() && v.items.size() == 4) {
                    r.ok = true;
                    r.run = v.items[0].text;
                    r.last = v.items[1].text;
                    r.state = v.items[2].text;
                    r.entries = entriesOf(v.items[3]);
                    run_ = r.run;
                    // Moves forward only: a quiet channel's last id can be older than one already
                    // seen on another channel.
                    if (idLess(lastId_, r.last)) lastId_ = r.last;
                  } else {
                    std::fprintf(stderr, "redis read: %s\n", v.text.c_str());
                  }
                  then(r);
                });
}

void RedisPubSub::poll(const std::string& channel, const std::string& subscriber, const std::string& token,
                       Respond respond) {
  std::string tokenRun, tokenId;
  bool fresh = token.empty() || token == "0";
  // The current token goes along with the error, so the client has a valid place to go on from.
  if (!fresh && !parseToken(token, tokenRun, tokenId)) {
    Reply r = errorReply(400, "malformed time token");
    r["timetoken"] = currentToken();
    respond(std::move(r));
    return;
  }
  read(channel, tokenRun, tokenId,
       [this, channel, subscriber, fresh, token, respond = std::move(respond)](const Read& r) mutable {
         if (!r.ok) {
           // The poll's own place goes back, so that it is tried again from there.
           Reply busy = errorReply(503, "server busy");
           if (!fresh) busy["timetoken"] = token;
           return respond(std::move(busy));
         }
         // The token's place can no longer be continued, so the client gets an empty list at once,
         // with the log's present end as its new place.
         if (r.state == "gone") return respond(messagesReply("", r.run, r.last));
         std::string mesg;
         for (const auto& e : r.entries) {
           // A new subscription gets only what was addressed to it a moment ago: on a slow
           // network the answer to its first publish can overtake its first poll.
           if (fresh && e.dest != subscriber) continue;
           // The list is built as text: "[" before the first entry, "," before the others, and "]"
           // when it is sent. An empty string therefore means that nothing was found.
           mesg += mesg.empty() ? "[" : ",";
           mesg += e.text;
         }
         if (!mesg.empty()) return respond(messagesReply(mesg + "]", r.run, r.last));
         // Once shut down, a poll whose read comes back empty is answered here, since no one would
         // wake it any more.
         if (shutDown_) return respond(timeoutReply(r.run, r.last));
         hold(channel, subscriber, r.run, r.last, std::move(respond));
       });
}

// Parks a poll that has read the log up to `after`. It must also catch a message that was
// published between that read and the wake-up subscription.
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
  // Answers this subscriber's oldest polls until there is room for the new one: with a limit of 2
  // and 2 waiting, one goes and one stays. Each leaves the list before it is answered, and held_
  // falls later, in answer().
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
  auto poll = std::make_shared<Poll>(io_);
  poll->channel = name;
  poll->subscriber = subscriber;
  poll->after = after;
  poll->respond = std::move(respond);
  ch.polls.push_back(poll);
  ++held_;
  poll->timer.expires_after(std::chrono::milliseconds(options_.pollTimeoutMs));
  // The handler holds a weak pointer, so the timer does not keep an answered poll alive. An error
  // code here means the wait was cancelled, as answer() does.
  std::weak_ptr<Poll> weak = poll;
  poll->timer.async_wait([this, weak](const boost::system::error_code& ec) {
    // `this` outlives every timer: the io_context stops before the service goes.
    if (ec) return;
    auto p = weak.lock();
    if (!p || p->done) return;
    if (auto it = channels_.find(p->channel); it != channels_.end()) it->second.polls.remove(p);
    // A message may be published and its wake-up not yet here: never skip it.
    answerFromLog(p);
  });
  // A first subscription reads once it is confirmed. On an existing one, a remembered wake-up
  // later than `after`, say "60-0" against "50-0", means that the log has grown since the read.
  if (!ch.subscribed) {
    ch.subscribed = true;
    wakes_.subscribe(key("wake", name));  // confirmed through onSubscribed, which reads
  } else if (!ch.lastWake.empty() && idLess(after, ch.lastWake)) {
    wake(name);  // announced between our read and now
  }
  ch.lastWake.clear();
}

// Every held poll ends here, so held_ is counted down exactly once for each. The callback is moved
// out first, so the poll no longer holds it while it runs.
void RedisPubSub::answer(const std::shared_ptr<Poll>& poll, Reply reply) {
  if (poll->done) return;
  poll->done = true;
  --held_;
  poll->timer.cancel();
  auto respond = std::move(poll->respond);
  respond(std::move(reply));
}

// The last read for a poll that is being let go; the caller must already have taken it off its
// channel's list. If Redis cannot be asked, the client gets a timeout with the poll's own place
// and can retry without a gap.
void RedisPubSub::answerFromLog(const std::shared_ptr<Poll>& poll) {
  read(poll->channel, run_, poll->after, [this, poll](const Read& r) {
    if (!r.ok) return answer(poll, timeoutReply(run_, poll->after));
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

// Keeps to one fetch per channel at a time. A wake-up during a fetch is noted instead of dropped,
// because the range under way may have been read before the new message was added.
void RedisPubSub::wake(const std::string& name) {
  auto it = channels_.find(name);
  if (it == channels_.end() || it->second.polls.empty()) return;
  if (it->second.fetching) {
    it->second.fetchAgain = true;
    return;
  }
  fetch(name);
}

// Needs at least one waiting poll, which wake() checks. One range serves them all: with polls
// after "50-0" and "70-0" it starts after "50-0", and each then skips what it already has.
void RedisPubSub::fetch(const std::string& name) {
  Channel& ch = channels_[name];
  ch.fetching = true;
  ch.fetchAgain = false;
  std::string from = ch.polls.front()->after;
  for (auto& p : ch.polls)
    if (idLess(p->after, from)) from = p->after;
  data_.command({"XRANGE", key("log", name), "(" + from, "+"}, [this, name](const RedisValue& v) {
    // Looked up afresh, because the reply comes later and the channel may have been erased by
    // then.
    auto it = channels_.find(name);
    if (it == channels_.end()) return;
    Channel& ch = it->second;
    ch.fetching = false;
    auto entries = entriesOf(v);
    if (!entries.empty() && idLess(lastId_, entries.back().id)) lastId_ = entries.back().id;
    // Answering may run arbitrary code; take the ready polls out first. Polls waiting after
    // the same place share one serialised reply.
    std::vector<std::pair<std::shared_ptr<Poll>, std::shared_ptr<const Reply>>> ready;
    std::unordered_map<std::string, std::shared_ptr<const Reply>> replies;
    for (auto p = ch.polls.begin(); p != ch.polls.end();) {
      auto& reply = replies[(*p)->after];
      if (!reply) {
        std::string mesg;
        for (const auto& e : entries) {
          if (!idLess((*p)->after, e.id)) continue;
          mesg += mesg.empty() ? "[" : ",";
          mesg += e.text;
        }
        if (!mesg.empty()) reply = std::make_shared<const Reply>(messagesReply(mesg + "]", run_, entries.back().id));
      }
      // A null reply means no entry lies after this poll's place, so it goes on waiting.
      if (reply) {
        ready.emplace_back(*p, reply);
        p = ch.polls.erase(p);
      } else {
        ++p;
      }
    }
    // Worked out before answering, since the callbacks may change the channel; wake() then looks
    // it up again by name.
    bool again = ch.fetchAgain && !ch.polls.empty();
    for (auto& [poll, reply] : ready) answer(poll, *reply);
    if (again) wake(name);
  });
}

// With the default options a channel goes after 2 * 20000 + 10000 = 50000 ms without polls.
// lastActivity is set when a poll is held, so publishing alone does not keep a channel here; its
// log stays in Redis. Channels with a fetch under way are left for a later round.
void RedisPubSub::collectIdleChannels() {
  auto now = std::chrono::steady_clock::now();
  auto idle = std::chrono::milliseconds(2 * options_.pollTimeoutMs + 10000);
  for (auto it = channels_.begin(); it != channels_.end();) {
    if (it->second.polls.empty() && !it->second.fetching && now - it->second.lastActivity > idle) {
      if (it->second.subscribed) wakes_.unsubscribe(key("wake", it->first));
      it = channels_.erase(it);
    } else {
      ++it;
    }
  }
}

// Belongs after shutdown() has had time to finish, as its last reads travel over data_.
void RedisPubSub::close() {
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
