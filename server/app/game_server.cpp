#include "server/app/game_server.hpp"

#include <chrono>
#include <cstdio>
#include <random>

#include "server/limits/redis_counter_store.hpp"
#include "server/pubsub/pubsub_routes.hpp"
#include "server/pubsub/redis_pubsub.hpp"
#include "server/redis/session_events.hpp"
#include "server/rooms/redis_rooms.hpp"

namespace quarrimo::server {

class GameServer::Directory final : public RoomDirectory {
 public:
  explicit Directory(SocialService& social) : social_(social) {}
  std::optional<nlohmann::json> playerProfile(std::int64_t userId) override { return social_.playerProfile(userId); }
  bool areFriends(std::int64_t a, std::int64_t b) override { return social_.areFriends(a, b); }

 private:
  SocialService& social_;
};

GameServer::GameServer(boost::asio::io_context& io, Config config)
    : io_(io), config_(std::move(config)), grace_(io), expirySweep_(io) {}

GameServer::~GameServer() {
  shutdown();
  grace_.cancel();
  expirySweep_.cancel();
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
    counters_ = std::make_unique<RedisCounterStore>(host, redisPort, prefix + "count:");
  }
  social_ = SocialService::open(io_, config_, *counters_, dbPath, error);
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
  return true;
}

void GameServer::sweepExpired() {
  int gone = social_->sweepExpired();
  if (gone > 0) std::fprintf(stderr, "gameserver: %d unused guest accounts deleted\n", gone);
  const auto every = std::chrono::seconds(config_.raw.value("expiry_sweep_s", 24 * 3600));
  expirySweep_.expires_after(every);
  expirySweep_.async_wait([this](const boost::system::error_code& ec) {
    // `this` is safe: the timer is a member, cancelled when the server goes.
    if (!ec && !shutDown_) sweepExpired();
  });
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
  if (rooms_) rooms_->shutdown();
  if (pubsub_) pubsub_->shutdown();
  if (!http_) return;
  grace_.expires_after(std::chrono::milliseconds(config_.shutdownGraceMs));
  grace_.async_wait([this](const boost::system::error_code&) {
    // `this` is safe: the timer is a member, cancelled when the server goes.
    http_->stop();
    rooms_->close();
    pubsub_->close();
    if (sessionEvents_) sessionEvents_->close();
  });
}

}  // namespace quarrimo::server
