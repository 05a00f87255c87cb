#include "server/pubsub/pubsub.hpp"

#include <boost/asio/post.hpp>

#include "server/http/coarse_clock.hpp"

namespace quarrimo::server {

namespace asio = boost::asio;

namespace {
constexpr int kFirstPollLookBackMs = 20000;
constexpr std::size_t kSparePolls = 4096;
}

namespace {

std::string destText(const nlohmann::json& message) {
  auto it = message.find("dest");
  if (it == message.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return std::to_string(it->get<long long>());
  return {};
}

}  // namespace

bool PubSub::parseToken(const std::string& token, std::uint32_t& epoch, std::uint64_t& seq) {
  auto dash = token.find('-');
  if (dash == std::string::npos || dash == 0 || dash + 1 >= token.size() || dash > 10 || token.size() - dash - 1 > 19)
    return false;
  std::uint64_t e = 0, s = 0;
  for (std::size_t i = 0; i < dash; ++i) {
    if (token[i] < '0' || token[i] > '9') return false;
    e = e * 10 + static_cast<std::uint64_t>(token[i] - '0');
  }
  for (std::size_t i = dash + 1; i < token.size(); ++i) {
    if (token[i] < '0' || token[i] > '9') return false;
    s = s * 10 + static_cast<std::uint64_t>(token[i] - '0');
  }
  if (e > 0xffffffffull) return false;
  epoch = static_cast<std::uint32_t>(e);
  seq = s;
  return true;
}

PubSub::PubSub(asio::io_context& io, PubSubOptions options, std::uint32_t epoch)
    : io_(io), options_(options), epoch_(epoch), timeouts_(io) {}

PubSub::~PubSub() {
  for (Poll* p : spare_) delete p;
}

// Unanswered polls go with their channel (their lists unlink them as they go).
PubSub::Channel::~Channel() {
  polls.clear_and_dispose([](Poll* p) { delete p; });
}

bool PubSub::validChannelName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              c == '.' || c == ':';
    if (!ok) return false;
  }
  return true;
}

std::string PubSub::currentToken() const { return std::to_string(epoch_) + "-" + std::to_string(seq_); }

PubSub::Channel& PubSub::channel(const std::string& name) {
  auto [it, created] = channels_.try_emplace(name);
  if (created) it->second.floor = seq_;
  it->second.lastActivity = coarseNow();
  return it->second;
}

Reply PubSub::messagesReply(const std::string& mesg) const {
  std::string token = currentToken();
  std::string text;
  text.reserve(mesg.size() + token.size() + 48);
  text += "{\"status\":200,\"mesg\":";
  text += mesg.empty() ? std::string_view("[]") : std::string_view(mesg);
  text += ",\"timetoken\":\"";
  text += token;
  text += "\"}";
  return rawReply(std::move(text));
}

Reply PubSub::timeoutReply() const {
  return Reply{{"status", 200}, {"code", "timeout"}, {"mesg", nlohmann::json::array()}, {"timetoken", currentToken()}};
}

void PubSub::publish(const std::string& name, nlohmann::json message, Published done) {
  std::string dest = destText(message);
  if (dest == "admin") {
    if (done) done(true, currentToken());
    return;
  }
  Channel& ch = channel(name);
  auto now = coarseNow();
  ch.log.push_back(
      Entry{++seq_, std::move(dest), message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), now});
  logBytes_ += ch.log.back().text.size();
  if (ch.log.size() == 1) fronts_[ch.log.front().seq] = name;
  auto maxAge = std::chrono::milliseconds(options_.logAgeMs);
  while (ch.log.size() > options_.logSize || (ch.log.size() > 1 && now - ch.log.front().at > maxAge))
    dropOldest(name, ch);
  // Over the budget of all logs: the oldest messages anywhere go (their pollers come back
  // too late and start again from now, as after a long absence).
  while (logBytes_ > options_.maxLogBytes && !fronts_.empty()) {
    auto oldest = fronts_.begin()->second;
    dropOldest(oldest, channels_.at(oldest));
  }
  if (!ch.polls.empty() && !ch.flushPosted) {
    ch.flushPosted = true;
    // `ch` stays until then: a channel with a flush to come is not collected.
    asio::post(io_, [this, &ch] { flush(ch); });
  }
  if (done) done(true, currentToken());
}

