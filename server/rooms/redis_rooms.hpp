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
#include <deque>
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
#include "server/redis/failure_log.hpp"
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
  using RoomPtr = std::shared_ptr<const RoomService::Room>;
  struct Loaded {
    std::int64_t version = 0;
    RoomPtr room;  // as loaded, without its holds; none when it did not exist
    std::vector<std::int64_t> members;
    std::map<std::int64_t, std::int64_t> holds;  // uid -> until, in Unix ms
  };
  using Rules = std::function<void(RoomService& engine)>;
  using Finished = std::function<void(bool ok)>;
  struct Work {
    std::string uid;  // whose own room is loaded too ("" for none)
    std::vector<std::string> names;
    Rules rules;
    Finished finished;
    std::vector<std::pair<std::string, std::int64_t>> alsoForget;
    int attempt = 0;
    std::string token;  // the place in the logs Redis answered last, as a time token
  };

  // Loads the rooms named (and the own room of `uid`, "" for none), runs `rules` on them and
  // commits; `finished(false)` when Redis cannot be had. `alsoForget` are "room|uid" signs of
  // life to drop in the same commit.
  void transact(std::string uid, std::vector<std::string> names, Rules rules, Finished finished,
                std::vector<std::pair<std::string, std::int64_t>> alsoForget = {}, int attempt = 0);
  void transact(std::shared_ptr<Work> work);
  // Runs the rules of `work` on this process's copy of its one room and commits on the
  // condition that the room is still at that version; false when there is no copy. Rules
  // that change nothing and send nothing are run again on the room as loaded, so that no
  // answer comes from a stale copy; so are rules whose commit is refused.
  bool transactFromCopy(std::shared_ptr<Work> work);
  // Runs the rules on the rooms of `before` and commits what they changed; `again` when the
  // commit is refused. Rooms `fromCopy` are checked to be at their versions even where
  // nothing of them is written.
  void runAndCommit(std::shared_ptr<Work> work, std::map<std::string, Loaded> before, bool fromCopy,
                    std::function<void()> again);
  // Runs `work` once every earlier work of this process on `room` is finished; `work` calls
  // the function it is given when it is done.
  void inTurn(const std::string& room, std::function<void(std::function<void()> done)> work);
  // FCALL of a library function; loads the library once again if Redis lost it.
  void call(const std::string& function, std::vector<std::string> args, RedisClient::Done done, bool reloaded = false);
  void loadLibrary(std::function<void(bool)> done = {});
  static std::string summary(const RoomService::Room& room);
  // A room as Redis keeps it, without its seat holds: the form roomFromJson reads, written
  // straight out (a commit writes its room each time).
  static std::string stateText(const RoomService::Room& room);
  // Whether a commit would write the same room (holds and signs of life aside).
  static bool sameRoom(const RoomService::Room& a, const RoomService::Room& b);
  // Keeps this process's copy of a room at a version.
  void remember(const std::string& name, std::int64_t version, RoomPtr room);
  // Keeps the room of `state` (as Redis has it) at a version; none (and no copy) when the
  // room is not there or cannot be read.
  RoomPtr rememberState(const std::string& name, std::int64_t version, const std::string& state);
  void scheduleSweep();
  // Sends the signs of life gathered, and answers the heartbeats waiting, shortly.
  void armTouches();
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
  std::vector<Respond> heartbeats_;  // waiting for the place in the logs that the touches bring
  bool touchArmed_ = false;
  bool stopped_ = false;
  bool sweeping_ = false;
  // When this process last told Redis of a player's sign of life on a channel. One for every
  // player: keyed by the player and the channel's name, which fits inside its string.
  struct Touched {
    std::int64_t uid;
    std::string channel;
    bool operator==(const Touched&) const = default;
  };
  struct TouchedHash {
    std::size_t operator()(const Touched& t) const {
      return std::hash<std::string>{}(t.channel) ^ (static_cast<std::size_t>(t.uid) * 0x9e3779b97f4a7c15ull);
    }
  };
  std::unordered_map<Touched, std::chrono::steady_clock::time_point, TouchedHash> touched_;
  // The rooms this process loaded or wrote last, at their versions, so that Redis need not
  // send a room that has not changed since.
  struct Cached {
    std::int64_t version = 0;
    RoomPtr room;
  };
  std::unordered_map<std::string, Cached> cache_;
  // The rooms with work of this process under way, and the work waiting for each.
  std::unordered_map<std::string, std::deque<std::function<void()>>> turns_;
  FailureLog failures_{"redis rooms"};
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quarrimo::server
