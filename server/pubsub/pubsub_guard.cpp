#include "server/pubsub/pubsub_guard.hpp"

#include <chrono>
#include <memory>

namespace quarrimo::server {

namespace {

constexpr std::int64_t kChannelWindow = 600;
// Held polls are counted up and down; the window only clears a count a crash left behind.
constexpr std::int64_t kHeldWindow = 3600;

std::int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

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

std::optional<Reply> PubSubGuard::holdPoll(std::int64_t uid, Respond& respond, std::int64_t now) {
  std::string key = "h:" + std::to_string(uid);
  if (counters_.add(key, 1, kHeldWindow, now).value > limits_.heldPollsPerPlayer) {
    counters_.add(key, -1, kHeldWindow, now);
    return slowDownReply(1, "Too many polls at once");
  }
  // Counted down once, whichever copy answers. One block for the count's key and the inner
  // answer, so that the wrapper itself is small enough to need none.
  struct Held {
    PubSubGuard* guard;
    std::string key;
    Respond inner;
    bool answered = false;
  };
  auto held = std::make_shared<Held>(Held{this, std::move(key), std::move(respond)});
  respond = Respond([held = std::move(held)](Reply reply) {
    if (!held->answered) {
      held->answered = true;
      // `counters_` outlives every poll: both belong to the server, and held polls are
      // answered before it goes.
      auto& counters = held->guard->counters_;
      auto at = nowSeconds();
      if (counters.peek(held->key, at).value > 0) counters.add(held->key, -1, kHeldWindow, at);
    }
    held->inner(std::move(reply));
  });
  return std::nullopt;
}

}  // namespace quarrimo::server
