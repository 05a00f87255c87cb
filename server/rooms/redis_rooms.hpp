#pragma once
// Rooms kept in Redis, so that any process can serve any request of any room. A request loads
// the rooms it touches, runs the room rules of RoomService on them, and commits the changed
// rooms, their indexes and the messages they sent in one Lua function call that first checks
// every room is still at the version it was loaded at (else it loads and runs again). Seat
// holds are kept beside the rooms: auto_join picks a room and holds a seat in it in one call,
// which never races, and a commit checks that its room's players and holds still fit. The
// messages go into the channel logs in that same call, so every process's polls hear a room's
// changes in the order they were made. Signs of life are a sorted set of their own; the
// heartbeat expiry is swept by the one process holding a lease, and a leave is announced by
// the commit that removes the player, which only one can make.

#include <utility>  // before Asio: std::exchange in awaitable.hpp with g++ 12

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "server/pubsub/pubsub.hpp"
#include "server/redis/redis_client.hpp"
#include "server/rooms/room_service.hpp"
#include "server/rooms/rooms.hpp"

namespace quarrimo::server {

class RedisRooms final : public Rooms {
 public:
  // `prefix` starts every key and must be the channels' own (the commit writes their logs);
  // `channels` are the options the channels were made with.
  RedisRooms(boost::asio::io_context& io, RoomOptions options, PubSubOptions channels, PubSubService& pubsub,
             RoomDirectory& directory, Random& random, const std::string& host, int port, std::string prefix);
  ~RedisRooms() override;

  void onAdminMessage(const std::string& channel, std::int64_t uid, const nlohmann::json& message,
                      Respond respond) override;
  void touch(const std::string& channel, std::int64_t uid) override;
  void mayListen(const std::string& channel, std::int64_t uid, std::function<void(bool)> done) override;
  void listRooms(std::int64_t uid, std::function<void(std::optional<nlohmann::json>)> done) override;
  void autoJoin(std::int64_t uid, int size, std::function<void(std::optional<std::string>)> done) override;
  void makePrivateRoom(std::int64_t uid, int size, std::function<void(std::optional<std::string>)> done) override;
  void start() override;
  void shutdown() override;
  void close() override;

  // One round of the heartbeat sweep (if this process holds the lease); `done` once its
  // removals are committed.
  void sweep(std::function<void()> done = {});

 private:
  struct Loaded {
    std::int64_t version = 0;
    std::optional<RoomService::Room> room;  // as loaded, without its holds; none when it did not exist
    std::vector<std::int64_t> members;
    std::map<std::int64_t, std::int64_t> holds;  // uid -> until, in Unix ms
  };
  using Rules = std::function<void(RoomService& engine)>;
  using Finished = std::function<void(bool ok)>;

  // Loads the rooms named (and the own room of `uid`, "" for none), runs `rules` on them and
  // commits; `finished(false)` when Redis cannot be had. `alsoForget` are "room|uid" signs of
  // life to drop in the same commit.
  void transact(std::string uid, std::vector<std::string> names, Rules rules, Finished finished,
                std::vector<std::pair<std::string, std::int64_t>> alsoForget = {}, int attempt = 0);
  // FCALL of a library function; loads the library once again if Redis lost it.
  void call(const std::string& function, std::vector<std::string> args, RedisClient::Done done, bool reloaded = false);
  void loadLibrary(std::function<void(bool)> done = {});
  nlohmann::json summary(const RoomService::Room& room) const;
  // A room as Redis keeps it, without its seat holds.
  static std::string stateText(const RoomService::Room& room);
  // Whether a commit would write the same room (holds and signs of life aside).
  static bool sameRoom(const RoomService::Room& a, const RoomService::Room& b);
  // Keeps this process's copy of a room at a version.
  void remember(const std::string& name, std::int64_t version, const RoomService::Room& room);
  void scheduleSweep();
  void flushTouches();

  boost::asio::io_context& io_;
  RoomOptions options_;
  PubSubOptions channels_;
  PubSubService& pubsub_;
  RoomService engine_;
  std::string prefix_;
  std::string me_;  // this process, as the sweep lease names it
  std::mt19937_64 random_;
  RedisClient redis_;
  boost::asio::steady_timer sweepTimer_;
  boost::asio::steady_timer touchTimer_;
  std::vector<std::pair<std::string, std::string>> pendingTouches_;  // room, uid
  bool stopped_ = false;
  bool sweeping_ = false;
  // When this process last told Redis of a player's sign of life on a channel.
  std::unordered_map<std::string, std::chrono::steady_clock::time_point> touched_;
  // The rooms this process loaded or wrote last, at their versions, so that Redis need not
  // send a room that has not changed since.
  struct Cached {
    std::int64_t version = 0;
    RoomService::Room room;
  };
  std::unordered_map<std::string, Cached> cache_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quarrimo::server
