#include "server/app/game_server.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <unordered_map>

#include "src/game/roomProtocol.hpp"

#include "server/limits/redis_counter_store.hpp"
#include "server/pubsub/pubsub_routes.hpp"
#include "server/pubsub/redis_pubsub.hpp"
#include "server/redis/session_events.hpp"
#include "server/rooms/redis_rooms.hpp"

namespace quarrimo::server {

// What the rooms know of the players. With a store of its own server the facts a room rule
// needs of a player are looked up off the event thread before the rule runs (prepare()) and
// answered from here; a rule that finds none (looked up too long ago) asks the store at once.
class GameServer::Directory final : public RoomDirectory {
 public:
  explicit Directory(SocialService& social) : social_(social) {}

  // `ready` once the facts of `uid` are here (or the store could not tell: the rule then
  // asks it itself); at once when the store is quick to ask here and now.
  void prepare(std::int64_t uid, std::function<void()> ready) {
    if (!social_.queriesOffThread()) return ready();
    auto& waiting = waiting_[uid];
    waiting.push_back(std::move(ready));
    if (waiting.size() > 1) return;  // one lookup for requests arriving together
    // `this` is safe: the social service's threads are done before the directory goes.
    social_.lookUpPlayer(uid, [this, uid](std::optional<SocialService::PlayerFacts> facts) {
      const auto now = Clock::now();
      if (facts) {
        // A player's profile and friends are hundreds of bytes: what no rule may use any more
        // goes every few seconds rather than staying until thousands of players have come.
        if (known_.size() >= kKept || now - lastForget_ >= kFresh) forgetStale(now);
        known_.insert_or_assign(uid, Known{std::move(*facts), now});
      }
      auto ready = std::move(waiting_[uid]);
      waiting_.erase(uid);
      for (auto& r : ready) r();
    });
  }

  std::optional<nlohmann::json> playerProfile(std::int64_t userId) override {
    if (const auto* k = fresh(userId)) return k->facts.profile;
    return social_.playerProfile(userId);
  }
  bool areFriends(std::int64_t a, std::int64_t b) override {
    if (const auto* k = fresh(a))
      return std::find(k->facts.friends.begin(), k->facts.friends.end(), b) != k->facts.friends.end();
    if (const auto* k = fresh(b))
      return std::find(k->facts.friends.begin(), k->facts.friends.end(), a) != k->facts.friends.end();
    return social_.areFriends(a, b);
  }

 private:
  using Clock = std::chrono::steady_clock;
  // Long enough for the rule a lookup was made for (a Redis room may be loaded again and
  // again before it commits), short enough that a friendship just ended counts at once.
  static constexpr auto kFresh = std::chrono::seconds(5);
  static constexpr std::size_t kKept = 4096;
  struct Known {
    SocialService::PlayerFacts facts;
    Clock::time_point at;
  };

  const Known* fresh(std::int64_t uid) const {
    auto it = known_.find(uid);
    return it != known_.end() && Clock::now() - it->second.at < kFresh ? &it->second : nullptr;
  }
  void forgetStale(Clock::time_point now) {
    lastForget_ = now;
    for (auto it = known_.begin(); it != known_.end();)
      it = now - it->second.at >= kFresh ? known_.erase(it) : std::next(it);
  }

  SocialService& social_;
  std::unordered_map<std::int64_t, Known> known_;
  Clock::time_point lastForget_{};
  std::unordered_map<std::int64_t, std::vector<std::function<void()>>> waiting_;
};

// The rooms, with what their rules will ask of a player looked up first: a join, a listen to
// a private room and the list of rooms ask whether players are friends, a join also the
// player's profile.
class GameServer::LookedUpRooms final : public Rooms {
 public:
  LookedUpRooms(std::unique_ptr<Rooms> rooms, Directory& directory, std::string gameName)
      : rooms_(std::move(rooms)), directory_(directory), gameName_(std::move(gameName)) {}

