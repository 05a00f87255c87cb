#pragma once
// The whole server on one io_context: the route table, publish/subscribe, rooms, the social
// service and the HTTP listener, wired together. Tests run it in-process on port 0.

#include <utility>  // before Asio: std::exchange in awaitable.hpp with g++ 12

#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "server/config.hpp"
#include "server/http/http_server.hpp"
#include "server/http/router.hpp"
#include "server/limits/counter_store.hpp"
#include "server/pubsub/pubsub.hpp"
#include "server/pubsub/pubsub_guard.hpp"
#include "server/pubsub/pubsub_service.hpp"
#include "server/rooms/room_service.hpp"
#include "server/rooms/rooms.hpp"
#include "server/social/social_service.hpp"

namespace quarrimo::server {

class SessionEvents;

class GameServer {
 public:
  GameServer(boost::asio::io_context& io, Config config);
  ~GameServer();

  // Keeps the channels in the Redis at "redis://HOST:PORT" instead of this process's memory,
  // and lets other processes listen on the same port; before start().
  void useRedis(std::string url) { redisUrl_ = std::move(url); }
  // Every connection to the store is given to `wrap` as it opens; before start().
  void wrapStores(SocialService::StoreWrapper wrap) { wrapStore_ = std::move(wrap); }

  // Opens the database (an SQLite path or a PostgreSQL URL) and starts listening; false and a
  // reason on failure.
  bool start(const std::string& dbPath, std::uint16_t port, std::string& error);
  std::uint16_t port() const { return http_ ? http_->port() : 0; }

  // Before start(): GET requests for files of this folder are answered with them (the
  // browser build of the game). False when it is not a folder.
  bool serveWeb(const std::string& folder);

  // Tells the rooms they are gone and answers every held poll; after a short grace (so that
  // clients between two polls still hear it) stops listening. The io_context then runs out
  // of work once the last replies are written.
  void shutdown();

  // The routes alone, for driving requests without a socket (the fuzz targets do).
  const Router& router() const { return router_; }
  PubSubService& pubsub() { return *pubsub_; }
  Rooms& rooms() { return *rooms_; }
  SocialService& social() { return *social_; }
  const Config& config() const { return config_; }

 private:
  class Directory;
  class LookedUpRooms;

  boost::asio::io_context& io_;
  Config config_;
  Router router_;
  // The social rate limits, the login throttle and the held names count here: in Redis when
  // there is one. Declared first: the parts use them until they go.
  std::unique_ptr<CounterStore> counters_ = std::make_unique<MemoryCounterStore>();
  // Each player's publishes and held polls count in this process: a wait for Redis on every
  // publish and poll would cost more than the limit saves.
  std::unique_ptr<MemoryCounterStore> pollCounters_ = std::make_unique<MemoryCounterStore>();
  std::unique_ptr<PubSubGuard> guard_;
  std::unique_ptr<SeededRandom> random_;
  std::unique_ptr<SocialService> social_;
  std::unique_ptr<SessionEvents> sessionEvents_;  // with Redis only
  std::unique_ptr<Directory> directory_;
  std::unique_ptr<PubSubService> pubsub_;
  std::unique_ptr<Rooms> rooms_;
  std::unique_ptr<HttpServer> http_;
  std::shared_ptr<const StaticFiles> web_;
  boost::asio::steady_timer grace_;
  boost::asio::steady_timer expirySweep_;  // daily: accounts kept no longer
  boost::asio::steady_timer trimTimer_;
  bool shutDown_ = false;
  std::string redisUrl_;
  SocialService::StoreWrapper wrapStore_;

  void sweepExpired();
  void trimMemory();
};

}  // namespace quarrimo::server
