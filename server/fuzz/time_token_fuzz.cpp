// Time tokens, as a poller sends them: both stores' token readers, and a poll of the in-memory
// channels after the token.

#include <utility>  // before Asio: std::exchange in awaitable.hpp with g++ 12

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/io_context.hpp>

#include "server/fuzz/app_harness.hpp"
#include "server/pubsub/pubsub.hpp"
#include "server/pubsub/redis_pubsub.hpp"

using namespace quarrimo::fuzz;
namespace server = quarrimo::server;

namespace {

bool allDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

struct World {
  boost::asio::io_context io{1};
  server::PubSub pubsub{io, server::PubSubOptions{.pollTimeoutMs = 50, .logSize = 8}, 424242};

  void say(int n) {
    for (int i = 0; i < n; ++i) pubsub.publish("room", json{{"origin", 1}, {"dest", "clients"}, {"n", i}});
    run();
  }
  void run() {
    io.restart();
    io.poll();
  }
};

World& world() {
  static World* w = [] {
    auto* made = new World();
    made->say(12);
    return made;
  }();
  return *w;
}

void checkMemoryToken(const std::string& token) {
  std::uint32_t epoch = 0;
  std::uint64_t seq = 0;
  if (!server::PubSub::parseToken(token, epoch, seq)) return;
  // What was read is what the token says: the same two numbers again.
  std::uint32_t epoch2 = 0;
  std::uint64_t seq2 = 0;
  std::string again = std::to_string(epoch) + "-" + std::to_string(seq);
  if (!server::PubSub::parseToken(again, epoch2, seq2) || epoch2 != epoch || seq2 != seq)
    fault("token " + token + " read as " + again);
}

void checkRedisToken(const std::string& token) {
  std::string run, id;
  if (!server::RedisPubSub::parseToken(token, run, id)) return;
  auto dash = id.find('-');
  if (!allDigits(run) || dash == std::string::npos || !allDigits(id.substr(0, dash)) ||
      !allDigits(id.substr(dash + 1)) || id.size() - dash - 1 > 5)
    fault("token " + token + " read as run " + run + " and entry " + id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  World& w = world();
  std::string token(reinterpret_cast<const char*>(data), size);
  checkMemoryToken(token);
  checkRedisToken(token);

  auto answers = std::make_shared<int>(0);
  auto reply = std::make_shared<std::optional<server::Reply>>();
  w.pubsub.poll("room", "7", token, [answers, reply](server::Reply r) {
    ++*answers;
    *reply = std::move(r);
  });
  w.run();
  // A poll held at the newest place is woken by the next message.
  if (*answers == 0) w.say(1);
  if (*answers != 1) fault("a poll answered " + std::to_string(*answers) + " times for token " + token);
  // A reply of messages is ready JSON text (built once for every poller): read what it holds.
  server::Reply answer = **reply;
  if (const auto* raw = server::rawText(answer))
    answer = server::Reply::parse(std::string_view(*raw).substr(1), nullptr, false);
  int status = answer.is_object() ? answer.value("status", 0) : 0;
  if (status != 200 && status != 400) fault("status " + std::to_string(status) + " for token " + token);
  return 0;
}
