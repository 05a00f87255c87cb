// Held polls are woken by what is published, however it comes: while other polls of the same
// channel come, go and are cut off mid-flight, through the server that holds them or another
// one, while the connections to Redis are lost and made again, and in wake-ups that reach a
// busy process in one burst.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "engine/core/bounded_json.hpp"
#include "server/redis/redis_client.hpp"
#include "tests/server/services.hpp"
#include "tests/server/test_support.hpp"
#include "tools/bot/http_client.hpp"

namespace quarrimo::servertest {
namespace {

using namespace std::chrono_literals;

// Runs `io` until `ready` holds or a few seconds have passed.
template <typename Ready>
bool pump(asio::io_context& io, Ready ready) {
  auto until = std::chrono::steady_clock::now() + 10s;
  while (!ready() && std::chrono::steady_clock::now() < until) {
    io.run_for(5ms);
    if (io.stopped()) io.restart();
  }
  return ready();
}

// Polls are held far longer than the test runs: whatever a poll hears, a wake-up brought.
json longPolls() {
  json config = testConfig();
  config["poll_timeout_ms"] = 120000;
  config["channel_log_size"] = 1000;  // nobody falls behind the log
  return config;
}

// One subscriber polling a channel again and again from the token of its last answer, on a
// fresh connection each time; now and then it hangs up on a poll and asks again with the same
// token (the poll it left stays held on the server until something answers it).
class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(asio::io_context& io, std::uint16_t port, Account who, std::string channel, std::string token,
           std::uint64_t seed)
      : io_(io),
        port_(port),
        who_(std::move(who)),
        channel_(std::move(channel)),
        token_(std::move(token)),
        random_(seed),
        cut_(io) {}

  void poll() {
    if (client_) client_->close();
    auto client = client_ = std::make_shared<bot::HttpClient>(io_, "127.0.0.1", port_);
    auto self = shared_from_this();
    client->get("/pubsub/subscribe/moxel/" + server::percentEncode(channel_) + "/" + token_ + who_.auth(),
                [self, client](std::optional<std::string> body) {
                  if (client != self->client_) return;  // hung up on
                  self->cut_.cancel();
                  json r = body ? engine::parseBoundedJson(*body) : json();
                  if (!r.is_object() || r.value("status", 0) != 200 || !r.contains("timetoken")) {
                    self->failures_.push_back(body.value_or("no answer"));
                    return self->poll();
                  }
                  self->token_ = r["timetoken"].get<std::string>();
                  for (const auto& m : r.value("mesg", json::array()))
                    if (m.value("cmd", "") == "note") self->heard_.push_back(m.value("data", -1));
                  self->poll();
                });
    if (random_() % 5 == 0) {
      cut_.expires_after(std::chrono::milliseconds(random_() % 30));
      cut_.async_wait([self, client](const boost::system::error_code& ec) {
        if (ec || client != self->client_) return;
        self->poll();  // the same token again
      });
    }
  }
  void stop() {
    cut_.cancel();
    if (client_) client_->close();
    client_.reset();
  }

  const std::vector<int>& heard() const { return heard_; }
  const std::vector<std::string>& failures() const { return failures_; }
  const std::string& channel() const { return channel_; }

