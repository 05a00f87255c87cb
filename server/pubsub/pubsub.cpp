#include "server/pubsub/pubsub.hpp"

#include <boost/asio/post.hpp>

namespace quarrimo::server {

namespace asio = boost::asio;

namespace {
constexpr int kFirstPollLookBackMs = 20000;
}

struct PubSub::Poll {
    std::string channel;
    std::string subscriber;
    std::uint64_t after = 0;
    Respond respond;
    asio::steady_timer timer;
    bool done = false;
    Poll(asio::io_context& io) : timer(io) {}
};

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
    if (dash == std::string::npos || dash == 0 || dash + 1 >= token.size() || dash > 10 ||
        token.size() - dash - 1 > 19)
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
    : io_(io), options_(options), epoch_(epoch) {}

PubSub::~PubSub() = default;

bool PubSub::validChannelName(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-' || c == '.' || c == ':';
        if (!ok) return false;
    }
    return true;
}

std::string PubSub::currentToken() const {
    return std::to_string(epoch_) + "-" + std::to_string(seq_);
}

PubSub::Channel& PubSub::channel(const std::string& name) {
    auto [it, created] = channels_.try_emplace(name);
    if (created) it->second.floor = seq_;
    it->second.lastActivity = std::chrono::steady_clock::now();
    return it->second;
}

Reply PubSub::messagesReply(const std::string& mesg) const {
    return rawReply(200, "{\"status\":200,\"mesg\":" + (mesg.empty() ? std::string("[]") : mesg) +
                             ",\"timetoken\":\"" + currentToken() + "\"}");
}

Reply PubSub::timeoutReply() const {
    return Reply{{"status", 200},
                 {"code", "timeout"},
                 {"mesg", nlohmann::json::array()},
                 {"timetoken", currentToken()}};
}

void PubSub::publish(const std::string& name, nlohmann::json message, Published done) {
    std::string dest = destText(message);
    if (dest == "admin") {
        if (done) done(true, currentToken());
        return;
    }
    Channel& ch = channel(name);
    auto now = std::chrono::steady_clock::now();
    ch.log.push_back(Entry{++seq_, std::move(dest),
                           message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), now});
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
        asio::post(io_, [this, name] { flush(name); });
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
    while (it != ch.log.begin() && std::prev(it)->seq > after) --it;
    // Every subscriber gets every message of the channel, whoever it is addressed to: clients
    // pick out their own by `dest`. ("admin" messages never enter the log.)
    for (; it != ch.log.end(); ++it) {
        mesg += mesg.empty() ? "[" : ",";
        mesg += it->text;
    }
    if (!mesg.empty()) mesg += "]";
    return mesg;
}

void PubSub::answer(const std::shared_ptr<Poll>& poll, Reply reply) {
    if (poll->done) return;
    poll->done = true;
    --held_;
    poll->timer.cancel();
    auto respond = std::move(poll->respond);
    respond(std::move(reply));
}

void PubSub::answerNow(const Channel& ch, const std::shared_ptr<Poll>& poll) {
    auto mesg = pending(ch, poll->after);
    if (mesg.empty())
        answer(poll, timeoutReply());
    else
        answer(poll, messagesReply(mesg));
}

void PubSub::flush(const std::string& name) {
    auto it = channels_.find(name);
    if (it == channels_.end()) return;
    Channel& ch = it->second;
    ch.flushPosted = false;
    // Answering may run arbitrary code; take the ready polls out first. The polls of a channel
    // mostly wait after the same place: their reply is built once and copied.
    std::vector<std::pair<std::shared_ptr<Poll>, const Reply*>> ready;
    std::unordered_map<std::uint64_t, Reply> replies;
    for (auto p = ch.polls.begin(); p != ch.polls.end();) {
        auto [at, fresh] = replies.try_emplace((*p)->after);
        if (fresh) {
            auto mesg = pending(ch, (*p)->after);
            if (!mesg.empty()) at->second = messagesReply(mesg);
        }
        if (!at->second.is_null()) {
            ready.emplace_back(*p, &at->second);
            p = ch.polls.erase(p);
        } else {
            ++p;
        }
    }
    for (auto& [poll, reply] : ready) answer(poll, *reply);
}

void PubSub::poll(const std::string& name, const std::string& subscriber, const std::string& token,
                  Respond respond) {
    std::uint64_t after = seq_;
    if (!token.empty() && token != "0") {
        std::uint32_t epoch = 0;
        std::uint64_t seq = 0;
        if (!parseToken(token, epoch, seq)) {
            Reply r = errorReply(400, "malformed time token");
            r["timetoken"] = currentToken();
            respond(std::move(r));
            return;
        }
        Channel& ch = channel(name);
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
    Channel& ch = channel(name);
    if (token.empty() || token == "0") {
        // A new subscription also gets what was addressed to this subscriber a moment ago: on a
        // slow network the answer to its first publish (the listen test) can overtake its
        // first poll, and the test is never repeated.
        auto recent = std::chrono::steady_clock::now() - std::chrono::milliseconds(kFirstPollLookBackMs);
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
        respond(errorReply(503, "server busy"));
        return;
    }
    // A client that re-subscribes leaves its old poll behind; keep at most a few per subscriber.
    std::size_t mine = 0;
    for (auto& p : ch.polls)
        if (p->subscriber == subscriber) ++mine;
    while (mine >= options_.maxPollsPerSubscriber) {
        for (auto p = ch.polls.begin(); p != ch.polls.end(); ++p) {
            if ((*p)->subscriber != subscriber) continue;
            auto old = *p;
            ch.polls.erase(p);
            answerNow(ch, old);
            break;
        }
        --mine;
    }

    auto poll = std::make_shared<Poll>(io_);
    poll->channel = name;
    poll->subscriber = subscriber;
    poll->after = after;
    poll->respond = std::move(respond);
    ch.polls.push_back(poll);
    ++held_;
    poll->timer.expires_after(std::chrono::milliseconds(options_.pollTimeoutMs));
    std::weak_ptr<Poll> weak = poll;
    poll->timer.async_wait([this, weak](const boost::system::error_code& ec) {
        // `this` outlives every timer: the io_context stops before PubSub is destroyed.
        if (ec) return;
        auto p = weak.lock();
        if (!p || p->done) return;
        auto it = channels_.find(p->channel);
        if (it == channels_.end()) {
            answer(p, timeoutReply());
            return;
        }
        it->second.polls.remove(p);
        // A message may be published and its delivery not yet run: never skip it.
        answerNow(it->second, p);
    });
}

void PubSub::collectIdleChannels() {
    auto now = std::chrono::steady_clock::now();
    auto idle = std::chrono::milliseconds(2 * options_.pollTimeoutMs + 10000);
    for (auto it = channels_.begin(); it != channels_.end();) {
        if (it->second.polls.empty() && !it->second.flushPosted &&
            now - it->second.lastActivity > idle) {
            while (!it->second.log.empty()) dropOldest(it->first, it->second);
            it = channels_.erase(it);
        } else
            ++it;
    }
}

void PubSub::shutdown() {
    if (shutDown_) return;
    for (auto& [name, ch] : channels_) flush(name);
    shutDown_ = true;
    std::vector<std::shared_ptr<Poll>> all;
    for (auto& [name, ch] : channels_) {
        for (auto& p : ch.polls) all.push_back(p);
        ch.polls.clear();
    }
    for (auto& p : all) answer(p, timeoutReply());
}

}  // namespace quarrimo::server
