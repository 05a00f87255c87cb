#pragma once
// The room layer every multiplayer screen uses: the room-service requests, the
// listen-then-join sequence, the game commands and the dispatcher that turns room-channel
// messages into signals. A screen subscribes through its scope
// (scope_.subscribe(comm.onError, ...)), so its handlers end when it leaves.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/ref.hpp"
#include "engine/core/scope.hpp"
#include "engine/core/signal.hpp"
#include "src/app/session.hpp"
#include "src/multi/pubsub.hpp"

namespace quarrimo {

struct RoomCell {
  int row = 0;  // 1-based
  int col = 0;
};

class Communications {
 public:
  using DataFn = std::function<void(const Json& data)>;
  using ReplyFn = std::function<void(const Json& reply)>;
  using TimeFn = PubSub::TimeFn;

  // application: the configuration tree (game, server, pubsub, communications sections).
  // session: the App's, read for every signed request.
  Communications(const Json& application, engine::Http& http, engine::Timers& timers, const engine::Clock& clock,
                 engine::Log& log, const Session& session);
  Communications(const Communications&) = delete;
  Communications& operator=(const Communications&) = delete;

  // What the room channel and the requests report. Subscribe and keep the handle (or let a
  // Scope hold it); a handler stays exactly as long as its subscription.
  engine::Signal<const Json&> onPlayerJoin;   // "moxel_join" data
  engine::Signal<const Json&> onPlayerLeave;  // "moxel_leave" data, or null when the room is gone
  engine::Signal<const Json&> onUpdateTiles;  // "moxel_updateTiles" data
  engine::Signal<const Json&> onUpdate;       // "moxel_updatePlayers" data
  // Told instead of onError whenever it has a subscriber.
  engine::Signal<> onAuthorizationError;
  engine::Signal<const std::string&> onError;
  // The network failed while in a room (a poll or one of the player's commands got no reply):
  // told instead of onError and onAuthorizationError whenever it has a subscriber. Meanwhile
  // the player's commands are kept and, once the server answers again, sent in their order
  // before onConnectionBack; a command the server may have had already is harmless twice (a
  // pair is taken once, a board answers one getGrid).
  engine::Signal<> onConnectionLost;
  engine::Signal<> onConnectionBack;
  engine::Signal<const Json&> onRoomState;  // "moxel_state" data

  static std::optional<int64_t> toUserId(const Json& id) { return userIdOf(id); }
  // The signed-in user, from the session.
  std::optional<int64_t> mId() const { return session_.userId(); }
  bool hasCredentials() const { return mId() && session_.sid(); }

  const std::optional<std::string>& room() const { return room_; }
  bool listening() const { return listening_; }
  std::optional<int> color() const { return color_; }
  void setColor(std::optional<int> color) { color_ = color; }

  // The connection test: the server's time, without credentials; nothing when unreachable
  // or answered with a status other than 200.
  void test(TimeFn completion);
  void getRooms(ReplyFn completion);
  void getRandomRoom(int size, ReplyFn completion);
  void makePrivateRoom(int size, ReplyFn completion);
  // Subscribes to the room channel; continuation runs once the server echoes "moxel_test".
  void listen(const std::string& roomName, std::function<void()> continuation);
  // The completion gets {"code":"ok"} when the player is in, or a refusal: {"code":"err",
  // "detail"}, or {"failure": text} when the join got no usable reply.
  void joinRoom(const std::string& roomName, ReplyFn completion);
  // One pending board handler at a time; the next "moxel_set_grid" answers it.
  void getGrid(DataFn handler);
  void sendMatch(RoomCell first, RoomCell second, const Json& gameId);
  // Asks for the room as it stands; the answer comes to onRoomState.
  void getState();
  bool isConnectionLost() const { return lost_; }
  size_t heldCommands() const { return outbox_.size(); }
  void leaveRoom();
  // Called by the exit handler and the lobby's back arrows: leaves the room if in one.
  void stop();

  PubSub& client() { return pubsub_; }
  // A line for the log when communications.debug_show_messages is on.
  void debug(std::string_view line) const;

 private:
  void dispatch(const std::string& channel, const Json& message);
  std::optional<PubSubAuth> auth() const;
  bool addressedToMe(const Json& message) const;
  void roomRequest(std::vector<std::string> segments, ReplyFn completion);
  ReplyFn requestWrapper(ReplyFn completion);
  void publishChecked(const std::string& channel, Json message);
  struct Held {
    std::string channel;
    Json message;
  };
  void send(uint64_t seq, Held held);
  void onSent(uint64_t seq, const Held& held, uint64_t epoch, const Json& reply);
  bool keepsCommandsWhenLost(const std::string& channel) const;
  void markConnectionLost();
  void resendHeld();
  void connectionAnswers();
  void sendCommand(const std::string& channel, const std::string& cmd, std::optional<Json> data = std::nullopt);
  void sendListenTest(const std::string& roomName);
  void reportError(const std::string& text);

  PubSub::Settings settings_;
  engine::Log& log_;
  engine::Timers& timers_;
  bool debug_ = false;
  PubSub pubsub_;

  const Session& session_;
  std::optional<std::string> room_;
  std::optional<std::string> listenChannel_;  // subscribed by listen, not yet confirmed or left
  std::optional<int> color_;
  bool listening_ = false;
  DataFn onGetGrid_;
  // The player's commands kept while the connection is lost, by the order they were made in.
  std::map<uint64_t, Held> outbox_;
  uint64_t nextSeq_ = 1;
  uint64_t epoch_ = 0;  // raised when the room is left: replies for the old room keep nothing
  bool lost_ = false;
  bool resending_ = false;  // the first held command is on its way
  engine::TimerId resendTimer_ = 0;

  engine::Scope scope_;  // last
};

}  // namespace quarrimo
