#pragma once
// The scene "friendList": a named player opens a private room for friends, or joins a room in
// which friends are playing (the room list crossed with the player's friends).
#include <string>
#include <vector>

#include "engine/core/ref.hpp"
#include "engine/display/group.hpp"

namespace quarrimo {

class App;

engine::Ref<engine::Group> makeFriendList(App& app, const engine::Json& params);

// One row of the list: a room and the player's friends in it, in the room's order.
struct FriendRoom {
  std::string name;
  int size = 4;
  std::vector<engine::Json> friends;  // friend profiles
};

// Rooms without friends are left out. friendsById: friend id text -> profile.
std::vector<FriendRoom> friendRooms(const engine::Json& rooms, const engine::Json& friendsById);

}  // namespace quarrimo
