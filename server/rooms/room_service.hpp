#pragma once
// The room service: the "moxel" requests (list, auto join, private rooms) and the room logic
// that answers the players' "admin" messages on a room's channel: joins, heartbeats, matches,
// boards and leaves. Runs on the one event thread, so it needs no locks. Its rooms live in this
// process's memory; RedisRooms runs the same rules on rooms it loads from Redis.

#include <utility>  // before Asio: std::exchange in awaitable.hpp with g++ 12

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <nlohmann/json.hpp>

#include "server/http/router.hpp"
#include "server/pubsub/pubsub.hpp"
#include "server/rooms/rooms.hpp"
#include "src/game/board.hpp"
#include "src/game/roomProtocol.hpp"

namespace quarrimo::server {

// What the room logic needs to know about users.
class RoomDirectory {
 public:
  virtual ~RoomDirectory() = default;
  // {user_id, avatar_name, avatar_id, background_id}, or nothing for an unknown user.
  virtual std::optional<nlohmann::json> playerProfile(std::int64_t userId) = 0;
  virtual bool areFriends(std::int64_t a, std::int64_t b) = 0;
};

struct RoomOptions {
  std::string gameName = "moxel";
  int heartbeatExpiryMs = 15000;
  int sweepMs = 1000;
  int seatHoldMs = 30000;  // a seat handed out by auto_join is kept this long for its caller
  int maxPlayers = 6;
  // The clients' break between two games; a player who arrives in it plays the next board.
  int breakMs = 10000;
};

// Times are of the wall clock, so that every process sharing a room reads them alike.
using RoomClock = std::chrono::system_clock;

class RoomService final : public Rooms {
 public:
  RoomService(boost::asio::io_context& io, RoomOptions options, PubSubService& pubsub, RoomDirectory& directory,
              Random& random);
  ~RoomService() override;

  void onAdminMessage(const std::string& channel, std::int64_t uid, const nlohmann::json& message,
                      Respond respond) override;
  void touch(const std::string& channel, std::int64_t uid) override;
  void mayListen(const std::string& channel, std::int64_t uid, std::function<void(bool)> done) override {
    done(mayListen(channel, uid));
  }
  void listRooms(std::int64_t uid, std::function<void(std::optional<nlohmann::json>)> done) override {
    done(listRooms(uid));
  }
  void autoJoin(std::int64_t uid, int size, std::function<void(std::optional<std::string>)> done) override {
    done(autoJoin(uid, size));
  }
  void makePrivateRoom(std::int64_t uid, int size, std::function<void(std::optional<std::string>)> done) override {
    done(makePrivateRoom(uid, size));
  }

  void start() override;     // begins the heartbeat sweep
  void shutdown() override;  // tells every room it is gone

  nlohmann::json listRooms(std::int64_t uid);
  std::string autoJoin(std::int64_t uid, int size);
  std::string makePrivateRoom(std::int64_t uid, int size);

  void sweep();  // removes players whose heartbeats stopped
  std::size_t roomCount() const { return rooms_.size(); }

 private:
  friend class RedisRooms;

  struct Member {
    std::int64_t uid = 0;
    int color = 0;
    bool inactive = false;
    // The player's profile as JSON text: a room keeps one for each of its players, and the
    // text is a few times smaller than the parsed record (and is what a commit writes).
    std::string user;
    RoomClock::time_point lastSeen;
  };
  struct Room {
    std::string name;
    int size = 4;
    bool isPrivate = false;
    std::int64_t owner = 0;
    std::vector<Member> members;
    std::map<std::int64_t, RoomClock::time_point> seats;  // held by auto_join
    std::optional<Grid> grid;                             // the board in play (or dealt for the next game)
    std::int64_t gameId = 0;
    // Set while the players look at the results of the last game and count down to the
    // next board, which is already dealt.
    std::optional<RoomClock::time_point> breakEnds;
    RoomClock::time_point emptySince;
  };

  Room* findRoom(const std::string& name);
  Member* findMember(Room& room, std::int64_t uid);
  Room& createRoom(int size, bool isPrivate, std::int64_t owner);
  Room freshRoom(std::string name, int size, bool isPrivate, std::int64_t owner) const;
  // A public room's name is this and its number.
  std::string publicRoomPrefix(int size) const;
  bool mayEnter(const Room& room, std::int64_t uid);

 public:
  bool mayListen(const std::string& channel, std::int64_t uid);

 private:
  int activeCount(const Room& room) const;
  int freeSeats(Room& room, std::int64_t forUid);

  Reply join(Room& room, std::int64_t uid);
  void match(Room& room, std::int64_t uid, const nlohmann::json& data, Reply& reply);
  void sendGrid(Room& room, std::int64_t uid);
  // The room as it stands, to `uid` alone; also to one who is no longer in it.
  void sendState(const std::string& channel, std::int64_t uid);
  void removeMembers(const std::string& roomName, const std::vector<std::int64_t>& uids);
  void dealNewGame(Room& room);

  static nlohmann::json profileOf(const Member& member);
  nlohmann::json players(const Room& room) const;
  nlohmann::json message(std::string_view cmd, const nlohmann::json& dest) const;
  void send(const Room& room, nlohmann::json msg);
  void scheduleSweep();
  // Whether `channel` is named like a private room.
  bool privateName(const std::string& channel) const;

  // A room as text and back, for a store shared by several processes.
  static nlohmann::json roomToJson(const Room& room);
  static std::optional<Room> roomFromJson(const std::string& name, const nlohmann::json& j);

  boost::asio::io_context& io_;
  RoomOptions options_;
  PubSubService& pubsub_;
  RoomDirectory& directory_;
  Random& random_;
  std::vector<GemEntry> gems_ = gemCatalogue();
  std::vector<PowerUpEntry> powerUps_ = powerUpCatalogue();
  std::map<std::string, Room> rooms_;
  std::unordered_map<std::int64_t, std::string> roomOf_;
  std::int64_t nextRoom_ = 1;
  std::int64_t nextGame_ = 1;
  boost::asio::steady_timer sweepTimer_;
  bool stopped_ = false;
  // Set while RedisRooms runs the rules on loaded rooms: what they send is kept here to be
  // committed with them.
  std::vector<std::pair<std::string, nlohmann::json>>* outbox_ = nullptr;
};

}  // namespace quarrimo::server
