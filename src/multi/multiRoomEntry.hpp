#pragma once
// The one way into a room, shared by the lobby, friends' rooms and the practice game's strip:
// listen on the room, join it, and wait for both the join's "ok" and the player list, in
// either order, before handing the kept room data to the game.
#include <functional>
#include <string>

#include "engine/core/ref.hpp"
#include "engine/core/scope.hpp"
#include "src/multi/communications.hpp"

namespace quarrimo {

class RoomEntry {
 public:
  struct Callbacks {
    std::function<void()> onListening;                 // listening confirmed, join sent
    std::function<void()> onAccepted;                  // the join's "ok"
    std::function<void(const Json& reply)> onRefused;  // any other join reply; the room is left
    std::function<void(Json handOver)> onEntered;      // both marks set: the game's parameters
  };

  explicit RoomEntry(Communications& comm) : comm_(comm) {}
  // Its subscription ends with it; the room layer may be gone already.
  ~RoomEntry() = default;
  RoomEntry(const RoomEntry&) = delete;
  RoomEntry& operator=(const RoomEntry&) = delete;

  // Subscribes to onPlayerJoin, listens on the room and joins it. handOver starts the game's
  // parameters ({"size"} and, for friends' private rooms, "sourceScene").
  void enter(const std::string& roomName, Json handOver, Callbacks callbacks);
  // Forgets the attempt: its callbacks do nothing any more, its subscription ends.
  void cancel();
  bool running() const { return running_; }

 private:
  void check();

  Communications& comm_;
  Json handOver_;
  Callbacks callbacks_;
  bool gotPlayers_ = false;
  bool accepted_ = false;
  bool running_ = false;
  engine::Scope scope_;
};

}  // namespace quarrimo
