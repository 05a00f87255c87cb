/*
 * A publish and subscribe client over plain GET requests, where a subscription is a long chain of
 * polls. subscribe() starts the chain, and each reply in onPollReply() sets a timer for the next
 * pollStep(), until checkOwnership() finds that the channel was dropped or taken over. channels_
 * is the shared state: unsubscribing only clears a mark there, and the poll and heartbeat chains
 * stop when they next look at it. join() therefore needs the channel to be subscribed already, or
 * its heartbeat ends at once.
 */
#include "src/multi/pubsub.hpp"

#include <cstdio>
#include <utility>

#include "engine/core/bounded_json.hpp"
#include "engine/platform/digest.hpp"
#include "src/app/util.hpp"
#include "src/game/roomProtocol.hpp"

namespace quarrimo {

namespace {

constexpr int kConnectIdModulus = 1024;
constexpr int64_t kRepollMs = 1;
constexpr int64_t kRetryAfterTimeMs = 10;
constexpr int64_t kRetryOfflineMs = 1000;
// A busy or refusing server is given a moment before it is asked again.
constexpr int64_t kRetryRefusedMs = 1000;
constexpr int64_t kHeartbeatMs = 5000;

// An array, unlike the server's replies, which _request() passes on only when they are objects;
// is_object() tells the two apart.
Json failureReply(const char* text) { return Json::array({nullptr, text}); }

// A string is taken without its quotes, while dump() would add them; other values become their
// JSON text.
std::string textOf(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

bool hasBoth(const std::optional<PubSubAuth>& auth) { return auth && auth->uid && auth->sid; }

}  // namespace

PubSub::Settings PubSub::settingsFromConfig(const Json& app) {
  Settings s;
  const Json empty = Json::object();
  // Returns a reference either into app or to the local empty object, so a missing or malformed
  // section simply yields the defaults below.
  auto section = [&](const char* name) -> const Json& {
    auto it = app.find(name);
    return it != app.end() && it->is_object() ? *it : empty;
  };
  const Json& game = section("game");
  const Json& server = section("server");
  const Json& pubsub = section("pubsub");
  s.game = game.value("game_name", std::string("moxel"));
  // Read only if it is a string; otherwise secretKey stays unset and signature() gives "0".
  if (auto it = server.find("secret_key"); it != server.end() && it->is_string()) s.secretKey = it->get<std::string>();
  s.ssl = server.value("ssl", false);
  s.origin = server.value("server_addr", std::string());
  s.debug = pubsub.value("debug_show_messages", false);
  return s;
}

PubSub::PubSub(Settings settings, engine::Http& http, engine::Timers& timers, const engine::Clock& clock,
               engine::Log& log)
    : settings_(std::move(settings)), http_(http), timers_(timers), clock_(clock), log_(log) {
  // The configured address has no scheme; it is added once here, and request URLs and log URLs
  // both build on the result.
  settings_.origin = (settings_.ssl ? "https://" : "http://") + settings_.origin;
}

std::string PubSub::_encode(std::string_view text) { return util::percentEncode(text); }

std::string PubSub::_encodeValue(const Json& value) { return _encode(textOf(value)); }

// channel is the plain name, not the percent-encoded one that publish() puts in the URL.
std::string PubSub::signature(const std::optional<std::string>& secret, const std::string& channel,
                              const std::string& json) {
  if (!secret) return "0";
  return engine::md5Hex(*secret + "/" + channel + "/" + json);
}

void PubSub::debug(std::string_view line) const {
  if (settings_.debug) log_.write(line);
}

std::string PubSub::urlForLog(const std::vector<std::string>& segments, const std::optional<PubSubAuth>& auth) const {
  std::string url = settings_.origin;
  for (const auto& s : segments) url += "/" + s;
  // The session id never reaches the log.
  if (hasBoth(auth)) url += "?uid=" + _encode(*auth->uid);
  return url;
}

// done gets nothing on a network error or when the body is not an object with a "status". Other
// replies are passed on whatever their status, so callers have to check it themselves. The
// segments must already be encoded, since they are joined as they are.
void PubSub::_request(std::vector<std::string> segments, const std::optional<PubSubAuth>& auth, ReplyFn done) {
  std::string url = settings_.origin;
  for (const auto& s : segments) url += "/" + s;
  // The ids go out only as a pair; with one of them missing the request is sent without either.
  if (hasBoth(auth)) url += "?uid=" + _encode(*auth->uid) + "&sid=" + _encode(*auth->sid);

  std::string logUrl;
  if (settings_.debug) {
    Json record = {{"request", segments}};
    if (auth && auth->uid) record["auth"] = {{"uid", *auth->uid}};
    debug("requesting\n" + record.dump(2));
    logUrl = urlForLog(segments, auth);
    debug("url: " + logUrl);
  }

  engine::HttpRequest req;
  req.method = "GET";
  req.url = std::move(url);
  const int64_t sentAt = clock_.nowMs();
  // Bound to the scope, so a reply that comes after this object is gone does not reach it.
  http_.request(std::move(req), scope_.bind([this, done = std::move(done), logUrl = std::move(logUrl),
                                             sentAt](const engine::HttpResponse& resp) {
    if (resp.networkError) {
      if (settings_.debug)
        debug("Network Error " + logUrl + " Diff Time:" + std::to_string((clock_.nowMs() - sentAt) / 1000));
      if (done) done(std::nullopt);
      return;
    }
    debug("pure event: " + resp.body);
    Json decoded = engine::parseBoundedJson(resp.body);
    if (!decoded.is_object() || !decoded.contains("status")) {
      debug("Json problem with " + logUrl);
      if (done) done(std::nullopt);
      return;
    }
    const Json& status = decoded["status"];
    if (status == 404)
      debug("Unauthorized request with " + logUrl);
    else if (status != 200)
      debug("Error");
    if (done) done(decoded);
  }));
}

void PubSub::publish(const std::string& channel, const Json& message, PublishFn callback,
                     std::optional<PubSubAuth> auth) {
  // Here the callback runs before publish() returns; otherwise it waits for the request's reply.
  if (channel.empty() || message.is_null()) {
    if (callback) callback(failureReply("Missing Channel and/or Message"));
    return;
  }
  // The signed text is the very text that is sent.
  const std::string json = message.dump();
  debug("publishing " + json + " to " + channel);
  _request({"pubsub", "publish", settings_.game, _encode(channel), _encode(json),
            signature(settings_.secretKey, channel, json)},
           auth, [callback = std::move(callback)](const Reply& reply) {
             if (!callback) return;
             if (!reply)
               callback(failureReply("Connection Lost"));
             else
               callback(*reply);
           });
}

bool PubSub::isSubscribed(const std::string& channel) const {
  auto it = channels_.find(channel);
  return it != channels_.end() && it->second.connected.has_value();
}

// Marks the entry instead of erasing it. A poll under way is not aborted: its reply is dropped
// when checkOwnership() sees the mark, and the entry is erased then.
void PubSub::unsubscribe(const std::string& channel) {
  auto it = channels_.find(channel);
  if (it != channels_.end()) it->second.connected.reset();
}

void PubSub::unsubscribeAll() {
  for (auto& [name, entry] : channels_) entry.connected.reset();
}

void PubSub::subscribe(const std::string& channel, MessageFn callback, ErrorFn errorback,
                       std::optional<PubSubAuth> auth, std::function<void()> recovered) {
  // One channel at a time: a new subscription ends the others, including an earlier one of the
  // same channel.
  unsubscribeAll();
  debug("Subscribing to " + channel);
  auto poll = std::make_shared<Poll>();
  poll->channel = channel;
  poll->id = connectid_;
  poll->timetoken = "0";
  poll->callback = std::move(callback);
  poll->errorback = std::move(errorback);
  poll->auth = std::move(auth);
  poll->recovered = std::move(recovered);
  // Must be set before pollStep(), which gives up if the channel is not marked with this poll's
  // id.
  channels_[channel].connected = connectid_;
  // Ids run from 0 to 1023 and then start again at 0. They only need to tell a new subscription
  // from an old poll still waiting for its reply.
  connectid_ = (connectid_ + 1) % kConnectIdModulus;
  pollStep(std::move(poll));
}

PubSub::Ownership PubSub::checkOwnership(const Poll& poll) {
  auto it = channels_.find(poll.channel);
  if (it == channels_.end()) return Ownership::Gone;
  // The mark was cleared by an unsubscribe, so the poll that notices it removes the entry.
  if (!it->second.connected) {
    channels_.erase(it);
    return Ownership::Gone;
  }
  // A newer subscription of the same channel owns the entry now; leave it alone.
  if (*it->second.connected != poll.id) return Ownership::Gone;
  return Ownership::Owned;
}

void PubSub::pollStep(std::shared_ptr<Poll> poll) {
  if (checkOwnership(*poll) == Ownership::Gone) return;
  std::vector<std::string> segments = {"pubsub", "subscribe", settings_.game, _encode(poll->channel)};
  // Without a token the URL simply ends after the channel.
  if (poll->timetoken) segments.push_back(*poll->timetoken);
  auto auth = poll->auth;
  _request(std::move(segments), auth, [this, poll](const Reply& reply) { onPollReply(poll, reply); });
}

void PubSub::onPollReply(std::shared_ptr<Poll> poll, const Reply& reply) {
  // Checked again, because the subscription may have changed while the request was out.
  if (checkOwnership(*poll) == Ownership::Gone) return;
  if (!reply) {
    poll->failing = true;
    // Asks for the time to learn whether the server can be reached at all. If it answers, the poll
    // is repeated after 10 ms; if not, after 1000 ms, and errorback is told on every such round.
    // The token is untouched, so polling resumes where it stopped.
    time(scope_.bind([this, poll](const std::optional<Json>& serverTime) {
      if (serverTime) {
        timers_.after(kRetryAfterTimeMs, scope_.bind([this, poll] { pollStep(poll); }));
      } else {
        timers_.after(kRetryOfflineMs, scope_.bind([this, poll] { pollStep(poll); }));
        if (poll->errorback) poll->errorback("Lost Network Connection");
      }
    }),
         poll->auth);
    return;
  }
  const Json& r = *reply;
  const bool refused = r.value("status", Json()) != 200;
  // A token in the reply replaces ours. Without one, a 200 reply clears ours and a refusal keeps
  // it.
  auto tt = r.find("timetoken");
  if (tt != r.end() && !tt->is_null())
    poll->timetoken = textOf(*tt);
  else if (!refused)
    poll->timetoken.reset();
  // A refusal ("server busy", too many polls) says nothing about the channel: polling again
  // without our token would skip what the room said in the meantime.
  timers_.after(refused ? kRetryRefusedMs : kRepollMs, scope_.bind([this, poll] { pollStep(poll); }));
  // Any reply that could be read ends the failing state, even a refusal, and recovered runs once
  // for each such spell.
  const bool back = std::exchange(poll->failing, false);
  auto mesg = r.find("mesg");
  if (r.value("code", Json()) != "timeout" && mesg != r.end() && mesg->is_array()) {
    // Copy: a handler may unsubscribe, or even resubscribe, while we hand the list on; every
    // message of this reply is still delivered and the loop stops at its next wake-up.
    const Json messages = *mesg;
    MessageFn callback = poll->callback;
    for (const Json& m : messages)
      if (callback) callback(m);
  }
  // Comes after the messages, and the ownership is checked once more because one of their handlers
  // may have unsubscribed.
  if (back && poll->recovered && checkOwnership(*poll) == Ownership::Owned) poll->recovered();
}

void PubSub::join(const std::string& game, const std::string& channel, const Json& user, PublishFn callback,
                  std::optional<PubSubAuth> auth) {
  Json message = {{"origin", user}, {"dest", room::kAdmin}, {"cmd", room::kJoinRoom}, {"game", game}};
  // The heartbeat starts before the callback runs, so a callback that unsubscribes ends it at its
  // next turn. The first beat goes out at once, without the usual wait.
  publish(channel, message,
          scope_.bind([this, game, channel, user, auth, callback = std::move(callback)](const Json& reply) {
            // A failure reply has no "err" either, so it starts the heartbeat too.
            if (!(reply.is_object() && reply.contains("err"))) heartbeat(game, channel, user, auth);
            if (callback) callback(reply);
          }),
          auth);
}

// Each beat sets the timer for the next only when its own reply or failure has come, so beats of
// one chain never overlap and lie 5 seconds plus the reply time apart. The arguments are held by
// value because the chain outlives the caller.
void PubSub::heartbeat(std::string game, std::string channel, Json user, std::optional<PubSubAuth> auth) {
  if (!isSubscribed(channel)) {
    debug("Connection lost, no need to generate heartbeat");
    return;
  }
  Json message = {{"origin", user}, {"dest", room::kAdmin}, {"cmd", room::kHeartbeat}, {"game", game}};
  publish(channel, message, scope_.bind([this, game, channel, user, auth](const Json&) {
    timers_.after(kHeartbeatMs,
                  scope_.bind([this, game, channel, user, auth] { heartbeat(game, channel, user, auth); }));
  }),
          auth);
}

// The callback gets the server's time, or nothing for a failed request, another status or a reply
// without "time". "status" can be read unchecked because _request() passes on only replies that
// have it.
void PubSub::time(TimeFn callback, std::optional<PubSubAuth> auth) {
  if (!callback) return;
  _request({"pubsub", "time", settings_.game}, auth, [callback = std::move(callback)](const Reply& reply) {
    if (reply && (*reply)["status"] == 200 && reply->contains("time"))
      callback((*reply)["time"]);
    else
      callback(std::nullopt);
  });
}

// The caller has to percent-encode the segments, as publish() and pollStep() do for theirs.
void PubSub::request(const std::vector<std::string>& segments, std::optional<PubSubAuth> auth, ReplyFn callback) {
  _request(segments, auth, std::move(callback));
}

}  // namespace quarrimo
