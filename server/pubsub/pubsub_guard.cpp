#include "server/pubsub/pubsub_guard.hpp"

#include <algorithm>
#include <memory>

namespace quarrimo::server {

namespace {

constexpr std::int64_t kChannelWindow = 600;

}  // namespace

// The counters' keys are short, so that most fit in the key itself: every player has a few.
std::optional<Reply> PubSubGuard::mayPublish(std::int64_t uid, const std::string& channel, std::int64_t now) {
  std::string who = std::to_string(uid);
  auto rate = counters_.add("p:" + who, 1, limits_.publishWindowSeconds, now);
  if (rate.value > limits_.publishes) return slowDownReply(std::max<std::int64_t>(1, rate.expiresAt - now));
  if (counters_.add("pt:" + who + ":" + channel, 1, kChannelWindow, now).value == 1) {
    auto channels = counters_.add("pc:" + who, 1, kChannelWindow, now);
    if (channels.value > limits_.channelsPerPlayer) {
      counters_.erase("pt:" + who + ":" + channel);
      counters_.add("pc:" + who, -1, kChannelWindow, now);
      return slowDownReply(std::max<std::int64_t>(1, channels.expiresAt - now), "Too many channels, try again later");
    }
  }
  return std::nullopt;
}

std::optional<Reply> PubSubGuard::holdPoll(std::int64_t uid, Respond& respond) {
  auto& count = held_[uid];
  if (count >= limits_.heldPollsPerPlayer) {
    if (count == 0) held_.erase(uid);
    return slowDownReply(1, "Too many polls at once");
  }
  ++count;
  // Counted down once, whichever copy answers. One block for the inner answer, so that the
  // wrapper itself is small enough to need none.
  struct Held {
    PubSubGuard* guard;
    std::int64_t uid;
    Respond inner;
    bool answered = false;
  };
  auto held = std::make_shared<Held>(Held{this, uid, std::move(respond)});
  respond = Respond([held = std::move(held)](Reply reply) {
    if (!held->answered) {
      held->answered = true;
      // The guard outlives every poll: both belong to the server, and held polls are
      // answered before it goes.
      held->guard->pollAnswered(held->uid);
    }
    held->inner(std::move(reply));
  });
  return std::nullopt;
}

void PubSubGuard::pollAnswered(std::int64_t uid) {
  auto it = held_.find(uid);
  if (it != held_.end() && --it->second <= 0) held_.erase(it);
}

}  // namespace quarrimo::server