void PubSub::dropOldest(const std::string& name, Channel& ch) {
  fronts_.erase(ch.log.front().seq);
  logBytes_ -= ch.log.front().text.size();
  ch.floor = ch.log.front().seq;
  ch.log.pop_front();
  if (!ch.log.empty()) fronts_[ch.log.front().seq] = name;
}

std::string PubSub::pending(const Channel& ch, std::uint64_t after) const {
  std::string mesg;
  // The log is ordered by seq: walk back to the first entry after `after`.
  auto it = ch.log.end();
  std::size_t size = 1;
  while (it != ch.log.begin() && std::prev(it)->seq > after) size += (--it)->text.size() + 1;
  if (it == ch.log.end()) return mesg;
  mesg.reserve(size);
  // Every subscriber gets every message of the channel, whoever it is addressed to: clients
  // pick out their own by `dest`. ("admin" messages never enter the log.)
  for (; it != ch.log.end(); ++it) {
    mesg += mesg.empty() ? "[" : ",";
    mesg += it->text;
  }
  if (!mesg.empty()) mesg += "]";
  return mesg;
}

void PubSub::answer(Poll* poll, Reply reply) {
  --held_;
  auto respond = std::move(poll->respond);
  recycle(poll);
  respond(std::move(reply));
}

void PubSub::recycle(Poll* poll) {
  poll->inChannel.unlink();
  poll->inDeadlines.unlink();
  poll->respond = nullptr;
  // Enough for the polls answered in a burst and held again at once; a spike's worth goes.
  if (spare_.size() < kSparePolls)
    spare_.push_back(poll);
  else
    delete poll;
}

void PubSub::answerNow(const Channel& ch, Poll* poll) {
  auto mesg = pending(ch, poll->after);
  if (mesg.empty())
    answer(poll, timeoutReply());
  else
    answer(poll, messagesReply(mesg));
}

void PubSub::flush(Channel& ch) {
  ch.flushPosted = false;
  // Answering may run arbitrary code; take the ready polls out first. The polls of a channel
  // mostly wait after the same place: their reply is built once (a raw text, copied as one
  // block for each).
  // The lists are kept from one flush to the next (a flush that runs inside another's
  // answers gets fresh ones).
  auto replies = std::move(flushReplies_);  // by place; a few at most
  auto ready = std::move(flushReady_);
  replies.clear();
  ready.clear();
  for (auto p = ch.polls.begin(); p != ch.polls.end();) {
    std::size_t at = 0;
    while (at < replies.size() && replies[at].first != p->after) ++at;
    if (at == replies.size()) {
      auto mesg = pending(ch, p->after);
      replies.emplace_back(p->after, mesg.empty() ? Reply() : messagesReply(mesg));
    }
    if (!replies[at].second.is_null()) {
      ready.emplace_back(&*p, at);
      p = ch.polls.erase(p);
    } else {
      ++p;
    }
  }
  for (std::size_t i = 0; i < ready.size(); ++i) {
    auto [poll, at] = ready[i];
    bool last = true;
    for (std::size_t j = i + 1; j < ready.size() && last; ++j) last = ready[j].second != at;
    answer(poll, last ? std::move(replies[at].second) : replies[at].second);
  }
  replies.clear();
  flushReplies_ = std::move(replies);
  flushReady_ = std::move(ready);
}

