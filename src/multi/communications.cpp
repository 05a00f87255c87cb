/*
 * Turns the screens' calls into room-service requests and channel commands, and channel messages
 * and failures into signals. Requests pass through requestWrapper, which sorts out errors before a
 * completion sees the reply. Commands pass through publishChecked, send and onSent, which share
 * outbox_, lost_ and resending_, so that commands made while the connection is lost wait and then
 * go out one by one. A room becomes current once listen has heard its test echoed; getGrid,
 * sendMatch and getState publish to that room. leaveRoom clears this state and raises epoch_, so
 * late replies leave the next room's held commands alone.
 */
#include "src/multi/communications.hpp"

#include "src/app/slowDown.hpp"
#include "src/game/roomProtocol.hpp"

namespace quarrimo {

namespace {

constexpr int64_t kListenTestDelayMs = 100;
constexpr int64_t kListenRetestMs = 3000;
// While the connection is lost, the first held command is tried again this often (the poll
// loop probes on its own, but a lost publish may come while the poll still holds).
constexpr int64_t kResendMs = 1000;

// A missing section, or one that is not an object, gives a shared empty object, so callers can
// chain value() without a check. Otherwise the reference points into app and is valid only while
// app is.
const Json& sectionOf(const Json& app, const char* name) {
  static const Json empty = Json::object();
  auto it = app.find(name);
  return it != app.end() && it->is_object() ? *it : empty;
}

}  // namespace

// Members are built in the header's order, so settings_ is ready when pubsub_ is made from it.
// scope_ is declared last and therefore destroyed first, before the members its callbacks use.
Communications::Communications(const Json& application, engine::Http& http, engine::Timers& timers,
                               const engine::Clock& clock, engine::Log& log, const Session& session)
    : settings_(PubSub::settingsFromConfig(application)),
      log_(log),
      timers_(timers),
      debug_(sectionOf(application, "communications").value("debug_show_messages", false)),
      pubsub_(settings_, http, timers, clock, log),
      session_(session) {}

// Reads the session on each call, so a changed sign-in reaches the next request. Without a user,
// uid keeps its default.
std::optional<PubSubAuth> Communications::auth() const {
  PubSubAuth a;
  if (auto id = mId()) a.uid = std::to_string(*id);
  a.sid = session_.sid();
  return a;
}

void Communications::debug(std::string_view line) const {
  if (debug_) log_.write(line);
}

void Communications::reportError(const std::string& text) {
  if (!onError.empty())
    onError.emit(text);
  else
    debug(text);
}

// --- room-service requests ----------------------------------------------------------------

Communications::ReplyFn Communications::requestWrapper(ReplyFn completion) {
  // The checks run in order: no reply, 404, 429, another status than 200, then err. A reply caught
  // by one never reaches completion: {"status":200,"err":"full"} reports "full" and stops. A
  // screen that waits on completion must therefore also handle the error signals.
  return scope_.bind([this, completion = std::move(completion)](const Json& reply) {
    if (reply.is_null()) {
      debug("reply: none");
      if (!onAuthorizationError.empty())
        onAuthorizationError.emit();
      else
        reportError("No response");
      return;
    }
    debug("reply: " + reply.dump());
    if (reply.is_object() && reply.contains("status")) {
      const Json& status = reply["status"];
      if (status == 404) {
        if (!onAuthorizationError.empty())
          onAuthorizationError.emit();
        else
          reportError("Unauthorized access");
        return;
      }
      if (status == 429) {
        reportError(kSlowDownText);
        return;
      }
      if (status != 200) {
        // err may be of another type than text; then its JSON dump is shown.
        if (reply.contains("err"))
          reportError(reply["err"].is_string() ? reply["err"].get<std::string>() : reply["err"].dump());
        else
          reportError("Request error, status=" + status.dump());
        return;
      }
    }
    // An array passes this test and reaches completion as a record: [0, "timeout"] becomes
    // {"failure": "timeout"}, and an array of one element gives a null failure.
    if (reply.is_object() && reply.contains("err")) {
      reportError(reply["err"].is_string() ? reply["err"].get<std::string>() : reply["err"].dump());
      return;
    }
    // A failure reply of the client (no status, no err) lands here: joins treat it as refused.
    // It reaches the screens as a record, so that reading its "code" is safe.
    if (completion) completion(reply.is_array() ? Json{{"failure", reply.size() > 1 ? reply[1] : Json()}} : reply);
  });
}

void Communications::roomRequest(std::vector<std::string> segments, ReplyFn completion) {
  if (debug_) {
    std::string path;
    for (const auto& s : segments) path += "/" + s;
    debug("request: " + path);
  }
  auto wrapped = requestWrapper(std::move(completion));
  // An empty optional is turned into null, which requestWrapper reads as no reply.
  pubsub_.request(segments, auth(), [wrapped](const PubSub::Reply& reply) { wrapped(reply ? *reply : Json()); });
}

void Communications::test(TimeFn completion) { pubsub_.time(std::move(completion), std::nullopt); }

void Communications::getRooms(ReplyFn completion) { roomRequest({"moxel", "list_rms"}, std::move(completion)); }

void Communications::getRandomRoom(int size, ReplyFn completion) {
  roomRequest({"moxel", "auto_join", std::to_string(size)}, std::move(completion));
}

void Communications::makePrivateRoom(int size, ReplyFn completion) {
  roomRequest({"moxel", "make_private_room", std::to_string(size)}, std::move(completion));
}

// --- publishes ----------------------------------------------------------------------------

bool Communications::keepsCommandsWhenLost(const std::string& channel) const {
  // Holding needs a subscriber to onConnectionLost and the confirmed room's own channel. Before
  // the echo room_ does not name the new channel, so a listen test that fails is reported instead
  // of held.
  return !onConnectionLost.empty() && room_ && *room_ == channel;
}

void Communications::publishChecked(const std::string& channel, Json message) {
  // Numbered before the choice between holding and sending, so that outbox_, a map with this key,
  // runs in the order the commands were made.
  const uint64_t seq = nextSeq_++;
  Held held{channel, std::move(message)};
  // Behind commands still held: sending this one first would change their order.
  if (keepsCommandsWhenLost(channel) && (lost_ || !outbox_.empty())) {
    debug("held: " + held.message.dump());
    outbox_.emplace(seq, std::move(held));
    // Commands can still be held after the connection is back, since they leave one at a time.
    // This starts the next unless one is already on its way; while lost_ is set, the timer does
    // it.
    if (!lost_) resendHeld();
    return;
  }
  send(seq, std::move(held));
}

void Communications::send(uint64_t seq, Held held) {
  debug("send: " + held.message.dump() + " to " + held.channel);
  // Copied before held moves into the callback: the order in which arguments are evaluated is not
  // fixed, so publish could otherwise be given moved-from values.
  const std::string channel = held.channel;
  const Json message = held.message;
  pubsub_.publish(channel, message, scope_.bind([this, seq, held = std::move(held), epoch = epoch_](const Json& reply) {
    onSent(seq, held, epoch, reply);
  }),
                  auth());
}

// Settles one command. Suppose 7 gets no reply: it is held, and 8, made meanwhile, is held behind
// it. The timer sends 7 again, a 200 erases it, and connectionAnswers then sends 8. A reply with
// an older epoch belongs to a room already left: it can report an error but changes neither
// outbox_ nor lost_.
void Communications::onSent(uint64_t seq, const Held& held, uint64_t epoch, const Json& reply) {
  const bool current = epoch == epoch_;
  // Only the reply to a held command ends the resend; one to a command sent directly must not, or
  // the held one could go out twice at once.
  if (current && outbox_.count(seq)) resending_ = false;
  // No reply at all (a failure reply has no status): the network, not the server, refused it.
  const bool answered = reply.is_object() && reply.contains("status");
  if (current && !answered && keepsCommandsWhenLost(held.channel)) {
    // emplace leaves an existing entry alone, so a resend that fails again keeps its place.
    outbox_.emplace(seq, held);
    markConnectionLost();
    return;
  }
  // An answer settles the command even when it is a refusal. It must be erased before
  // connectionAnswers below, which would otherwise send it again.
  if (current) outbox_.erase(seq);
  if (!answered || reply["status"] != 200) {
    debug("publish reply: " + reply.dump());
    if (reply.is_object() && reply.value("status", Json()) == 404 && !onAuthorizationError.empty())
      onAuthorizationError.emit();
    else
      reportError("Network send error");
  }
  if (current && answered) connectionAnswers();
}

// Reached from an answered command and from the subscription. When nothing was lost it only moves
// the held commands along. After a loss, lost_ is cleared first and the resend starts before the
// signal, so a command made by a handler lines up behind those still held.
void Communications::connectionAnswers() {
  if (!lost_) {
    resendHeld();
    return;
  }
  lost_ = false;
  timers_.cancel(resendTimer_);
  debug("connection back in " + room_.value_or(""));
  resendHeld();
  onConnectionBack.emit();
}

// The signal goes out once per loss; later failures only make sure a retry is waiting.
void Communications::markConnectionLost() {
  if (!lost_) {
    lost_ = true;
    debug("connection lost in " + room_.value_or(""));
    onConnectionLost.emit();
  }
  if (!timers_.pending(resendTimer_))
    resendTimer_ = timers_.after(kResendMs, scope_.bind([this] {
      // A resend that fails comes back through onSent to markConnectionLost, which arms the timer
      // anew; with nothing held, the timer simply runs out.
      resendTimer_ = 0;
      if (lost_) resendHeld();
    }));
}

// Sends the lowest-numbered command only. send gets a copy and the entry stays in outbox_ until
// its reply, so a failure loses nothing.
void Communications::resendHeld() {
  if (resending_ || outbox_.empty()) return;
  resending_ = true;
  auto first = outbox_.begin();
  send(first->first, first->second);
}

void Communications::sendCommand(const std::string& channel, const std::string& cmd, std::optional<Json> data) {
  Json message = {{"origin", mId() ? Json(*mId()) : Json()}, {"dest", room::kAdmin}, {"cmd", cmd}};
  if (data) message["data"] = std::move(*data);
  publishChecked(channel, std::move(message));
}

// Subscribes, then publishes a test command whose echo proves that the channel's messages arrive;
// only then is the room current. Until then listenChannel_ holds the name, so that leaveRoom can
// end the subscription. listening_ must be false on entry, as leaveRoom leaves it, or no test is
// sent and the continuation never runs.
void Communications::listen(const std::string& roomName, std::function<void()> continuation) {
  listenChannel_ = roomName;
  auto cont = std::make_shared<std::function<void()>>(std::move(continuation));
  pubsub_.subscribe(roomName, scope_.bind([this, roomName, cont](const Json& message) {
    if (message.is_object() && message.value("cmd", Json()) == room::command(settings_.game, room::cmd::test) &&
        addressedToMe(message)) {
      // Only the first echo after listen confirms; later ones are ignored.
      if (listening_) return;
      // Set before the continuation runs, because it may already send commands, which go to room_.
      listening_ = true;
      room_ = roomName;
      listenChannel_.reset();
      debug("listening on " + roomName);
      if (*cont) (*cont)();
      return;
    }
    dispatch(roomName, message);
  }),
                    scope_.bind([this, roomName](const std::string& text) {
                      // Before the echo room_ is not roomName, so a receive failure then counts as
                      // an error rather than as a lost connection.
                      if (!onConnectionLost.empty() && room_ == roomName)
                        markConnectionLost();
                      else if (!onAuthorizationError.empty())
                        onAuthorizationError.emit();
                      else if (!onError.empty())
                        onError.emit(std::string("Network receive error"));
                      else
                        debug("Network receive error: " + text);
                    }),
                    auth(), scope_.bind([this, roomName] {
                      // Lets the subscription, and not just a publish reply, end a loss. For a
                      // room already left it does nothing.
                      if (room_ == roomName) connectionAnswers();
                    }));
  timers_.after(kListenTestDelayMs, scope_.bind([this, roomName] { sendListenTest(roomName); }));
}

// Repeats itself until the echo is heard or the channel is given up: tests go out about 100, 3100
// and 6100 ms after listen.
void Communications::sendListenTest(const std::string& roomName) {
  if (listening_) return;
  // Left (or moved on to another room) before the test went out: nothing to confirm.
  if (!pubsub_.isSubscribed(roomName) || listenChannel_ != roomName) return;
  sendCommand(roomName, room::command(settings_.game, room::cmd::test));
  // The server keeps the answer for a new subscriber only a while: a first poll held up on a
  // slow network past that would never hear it, so the test is asked again until one is heard.
  timers_.after(kListenRetestMs, scope_.bind([this, roomName] { sendListenTest(roomName); }));
}

void Communications::joinRoom(const std::string& roomName, ReplyFn completion) {
  debug("join: " + roomName);
  auto wrapped = requestWrapper(std::move(completion));
  pubsub_.join(
      settings_.game, roomName, mId() ? Json(*mId()) : Json(), [wrapped](const Json& reply) { wrapped(reply); },
      auth());
}

void Communications::getGrid(DataFn handler) {
  // Stored before the command goes out, so the answer finds it. A second call replaces a handler
  // still waiting.
  onGetGrid_ = std::move(handler);
  sendCommand(room_.value_or(""), room::command(settings_.game, room::cmd::getGrid));
}

void Communications::sendMatch(RoomCell first, RoomCell second, const Json& gameId) {
  sendCommand(room_.value_or(""), room::command(settings_.game, room::cmd::match),
              room::matchData(first.row, first.col, second.row, second.col, gameId));
}

void Communications::getState() { sendCommand(room_.value_or(""), room::command(settings_.game, room::cmd::getState)); }

void Communications::leaveRoom() {
  // What was held for this room is not for the next one; its late replies keep nothing.
  outbox_.clear();
  ++epoch_;
  lost_ = resending_ = false;
  timers_.cancel(resendTimer_);
  // Copied so that the members can be cleared before the leave command is sent. With room_ empty,
  // keepsCommandsWhenLost is false and the command goes out at once instead of being held for a
  // room that is gone.
  std::optional<std::string> room = room_;
  std::optional<int> color = color_;
  std::optional<std::string> pending = listenChannel_;
  room_.reset();
  color_.reset();
  listening_ = false;
  listenChannel_.reset();
  if (room) {
    sendCommand(*room, room::command(settings_.game, room::cmd::leave),
                color ? std::optional<Json>(*color) : std::nullopt);
    pubsub_.unsubscribe(*room);
  }
  // A listen that was never confirmed has nothing to tell the room, but its poll must end.
  if (pending) pubsub_.unsubscribe(*pending);
}

void Communications::stop() {
  if (room_) leaveRoom();
}

// --- dispatcher ---------------------------------------------------------------------------

bool Communications::addressedToMe(const Json& message) const {
  // dest can be a group name, a user id as decimal text or a number: "42" and 42 both reach user
  // 42. Without a signed-in user only the group names match.
  if (!message.is_object() || !message.contains("cmd") || !message.contains("dest")) return false;
  const Json& dest = message["dest"];
  if (dest.is_string()) {
    const std::string& d = dest.get_ref<const std::string&>();
    if (d == "clients" || d == "all") return true;
    return mId() && d == std::to_string(*mId());
  }
  if (dest.is_number()) return mId() && toUserId(dest) == mId();
  return false;
}

void Communications::dispatch(const std::string& channel, const Json& message) {
  if (!addressedToMe(message)) return;
  debug("message on " + channel + ": " + message.dump());
  const Json& cmdJson = message["cmd"];
  if (!cmdJson.is_string()) return;
  const auto cmdName = room::commandName(settings_.game, cmdJson.get_ref<const std::string&>());
  if (!cmdName) return;
  const std::string_view cmd = *cmdName;
  // Absent data becomes null, and each branch decides what that means: the board and state
  // branches drop it, the others pass it on.
  const Json data = message.contains("data") ? message["data"] : Json();

  if (cmd == room::cmd::setGrid) {
    if (data.is_null() || !onGetGrid_) return;
    // Taken out and cleared before the call, because the handler may call getGrid again and its
    // new handler must survive. A repeated board message then finds no handler and is ignored.
    DataFn handler = std::move(onGetGrid_);
    onGetGrid_ = nullptr;
    handler(data);
  } else if (cmd == room::cmd::leave) {
    if (data.is_object()) {
      auto left = data.find("left");
      // Only the same number counts as "me": the screen compares decimal texts itself.
      if (left != data.end() && left->is_array() && !left->empty() && (*left)[0].is_number() && mId() &&
          toUserId((*left)[0]) == mId())
        return;
    }
    if (!onPlayerLeave.empty())
      onPlayerLeave.emit(data);
    else
      debug("moxel_leave without a handler");
  } else if (cmd == room::cmd::join) {
    if (!onPlayerJoin.empty()) onPlayerJoin.emit(data);
  } else if (cmd == room::cmd::updatePlayers) {
    if (!onUpdate.empty()) onUpdate.emit(data);
  } else if (cmd == room::cmd::updateTiles) {
    if (!onUpdateTiles.empty()) onUpdateTiles.emit(data);
  } else if (cmd == room::cmd::state) {
    if (data.is_object() && !onRoomState.empty()) onRoomState.emit(data);
  }
}

}  // namespace quarrimo