  void onAdminMessage(const std::string& channel, std::int64_t uid, const nlohmann::json& message,
                      Respond respond) override {
    auto cmd = message.find("cmd");
    if (cmd == message.end() || *cmd != room::kJoinRoom)
      return rooms_->onAdminMessage(channel, uid, message, std::move(respond));
    directory_.prepare(uid, [this, channel, uid, message, respond = std::move(respond)]() mutable {
      rooms_->onAdminMessage(channel, uid, message, std::move(respond));
    });
  }
  void touch(const std::string& channel, std::int64_t uid) override { rooms_->touch(channel, uid); }
  void mayListen(const std::string& channel, std::int64_t uid, std::function<void(bool)> done) override {
    if (!privateRoom(channel)) return rooms_->mayListen(channel, uid, std::move(done));
    directory_.prepare(uid, [this, channel, uid, done = std::move(done)]() mutable {
      rooms_->mayListen(channel, uid, std::move(done));
    });
  }
  void listRooms(std::int64_t uid, std::function<void(std::optional<nlohmann::json>)> done) override {
    directory_.prepare(uid, [this, uid, done = std::move(done)]() mutable { rooms_->listRooms(uid, std::move(done)); });
  }
  void autoJoin(std::int64_t uid, int size, std::function<void(std::optional<std::string>)> done) override {
    rooms_->autoJoin(uid, size, std::move(done));
  }
  void makePrivateRoom(std::int64_t uid, int size, std::function<void(std::optional<std::string>)> done) override {
    rooms_->makePrivateRoom(uid, size, std::move(done));
  }
  void start() override { rooms_->start(); }
  void shutdown() override { rooms_->shutdown(); }
  void close() override { rooms_->close(); }

 private:
  // Private rooms are named "<game>-<size>-p<random>".
  bool privateRoom(const std::string& channel) const {
    return channel.rfind(gameName_ + "-4-p", 0) == 0 || channel.rfind(gameName_ + "-6-p", 0) == 0;
  }

