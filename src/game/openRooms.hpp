#pragma once
// The strip of open multiplayer rooms on the practice screen: up to four small avatars next
// to the back arrow for players waiting in rooms of the same board size, friends first.
// Tapping one leaves practice for that room's game.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/ref.hpp"
#include "engine/core/scope.hpp"
#include "engine/core/timers.hpp"
#include "engine/display/group.hpp"
#include "engine/tween/tweens.hpp"
#include "engine/widget/button.hpp"
#include "src/multi/multiRoomEntry.hpp"

namespace quarrimo {

class App;

// Where the strip lives on the practice screen.
struct OpenRoomsSite {
  engine::Ref<engine::Group> layer;       // the avatars go here
  engine::Ref<engine::Button> backArrow;  // dimmed and inactive while a join is under way
  int size = 4;
  // Leaves practice for "multiRoom" with these parameters, through the screen's leave routine.
  std::function<void(const engine::Json& params)> enterGame;
  // How many avatars the strip now shows (0 to 4), after every refresh: they stand where the
  // screen's title is, which makes way for them.
  std::function<void(size_t shown)> onShown;
};

// One avatar of the strip.
struct OpenRoomEntry {
  std::string roomName;
  int roomSize = 4;
  engine::Json userId;
  std::optional<engine::Json> friendProfile;  // avatar_id, background_id, avatar_name
};

// Friends first (the last one found at the very front), at most one stranger per room while
// fewer than four entries are listed; rooms of another size are left out.
std::vector<OpenRoomEntry> openRoomEntries(const engine::Json& rooms, int size, const engine::Json& friendsById);

class OpenRooms {
 public:
  OpenRooms(App& app, OpenRoomsSite site);
  ~OpenRooms();
  OpenRooms(const OpenRooms&) = delete;
  OpenRooms& operator=(const OpenRooms&) = delete;

  // Once the game has started. Nothing happens for a player who is not signed in.
  void start();
  // Called when the screen leaves: ends the strip's timers, entry and room-layer subscriptions.
  void stop();
  // A board ended: the refresh timer is not armed again until a room error re-arms it.
  void stopRefresh();
  bool joining() const { return joining_; }

 private:
  void refresh();
  void rearm();
  void show(const std::vector<OpenRoomEntry>& entries);
  void join(const OpenRoomEntry& entry);
  void endAttempt();
  void onRoomError();
  engine::Json friendsById() const;

  App& app_;
  OpenRoomsSite site_;
  int64_t intervalMs_;
  engine::TimerSet timers_;
  engine::TweenSet tweens_;
  engine::TimerId reloadTimerId_ = 0;
  std::vector<std::weak_ptr<engine::Group>> shown_;
  bool started_ = false;
  bool firstRefreshDone_ = false;
  bool refreshedWithFriends_ = false;
  bool joining_ = false;
  RoomEntry entry_;
  engine::Scope scope_;  // last
};

}  // namespace quarrimo
