#pragma once
// The rooms as the routes see them, whoever keeps them: this process's memory (RoomService) or
// Redis, shared by every process (RedisRooms). Answers come through callbacks, at once or
// once the shared state has been asked.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "server/http/request.hpp"
#include "server/http/router.hpp"

namespace quarrimo::server {

class Rooms {
 public:
  using Authenticate = std::function<std::optional<std::int64_t>(const Request&)>;
  virtual ~Rooms() = default;

  // The "moxel" requests: list_rms, auto_join and make_private_room.
  void addRoutes(Router& router, const std::string& gameName, Authenticate authenticate);

  // A signed message addressed to "admin" on `channel`, from signed-in user `uid` (its
  // origin already checked). Answers the publish.
  virtual void onAdminMessage(const std::string& channel, std::int64_t uid, const nlohmann::json& message,
                              Respond respond) = 0;

  // A sign of life of `uid` on `channel` (a publish or a poll).
  virtual void touch(const std::string& channel, std::int64_t uid) = 0;

  // Whether `uid` may listen on and publish to `channel`: a private room's only those its
  // "_join" would let in (its owner, its players, friends of its players); any other channel,
  // everybody, answered at once.
  virtual void mayListen(const std::string& channel, std::int64_t uid, std::function<void(bool)> done) = 0;

  // {room name: {size, user_ids}} of the rooms with players that `uid` may see; nothing when
  // the rooms cannot be read.
  virtual void listRooms(std::int64_t uid, std::function<void(std::optional<nlohmann::json>)> done) = 0;
  // The room `uid` is to join (its seat held for a while); nothing when it cannot be had.
  virtual void autoJoin(std::int64_t uid, int size, std::function<void(std::optional<std::string>)> done) = 0;
  virtual void makePrivateRoom(std::int64_t uid, int size, std::function<void(std::optional<std::string>)> done) = 0;

  virtual void start() = 0;     // begins the heartbeat sweep
  virtual void shutdown() = 0;  // this process stops serving rooms
  virtual void close() {}       // after shutdown() and its grace: lets go of every connection
};

}  // namespace quarrimo::server