  std::unique_ptr<Rooms> rooms_;
  Directory& directory_;
  std::string gameName_;
};

GameServer::GameServer(boost::asio::io_context& io, Config config)
    : io_(io), config_(std::move(config)), grace_(io), expirySweep_(io), trimTimer_(io) {}

GameServer::~GameServer() {
  shutdown();
  grace_.cancel();
  expirySweep_.cancel();
  trimTimer_.cancel();
  if (http_) http_->stop();
  if (social_) social_->shutdown();
}

bool GameServer::start(const std::string& dbPath, std::uint16_t port, std::string& error) {
  std::random_device device;
  random_ = std::make_unique<SeededRandom>((std::uint64_t{device()} << 32) | device());
  std::string host, prefix;
  int redisPort = 0;
  if (!redisUrl_.empty()) {
    if (!parseRedisUrl(redisUrl_, host, redisPort)) {
      error = "bad Redis URL " + redisUrl_ + " (redis://HOST:PORT)";
      return false;
    }
    prefix = config_.raw.value("redis_prefix", "quarrimo:" + config_.gameName + ":");
    // The lock-out, the rate limits and the held names count for every process at once.
    counters_ = std::make_unique<RedisCounterStore>(
        io_, host, redisPort,
        prefix + "count:", std::chrono::milliseconds(config_.raw.value("redis_counter_timeout_ms", 1000)));
  }
  social_ = SocialService::open(io_, config_, *counters_, dbPath, error, wrapStore_);
  if (!social_) return false;
  if (!redisUrl_.empty()) {
    // A session ended through any process stops working on every other at once.
    sessionEvents_ = std::make_unique<SessionEvents>(io_, host, redisPort, prefix);
    social_->onSessionsEnded([this](const std::string& note) { sessionEvents_->announce(note); });
    sessionEvents_->onNote([this](const std::string& note) { social_->forgetSessions(note); });
  }
  directory_ = std::make_unique<Directory>(*social_);

  PubSubOptions po;
  po.pollTimeoutMs = config_.pollTimeoutMs;
  po.logSize = config_.channelLogSize;
  po.maxHeldPolls = config_.maxParkedPolls;
  po.maxLogBytes = config_.raw.value("max_log_bytes", po.maxLogBytes);
  if (!redisUrl_.empty()) {
    pubsub_ = std::make_unique<RedisPubSub>(io_, po, host, redisPort, prefix);
  } else {
    // The epoch tells this run's tokens from an earlier run's.
    auto epoch = static_cast<std::uint32_t>(device() % 900000000u + 100000000u);
    pubsub_ = std::make_unique<PubSub>(io_, po, epoch);
  }

  RoomOptions ro;
  ro.gameName = config_.gameName;
  ro.heartbeatExpiryMs = config_.heartbeatExpiryMs;
  ro.sweepMs = config_.roomSweepMs;
  ro.seatHoldMs = config_.seatHoldMs;
  // With Redis the rooms are shared by every process, as the channels are.
  if (!redisUrl_.empty())
    rooms_ = std::make_unique<RedisRooms>(io_, ro, po, *pubsub_, *directory_, *random_, host, redisPort, prefix);
  else
    rooms_ = std::make_unique<RoomService>(io_, ro, *pubsub_, *directory_, *random_);
  if (social_->queriesOffThread())
    rooms_ = std::make_unique<LookedUpRooms>(std::move(rooms_), *directory_, config_.gameName);

  auto authenticate = [this](const Request& r) { return social_->authenticate(r); };
  PubSubRoutes routes;
  routes.config = &config_;
  routes.pubsub = pubsub_.get();
  routes.authenticate = authenticate;
  routes.onAdmin = [this](const std::string& channel, std::int64_t uid, const nlohmann::json& message,
                          Respond respond) { rooms_->onAdminMessage(channel, uid, message, std::move(respond)); };
  routes.touch = [this](const std::string& channel, std::int64_t uid) { rooms_->touch(channel, uid); };
  routes.mayListen = [this](const std::string& channel, std::int64_t uid, std::function<void(bool)> done) {
    rooms_->mayListen(channel, uid, std::move(done));
  };
  PubSubGuardLimits gl;
  if (auto rates = config_.raw.find("rate_limits"); rates != config_.raw.end() && rates->contains("publish")) {
    const auto& p = (*rates)["publish"];
    gl.publishes = p.value("max", gl.publishes);
    gl.publishWindowSeconds = p.value("per_s", gl.publishWindowSeconds);
  }
  gl.channelsPerPlayer = config_.raw.value("max_channels_per_player", gl.channelsPerPlayer);
  gl.heldPollsPerPlayer = config_.raw.value("max_polls_per_player", gl.heldPollsPerPlayer);
  guard_ = std::make_unique<PubSubGuard>(*pollCounters_, gl);
  routes.guard = guard_.get();
  if (social_->sessionsLookedUpOffThread())
    router_.setGate(Router::Gate{
        [this](const Request& r) { return social_->sessionKnown(r); },
        [this](const Request& r, std::function<void()> resume) { social_->lookUpSession(r, std::move(resume)); }});
  addPubSubRoutes(router_, routes);
  rooms_->addRoutes(router_, config_.gameName, authenticate);
  social_->addRoutes(router_);

  HttpLimits limits;
  limits.maxBodyBytes = config_.maxBodyBytes;
  limits.maxConnections = config_.maxConnections;
  limits.maxConnectionsPerAddress = config_.maxConnectionsPerAddress;
  limits.idleTimeoutMs = config_.idleTimeoutMs;
  limits.logRequests = config_.logRequests;
  limits.reusePort = !redisUrl_.empty();
  limits.trustedProxies = config_.trustedProxies;
  http_ = std::make_unique<HttpServer>(io_, router_, limits);
  if (web_) http_->serveFiles(web_);
  if (!http_->listen(config_.host, port, error)) return false;
  rooms_->start();
  sweepExpired();
  trimMemory();
  return true;
}

void GameServer::sweepExpired() {
  social_->sweepExpired([](int gone) {
    if (gone > 0) std::fprintf(stderr, "gameserver: %d unused guest accounts deleted\n", gone);
  });
  const auto every = std::chrono::seconds(config_.raw.value("expiry_sweep_s", 24 * 3600));
  expirySweep_.expires_after(every);
  expirySweep_.async_wait([this](const boost::system::error_code& ec) {
    // `this` is safe: the timer is a member, cancelled when the server goes.
    if (!ec && !shutDown_) sweepExpired();
  });
}

// Bursts (players arriving by the thousand, a new board in every room at once) leave free
// blocks all through the heap, and malloc keeps their pages. Given back every few seconds, the
// process holds what its players use now rather than what its busiest moment needed.
void GameServer::trimMemory() {
#if defined(__GLIBC__)
  trimTimer_.expires_after(std::chrono::seconds(10));
  trimTimer_.async_wait([this](const boost::system::error_code& ec) {
    // `this` is safe: the timer is a member, cancelled when the server goes.
    if (ec || shutDown_) return;
    malloc_trim(0);  // under a millisecond for tens of megabytes
    trimMemory();
  });
#endif
}

bool GameServer::serveWeb(const std::string& folder) {
  auto files = std::make_shared<StaticFiles>(folder);
  if (!files->ok()) return false;
  web_ = std::move(files);
  return true;
}

void GameServer::shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  expirySweep_.cancel();
  trimTimer_.cancel();
  if (rooms_) rooms_->shutdown();
  if (pubsub_) pubsub_->shutdown();
  // After a start that failed part way only some parts exist; their connections must go too,
  // or the loop never runs out.
  auto close = [this] {
    if (http_) http_->stop();
    if (rooms_) rooms_->close();
    if (pubsub_) pubsub_->close();
    if (sessionEvents_) sessionEvents_->close();
    if (counters_) counters_->close();
  };
  if (!http_) return close();
  grace_.expires_after(std::chrono::milliseconds(config_.shutdownGraceMs));
  // `this` is safe: the timer is a member, cancelled when the server goes.
  grace_.async_wait([close](const boost::system::error_code&) { close(); });
}

}  // namespace quarrimo::server