void PubSub::poll(const std::string& name, const std::string& subscriber, const std::string& token, Respond respond) {
  std::uint64_t after = seq_;
  const bool fresh = token.empty() || token == "0";
  std::uint32_t epoch = 0;
  std::uint64_t seq = 0;
  if (!fresh && !parseToken(token, epoch, seq)) {
    Reply r = errorReply(400, "malformed time token");
    r["timetoken"] = currentToken();
    respond(std::move(r));
    return;
  }
  Channel& ch = channel(name);
  if (!fresh) {
    if (epoch != epoch_ || seq > seq_ || seq < ch.floor) {
      // Not a place this run's log holds: start again from now rather than guess.
      respond(messagesReply(""));
      return;
    }
    after = seq;
    auto mesg = pending(ch, after);
    if (!mesg.empty()) {
      respond(messagesReply(mesg));
      return;
    }
  }
  if (fresh) {
    // A new subscription also gets what was addressed to this subscriber a moment ago: on a
    // slow network the answer to its first publish (the listen test) can overtake its
    // first poll, and the test is never repeated.
    auto recent = coarseNow() - std::chrono::milliseconds(kFirstPollLookBackMs);
    std::string mesg;
    for (const auto& e : ch.log) {
      if (e.dest != subscriber || e.at < recent) continue;
      mesg += mesg.empty() ? "[" : ",";
      mesg += e.text;
    }
    if (!mesg.empty()) {
      respond(messagesReply(mesg + "]"));
      return;
    }
  }
  if (shutDown_) {
    respond(timeoutReply());
    return;
  }
  if (held_ >= options_.maxHeldPolls) {
    // The place goes back with the refusal, so that the poll tried again misses nothing.
    Reply r = errorReply(503, "server busy");
    r["timetoken"] = std::to_string(epoch_) + "-" + std::to_string(after);
    respond(std::move(r));
    return;
  }
  // A client that re-subscribes leaves its old poll behind; keep at most a few per subscriber.
  std::size_t mine = 0;
  for (auto& p : ch.polls)
    if (p.subscriber == subscriber) ++mine;
  while (mine >= options_.maxPollsPerSubscriber) {
    for (auto p = ch.polls.begin(); p != ch.polls.end(); ++p) {
      if (p->subscriber != subscriber) continue;
      Poll* old = &*p;
      ch.polls.erase(p);
      answerNow(ch, old);
      break;
    }
    --mine;
  }

  Poll* poll;
  if (spare_.empty()) {
    poll = new Poll;
  } else {
    poll = spare_.back();
    spare_.pop_back();
  }
  poll->home = &ch;
  poll->subscriber = subscriber;
  poll->after = after;
  poll->respond = std::move(respond);
  poll->deadline = coarseNow() + std::chrono::milliseconds(options_.pollTimeoutMs);
  ch.polls.push_back(*poll);
  deadlines_.push_back(*poll);
  ++held_;
  armTimeouts();
}

// One timer for every held poll, set for the oldest: all wait the same time, so the list of
// all polls in the order they came is also the order of their deadlines.
void PubSub::armTimeouts() {
  if (timeoutsArmed_ || deadlines_.empty()) return;
  timeoutsArmed_ = true;
  timeouts_.expires_at(deadlines_.front().deadline);
  timeouts_.async_wait([this](const boost::system::error_code& ec) {
    // `this` outlives the timer: the io_context stops before PubSub is destroyed.
    timeoutsArmed_ = false;
    if (!ec) timeOut();
  });
}

void PubSub::timeOut() {
  // Those due within a few milliseconds go together, rather than a timer for each.
  auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
  std::vector<Poll*> over;
  for (auto& p : deadlines_) {
    if (p.deadline > due) break;
    over.push_back(&p);
  }
  for (Poll* p : over) {
    p->inChannel.unlink();
    p->inDeadlines.unlink();
  }
  // A message may be published and its delivery not yet run: never skip it.
  for (Poll* p : over) answerNow(*p->home, p);
  armTimeouts();
}

void PubSub::collectIdleChannels() {
  auto now = std::chrono::steady_clock::now();
  auto idle = std::chrono::milliseconds(2 * options_.pollTimeoutMs + 10000);
  for (auto it = channels_.begin(); it != channels_.end();) {
    if (it->second.polls.empty() && !it->second.flushPosted && now - it->second.lastActivity > idle) {
      while (!it->second.log.empty()) dropOldest(it->first, it->second);
      it = channels_.erase(it);
    } else
      ++it;
  }
}

void PubSub::shutdown() {
  if (shutDown_) return;
  // Answers run arbitrary code, which may add channels (and rehash the map): walk a list.
  std::vector<Channel*> channels;
  channels.reserve(channels_.size());
  for (auto& [name, ch] : channels_) channels.push_back(&ch);
  for (Channel* ch : channels) flush(*ch);
  shutDown_ = true;
  std::vector<Poll*> all;
  for (auto& [name, ch] : channels_) {
    for (auto& p : ch.polls) all.push_back(&p);
    ch.polls.clear();
  }
  for (Poll* p : all) answer(p, timeoutReply());
  timeouts_.cancel();
}

}  // namespace quarrimo::server
