/*
 * Runs one attempt to enter a room as a chain of replies: enter() subscribes, listens, then joins,
 * and whichever of the player list and the "ok" comes last lets check() finish. A refused or
 * completed attempt is cancelled before its last callback runs, so that callback may call enter()
 * again.
 */
#include "src/multi/multiRoomEntry.hpp"

namespace quarrimo {

void RoomEntry::enter(const std::string& roomName, Json handOver, Callbacks callbacks) {
  cancel();
  handOver_ = std::move(handOver);
  callbacks_ = std::move(callbacks);
  gotPlayers_ = accepted_ = false;
  running_ = true;
  // Subscribed before listening and joining, so a player list that arrives ahead of the join reply
  // is kept.
  scope_.subscribe(comm_.onPlayerJoin, [this](const Json& data) {
    if (!data.is_object()) return;
    handOver_["players"] = data.value("players", Json::array());
    handOver_["start"] = data.value("start", Json(false));
    if (data.contains("grid")) handOver_["grid"] = data["grid"];
    if (data.contains("id")) handOver_["id"] = data["id"];
    if (data.contains("nextGame")) handOver_["nextGame"] = data["nextGame"];
    gotPlayers_ = true;
    check();
  });
  comm_.listen(roomName, scope_.bind([this, roomName] {
    if (callbacks_.onListening) callbacks_.onListening();
    comm_.joinRoom(roomName, scope_.bind([this](const Json& reply) {
      if (reply.is_object() && reply.value("code", Json()) == "ok") {
        accepted_ = true;
        if (callbacks_.onAccepted) callbacks_.onAccepted();
        return check();
      }
      // Copied first, because the callback may call enter(), which replaces callbacks_.
      auto refused = callbacks_.onRefused;
      cancel();
      comm_.leaveRoom();
      if (refused) refused(reply);
    }));
  }));
}

void RoomEntry::check() {
  if (!running_ || !gotPlayers_ || !accepted_) return;
  auto entered = callbacks_.onEntered;
  Json handOver = handOver_;
  cancel();
  if (entered) entered(std::move(handOver));
}

void RoomEntry::cancel() {
  running_ = false;
  scope_.reset();  // ends the onPlayerJoin subscription too
}

}  // namespace quarrimo