 private:
  asio::io_context& io_;
  std::uint16_t port_;
  Account who_;
  std::string channel_, token_;
  std::mt19937_64 random_;
  asio::steady_timer cut_;
  std::shared_ptr<bot::HttpClient> client_;
  std::vector<int> heard_;
  std::vector<std::string> failures_;
};

// A few channels with a few subscribers each, polling through `listenPort`, while a publisher
// of each channel sends numbered notes through `publishPort`, each once every subscriber heard
// the one before (so that every note is for a moment the last, which no later publish would
// answer in its place). Every subscriber must hear every note of its channel once and in order.
void everyNoteIsHeard(std::uint16_t listenPort, std::uint16_t publishPort) {
  constexpr int kChannels = 4, kListeners = 3, kNotes = 100;
  asio::io_context io;
  std::mt19937_64 random(std::random_device{}());
  struct Talker {
    Account who;
    std::string channel;
    std::shared_ptr<bot::HttpClient> client;
    int sent = 0;
    std::unique_ptr<asio::steady_timer> timer;
  };
  std::vector<Talker> talkers;
  std::vector<std::shared_ptr<Listener>> listeners;
  for (int c = 0; c < kChannels; ++c) {
    std::string channel = "held-" + std::to_string(c);
    Talker t{makeAccount(publishPort, freshName(publishPort), "pw-talker"), channel,
             std::make_shared<bot::HttpClient>(io, "127.0.0.1", publishPort), 0,
             std::make_unique<asio::steady_timer>(io)};
    // The place every subscriber starts from.
    json first = publish(publishPort, t.who, channel, {{"origin", t.who.uid}, {"dest", "clients"}, {"cmd", "start"}});
    ASSERT_EQ(first.value("status", 0), 200) << first;
    for (int l = 0; l < kListeners; ++l)
      listeners.push_back(std::make_shared<Listener>(io, listenPort,
                                                     makeAccount(listenPort, freshName(listenPort), "pw-listener"),
                                                     channel, first["timetoken"].get<std::string>(), random()));
    talkers.push_back(std::move(t));
  }
  for (auto& l : listeners) l->poll();
  int acknowledged = 0;
  std::vector<std::string> refusals;
  std::function<void(Talker&)> talk, awaitHeard;
  talk = [&](Talker& t) {
    if (t.sent == kNotes) return;
    json note{{"origin", t.who.uid}, {"dest", "clients"}, {"cmd", "note"}, {"data", ++t.sent}};
    t.client->get(publishTarget(t.channel, note) + t.who.auth(), [&](std::optional<std::string> body) {
      json r = body ? engine::parseBoundedJson(*body) : json();
      if (r.is_object() && r.value("status", 0) == 200)
        ++acknowledged;
      else
        refusals.push_back(body.value_or("no answer"));
      awaitHeard(t);
    });
  };
  // Polls again and again while subscribers are still to hear the note (the channels' notes
  // and polls go on meanwhile), then the next note a few milliseconds later.
  awaitHeard = [&](Talker& t) {
    bool heard = true;
    for (auto& l : listeners)
      if (l->channel() == t.channel && l->heard().size() < static_cast<std::size_t>(t.sent)) heard = false;
    t.timer->expires_after(std::chrono::milliseconds(heard ? random() % 5 : 1));
    t.timer->async_wait([&, heard](const boost::system::error_code&) { heard ? talk(t) : awaitHeard(t); });
  };
  for (auto& t : talkers) talk(t);
  auto allHeard = [&] {
    for (auto& l : listeners)
      if (l->heard().size() < static_cast<std::size_t>(kNotes)) return false;
    return true;
  };
  // Far less than a poll is held: a missed wake-up leaves its subscriber waiting past this.
  bool done = runUntil(
      io, [&] { return acknowledged + static_cast<int>(refusals.size()) == kChannels * kNotes && allHeard(); }, 60000);
  for (auto& l : listeners) l->stop();
  for (auto& t : talkers) t.client->close();
  runUntil(
      io, [] { return false; }, 50);
  EXPECT_TRUE(done);
  EXPECT_TRUE(refusals.empty()) << refusals.front();
  std::vector<int> all(kNotes);
  for (int i = 0; i < kNotes; ++i) all[i] = i + 1;
  for (auto& l : listeners) {
    EXPECT_EQ(l->heard(), all) << "on " << l->channel();
    EXPECT_TRUE(l->failures().empty()) << l->failures().front();
  }
}

TEST(HeldPolls, EveryNoteIsHeardThoughPollsComeGoAndAreCutOff) {
  InProcessServer server(longPolls());
  everyNoteIsHeard(server.port(), server.port());
}

// Two servers on one Redis, standing for two processes: the polls are held by one, the notes
// published through the other.
TEST(HeldPollsAcrossServers, EveryNoteIsHeardThoughPollsComeGoAndAreCutOff) {
  PrivateService redis("redis");
  auto dir = sharedServersFolder("held_polls");
  {
    InProcessServer listening(longPolls(), dir, redis.url()), publishing(longPolls(), dir, redis.url());
    everyNoteIsHeard(listening.port(), publishing.port());
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// Two servers on one Redis of their own, accounts through either, and Redis's connections to
// cut from outside.
class HeldPollsOnRedis : public ::testing::Test {
 protected:
  ~HeldPollsOnRedis() override {
    holding.stop();
    other.stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  void redisCli(const std::string& args) { ASSERT_EQ(runRedisCli(redis.url(), args), 0) << args; }

  PrivateService redis{"redis"};
  std::filesystem::path dir = sharedServersFolder("held_polls_redis");
  InProcessServer holding{longPolls(), dir, redis.url()};
  InProcessServer other{longPolls(), dir, redis.url()};
  Account ann = makeAccount(holding.port(), freshName(holding.port()), "pw-ann");
};

// A poll held while the connection its wake-ups come on is lost: what was published meanwhile
// is read once the subscription is made again.
TEST_F(HeldPollsOnRedis, APollHeldWhileTheWakeUpsAreCutOffHearsWhatCameMeanwhile) {
  struct Case {
    const char* how;
    std::vector<std::string> cut;
    std::vector<std::string> mend;  // after the server connected again
    bool publishThroughOther;
  } cases[] = {
      {"wake-ups cut, published here", {"CLIENT KILL TYPE pubsub"}, {}, false},
      {"wake-ups cut, published there", {"CLIENT KILL TYPE pubsub"}, {}, true},
      {"every connection cut, published there", {"CLIENT KILL TYPE pubsub", "CLIENT KILL TYPE normal"}, {}, true},
      // The channel is read again once its subscription is back; that read fails.
      {"the read after subscribing again refused",
       {"ACL SETUSER default -eval -evalsha", "CLIENT KILL TYPE pubsub"},
       {"ACL SETUSER default +eval +evalsha"},
       true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    const std::string ch = "cut-" + std::to_string(n++);
    json start = publish(holding.port(), ann, ch, {{"origin", ann.uid}, {"dest", "clients"}, {"cmd", "start"}});
    ASSERT_EQ(start.value("status", 0), 200) << start;
    auto held = std::async(std::launch::async, [&] { return subscribe(holding.port(), ann, ch, start["timetoken"]); });
    std::this_thread::sleep_for(200ms);  // held, and its channel followed
    for (const auto& command : c.cut) redisCli(command);
    if (!c.mend.empty()) {
      std::this_thread::sleep_for(1000ms);  // connected again (after 250 ms) and read
      for (const auto& command : c.mend) redisCli(command);
    }
    // Sent until one is taken: the server it goes through may be connecting again.
    const auto port = c.publishThroughOther ? other.port() : holding.port();
    auto taken = [](const json& r) { return r.is_object() && r.value("status", 0) == 200; };
    json sent;
    for (int tries = 0; tries < 50 && !taken(sent); ++tries) {
      sent = publish(port, ann, ch, {{"origin", ann.uid}, {"dest", "clients"}, {"cmd", "note"}, {"data", 1}});
      if (!taken(sent)) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(taken(sent)) << sent;
    // Polls are held for two minutes: only a wake-up, or the read after the connection is made
    // again, answers it within this.
    ASSERT_EQ(held.wait_for(30s), std::future_status::ready);
    json r = held.get();
    ASSERT_EQ(r["mesg"].size(), 1u) << r;
    EXPECT_EQ(r["mesg"][0]["data"], 1);
  }
}

// A stopped server's loop ends although the poll it held had two minutes to go.
TEST_F(HeldPollsOnRedis, AServerStopsWithoutWaitingForItsHeldPollsTimeouts) {
  auto held = std::async(std::launch::async, [&] { return subscribe(holding.port(), ann, "stopping", "0"); });
  std::this_thread::sleep_for(200ms);
  auto stopped = std::async(std::launch::async, [&] { holding.stop(); });
  EXPECT_EQ(stopped.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(held.get().value("status", 0), 200);
}

// hiredis takes 16 KB from the socket at a time. A process busy with thousands of players
// comes back to a connection once a turn of its event loop, a few milliseconds apart: taking one
// such piece a turn, a burst of wake-ups (or replies) waits turn after turn in the socket.
TEST(RedisWakeups, WhatArrivedTogetherIsHandedOverInOneTurnOfTheLoop) {
  PrivateService redis("redis");  // of its own: its only subscriber is the one below
  auto [host, port] = redisHostAndPort(redis.url());
  asio::io_context subIo, pubIo;
  server::RedisClient sub(subIo, host, port), pub(pubIo, host, port);
  const std::string channel = "wake:burst";
  bool subscribed = false;
  int heard = 0;
  sub.onConnected([&] { sub.subscribe(channel); });
  sub.onSubscribed([&](const std::string&) { subscribed = true; });
  sub.onMessage([&](const std::string&, const std::string&) { ++heard; });
  ASSERT_TRUE(pump(subIo, [&] { return subscribed; }));
  ASSERT_TRUE(pump(pubIo, [&] { return pub.connected(); }));

  // Forty messages of 1 KB in one transaction: Redis writes them to the subscriber at once.
  constexpr int kMessages = 40;
  bool executed = false;
  pub.command({"MULTI"});
  for (int i = 0; i < kMessages; ++i) pub.command({"PUBLISH", channel, std::string(1000, 'x')});
  pub.command({"EXEC"}, [&](const server::RedisValue& v) {
    EXPECT_EQ(v.items.size(), static_cast<std::size_t>(kMessages)) << v.text;
    executed = true;
  });
  ASSERT_TRUE(pump(pubIo, [&] { return executed; }));
  // Until Redis holds nothing more for the subscriber: all of it is in the subscriber's socket.
  auto written = [&] {
    bool empty = false, answered = false;
    pub.command({"CLIENT", "LIST", "TYPE", "pubsub"}, [&](const server::RedisValue& v) {
      empty = v.text.find(" omem=0 ") != std::string::npos;
      answered = true;
    });
    pump(pubIo, [&] { return answered; });
    return empty;
  };
  auto until = std::chrono::steady_clock::now() + 10s;
  while (!written() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);

  // The subscriber's loop turns once with something to hand over.
  until = std::chrono::steady_clock::now() + 10s;
  while (heard == 0 && std::chrono::steady_clock::now() < until) subIo.run_one_for(100ms);
  EXPECT_EQ(heard, kMessages);
}

}  // namespace
}  // namespace quarrimo::servertest
