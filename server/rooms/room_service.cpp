/*
 * Keeps game rooms in memory and answers the players' commands: who may enter, who holds a seat,
 * which board is in play and which matches count. A command enters through onAdminMessage, which
 * finds the room, records the sign of life, hands over to join, match, sendGrid, sendState or
 * removeMembers, and then responds. What the other players must learn does not travel in that
 * reply but as a message on the room's channel. rooms_ owns the rooms, while roomOf_ maps a player
 * to the one room they are in, so join and removeMembers have to change both together. A repeating
 * timer sweeps out silent players and unused rooms until shutdown.
 */
#include "server/rooms/room_service.hpp"

#include "server/http/fields.hpp"

#include <algorithm>
#include <stdexcept>

#include "server/crypto/digest.hpp"

namespace quarrimo::server {

namespace asio = boost::asio;
using Clock = RoomClock;
using nlohmann::json;

namespace {

// A whole number as the fields read it, and also a float with nothing after the point.
std::optional<std::int64_t> wholeOrIntegralNumber(const json& j) {
  if (j.is_number_float()) {
    double d = j.get<double>();
    if (d == static_cast<double>(static_cast<std::int64_t>(d))) return static_cast<std::int64_t>(d);
    return std::nullopt;
  }
  return wholeNumber(j);
}

struct CellRef {
  int row = 0;
  int col = 0;
};

// Reads a {row, col} object, or gives nothing if any part is absent or not a whole number.
// Positions count from 1. The 1 to 64 limit makes the narrowing to int lossless; whether the cell
// lies on the actual board is checked later, in match.
std::optional<CellRef> cellRef(const json& data, const char* key) {
  auto it = data.find(key);
  if (it == data.end() || !it->is_object()) return std::nullopt;
  auto row = it->find("row");
  auto col = it->find("col");
  if (row == it->end() || col == it->end()) return std::nullopt;
  auto r = wholeOrIntegralNumber(*row);
  auto c = wholeOrIntegralNumber(*col);
  if (!r || !c || *r < 1 || *r > 64 || *c < 1 || *c > 64) return std::nullopt;
  return CellRef{static_cast<int>(*r), static_cast<int>(*c)};
}

// Status 200 with a text, also used for refusals that can happen in normal play, such as a pair
// another player took first. Malformed requests get errorReply with 400 instead.
Reply info(const std::string& text) { return Reply{{"status", 200}, {"info", text}}; }

}  // namespace

RoomService::RoomService(asio::io_context& io, RoomOptions options, PubSubService& pubsub, RoomDirectory& directory,
                         Random& random)
    : io_(io), options_(std::move(options)), pubsub_(pubsub), directory_(directory), random_(random), sweepTimer_(io) {}

RoomService::~RoomService() { sweepTimer_.cancel(); }

// Builds the envelope without "data"; callers add that field when they have something to say.
// `dest` is either a single uid or room::kClients for everybody in the room.
json RoomService::message(std::string_view cmd, const json& dest) const {
  return json{{"origin", room::kAdmin}, {"dest", dest}, {"cmd", room::command(options_.gameName, cmd)}};
}

// With an outbox set, the message is only queued beside the room's name and nothing is published
// here. Rule code should therefore send through this method and not call publish itself.
void RoomService::send(const Room& room, json msg) {
  if (outbox_)
    outbox_->emplace_back(room.name, std::move(msg));
  else
    pubsub_.publish(room.name, std::move(msg));
}

// The pointer stays good while other rooms come and go, since rooms_ is a std::map, but not once
// this room is erased, which removeMembers may do.
RoomService::Room* RoomService::findRoom(const std::string& name) {
  auto it = rooms_.find(name);
  return it == rooms_.end() ? nullptr : &it->second;
}

// The pointer goes into a vector, so it must not be kept across a join or a removal in the same
// room.
RoomService::Member* RoomService::findMember(Room& room, std::int64_t uid) {
  for (auto& m : room.members)
    if (m.uid == uid) return &m;
  return nullptr;
}

std::string RoomService::publicRoomPrefix(int size) const { return options_.gameName + "-" + std::to_string(size) + "-"; }

RoomService::Room RoomService::freshRoom(std::string name, int size, bool isPrivate, std::int64_t owner) const {
  Room room;
  room.name = std::move(name);
  room.size = size;
  room.isPrivate = isPrivate;
  room.owner = owner;
  room.emptySince = Clock::now();
  return room;
}

// Opens a room and gives a reference into rooms_. One counter serves all sizes, so with the
// default game name a first room of size 4 is "moxel-4-1" and a next one of size 6 is "moxel-6-2".
// The "p" before a private room's random part keeps it apart from the numbered names, and
// privateName relies on it.
RoomService::Room& RoomService::createRoom(int size, bool isPrivate, std::int64_t owner) {
  // Rooms shared by several processes are numbered by the shared store, which opens them itself.
  if (!isPrivate && outbox_) throw std::logic_error("a shared public room is opened by its store");
  // A private room's name cannot be guessed from the names of others.
  std::string name = isPrivate ? options_.gameName + "-" + std::to_string(size) + "-p" + randomHex(8)
                               : publicRoomPrefix(size) + std::to_string(nextRoom_++);
  Room& room = rooms_[name];
  room = freshRoom(name, size, isPrivate, owner);
  return room;
}

// The owner gets into a private room even while it is empty. Anybody else must already be a member
// or be a friend of some member, so friendship with an absent owner is not enough.
bool RoomService::mayEnter(const Room& room, std::int64_t uid) {
  if (!room.isPrivate || room.owner == uid) return true;
  for (const auto& m : room.members)
    if (m.uid == uid || directory_.areFriends(uid, m.uid)) return true;
  return false;
}

bool RoomService::mayListen(const std::string& channel, std::int64_t uid) {
  // An existing room follows the same rule as joining. A channel that is no known room is open to
  // everyone unless its name has the private form.
  if (Room* room = findRoom(channel)) return mayEnter(*room, uid);
  // A private room that is gone (or never was) is nobody's to listen to.
  return !privateName(channel);
}

bool RoomService::privateName(const std::string& channel) const {
  // rfind with position 0 tests only the start of the string. "moxel-4-p" followed by anything
  // counts as private, "moxel-4-12" does not. A further board size would need its own prefix here.
  return channel.rfind(options_.gameName + "-4-p", 0) == 0 || channel.rfind(options_.gameName + "-6-p", 0) == 0;
}

int RoomService::activeCount(const Room& room) const {
  int n = 0;
  for (const auto& m : room.members)
    if (!m.inactive) ++n;
  return n;
}

// Seats left for `forUid`, after dropping the holds that have run out, so the call changes the
// room. A hold is not counted if it belongs to `forUid` or to somebody already inside. With 6
// places, 3 members, and holds for one of those members, for the caller and for one stranger, 3 +
// 1 are taken and 2 are free.
int RoomService::freeSeats(Room& room, std::int64_t forUid) {
  auto now = Clock::now();
  for (auto it = room.seats.begin(); it != room.seats.end();) {
    if (it->second <= now)
      it = room.seats.erase(it);
    else
      ++it;
  }
  int taken = static_cast<int>(room.members.size());
  for (const auto& [uid, until] : room.seats)
    if (uid != forUid && !findMember(room, uid)) ++taken;
  return options_.maxPlayers - taken;
}

// A member without a profile text gives JSON null. Parsing is told not to throw, so one unreadable
// text does not stop the whole player list.
json RoomService::profileOf(const Member& m) {
  return m.user.empty() ? json() : json::parse(m.user, nullptr, false);
}

json RoomService::players(const Room& room) const {
  json list = json::array();
  for (const auto& m : room.members)
    list.push_back(json{{"user", profileOf(m)}, {"color", m.color}, {"isInactive", m.inactive}});
  return list;
}

// Replaces the board, takes a new game id, ends any break and makes every member active. A caller
// that wants a break must set breakEnds after this call, as match does.
void RoomService::dealNewGame(Room& room) {
  room.grid = deal(room.size, room.size, gems_, powerUps_, random_);
  // Ids only grow within a room, whichever process dealt the last game.
  room.gameId = std::max(room.gameId, nextGame_) + 1;
  nextGame_ = room.gameId;
  room.breakEnds.reset();
  for (auto& m : room.members) m.inactive = false;
}

json RoomService::listRooms(std::int64_t uid) {
  json rooms = json::object();
  for (auto& [name, room] : rooms_) {
    if (room.members.empty()) continue;
    if (room.isPrivate && !mayEnter(room, uid)) continue;
    json ids = json::array();
    for (const auto& m : room.members) ids.push_back(m.uid);
    rooms[name] = json{{"size", room.size}, {"user_ids", std::move(ids)}};
  }
  return rooms;
}

// Picks a public room of the wanted size, or opens one, and holds a seat there; the player becomes
// a member only through join. Somebody already in such a room is sent back to it, whatever its
// rank.
std::string RoomService::autoJoin(std::int64_t uid, int size) {
  Room* best = nullptr;
  auto rank = [&](Room& r) {
    // A room waiting for a second player first, then the fullest.
    bool waiting = !r.grid && !r.members.empty();
    // Pairs compare by their first part, then the second: a lone player waiting gives (1, 1) and
    // beats a running game of four at (0, 4). An empty room gives (0, 0) and comes last. On a tie
    // the room met first, in name order, stays chosen.
    return std::make_pair(waiting ? 1 : 0, static_cast<int>(r.members.size()));
  };
  for (auto& [name, room] : rooms_) {
    if (room.isPrivate || room.size != size) continue;
    if (findMember(room, uid)) {
      best = &room;
      break;
    }
    if (freeSeats(room, uid) <= 0) continue;
    if (!best || rank(room) > rank(*best)) best = &room;
  }
  if (!best) best = &createRoom(size, false, uid);
  // Without this hold a newly opened room would have neither members nor seats, and the next sweep
  // would erase it before the caller could join. Asking again renews the time.
  best->seats[uid] = Clock::now() + std::chrono::milliseconds(options_.seatHoldMs);
  return best->name;
}

std::string RoomService::makePrivateRoom(std::int64_t uid, int size) {
  Room& room = createRoom(size, true, uid);
  room.seats[uid] = Clock::now() + std::chrono::milliseconds(options_.seatHoldMs);
  return room.name;
}

// Makes `uid` a member and tells the whole room, or refuses with code "err" while the status stays
// 200. The entry and seat checks come before the player leaves their old room, so a refused join
// costs them nothing.
Reply RoomService::join(Room& room, std::int64_t uid) {
  auto now = Clock::now();
  if (Member* m = findMember(room, uid)) {
    // Joining again (a client that lost its reply): the list again, to this player only.
    m->lastSeen = now;
    json data{{"players", players(room)}, {"start", room.grid.has_value()}};
    // A waiting player gets the list but no board, because the game under way is not theirs to
    // play.
    if (room.grid && !m->inactive) {
      data["grid"] = room.grid->toJson();
      data["id"] = room.gameId;
    }
    json msg = message(room::cmd::join, uid);
    msg["data"] = std::move(data);
    send(room, std::move(msg));
    return Reply{{"status", 200}, {"code", "ok"}};
  }
  if (!mayEnter(room, uid)) return Reply{{"status", 200}, {"code", "err"}, {"detail", "This room is private!"}};
  if (freeSeats(room, uid) <= 0) return Reply{{"status", 200}, {"code", "err"}, {"detail", "This room is full!"}};

  // A player is in one room at a time.
  if (auto other = roomOf_.find(uid); other != roomOf_.end() && other->second != room.name) {
    // The name is copied because removeMembers erases the roomOf_ entry that holds it. The old
    // room itself may vanish there too; `room` is a different map entry and stays valid.
    std::string old = other->second;
    removeMembers(old, {uid});
  }

  Member member;
  member.uid = uid;
  // Takes the lowest free colour: with 1 and 3 in use the newcomer gets 2. The seat check above
  // leaves fewer members than colours, so one is found.
  for (int c = 1; c <= options_.maxPlayers; ++c) {
    bool taken = std::any_of(room.members.begin(), room.members.end(), [c](const Member& m) { return m.color == c; });
    if (!taken) {
      member.color = c;
      break;
    }
  }
  // A user without a profile plays as a guest. The replace handler turns invalid UTF-8 into
  // replacement characters, where a plain dump would throw.
  auto profile = directory_.playerProfile(uid);
  member.user = (profile ? *profile
                         : json{{"user_id", uid}, {"avatar_name", "Guest"}, {"avatar_id", 1}, {"background_id", 1}})
                    .dump(-1, ' ', false, json::error_handler_t::replace);
  member.lastSeen = now;
  // In the break the next board is dealt but not begun: the newcomer plays it with the others.
  const bool inBreak = room.grid && room.breakEnds && now < *room.breakEnds;
  member.inactive = room.grid.has_value() && !inBreak;
  room.members.push_back(std::move(member));
  // Membership now takes the place of the hold. Left behind, the hold would still reserve a seat
  // after the player had gone, until it ran out.
  room.seats.erase(uid);
  roomOf_[uid] = room.name;

  json data;
  if (inBreak) {
    // The others are counting down to this board: the newcomer counts the seconds left. It
    // is kept apart from "grid", which would restart the others' game.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*room.breakEnds - now).count();
    // Seconds are rounded up and are at least 1: 9500 ms left gives (9500 + 999) / 1000 = 10, 9000
    // ms gives 9, and less than one millisecond gives 1.
    data = json{{"players", players(room)},
                {"start", true},
                {"nextGame",
                 {{"grid", room.grid->toJson()},
                  {"id", room.gameId},
                  {"startsIn", std::max<std::int64_t>(1, (left + 999) / 1000)}}}};
  } else if (room.grid) {
    // A game is under way: the newcomer waits; the others' board stays as it is.
    data = json{{"players", players(room)}, {"start", true}};
  } else if (room.members.size() >= 2) {
    // The second player's arrival starts the game. The deal must come before the data is built,
    // which reads the new board and its id.
    dealNewGame(room);
    data = json{{"players", players(room)}, {"start", true}, {"grid", room.grid->toJson()}, {"id", room.gameId}};
  } else {
    data = json{{"players", players(room)}, {"start", false}};
  }
  json msg = message(room::cmd::join, room::kClients);
  msg["data"] = std::move(data);
  send(room, std::move(msg));
  return Reply{{"status", 200}, {"code", "ok"}};
}

// Checks a claimed pair and, if it holds, marks it, announces it and deals the next board when
// none are left. The answer goes into `reply`; each refusal returns before anything in the room
// has changed.
void RoomService::match(Room& room, std::int64_t uid, const json& data, Reply& reply) {
  Member* m = findMember(room, uid);
  if (!m) {
    reply = info("not in this room");
    return;
  }
  if (!data.is_object()) {
    reply = errorReply(400, "a match needs t1, t2 and id");
    return;
  }
  auto t1 = cellRef(data, "t1");
  auto t2 = cellRef(data, "t2");
  auto idIt = data.find("id");
  std::optional<std::int64_t> id = idIt == data.end() ? std::nullopt : wholeOrIntegralNumber(*idIt);
  if (!t1 || !t2 || !id) {
    reply = errorReply(400, "a match needs t1 and t2 as {row, col} and a game id");
    return;
  }
  // Each deal changes the id, so a match sent for the previous board and arriving late is turned
  // away here and cannot hit tiles of the new one.
  if (!room.grid || *id != room.gameId) {
    reply = info("not the game in play");
    return;
  }
  Grid& grid = *room.grid;
  // The bounds must be checked before grid.at is used below. The same cell given twice is refused
  // as well, since a tile would otherwise be compared with itself.
  if (!grid.contains(t1->row, t1->col) || !grid.contains(t2->row, t2->col) ||
      (t1->row == t2->row && t1->col == t2->col)) {
    reply = errorReply(400, "cells outside the board");
    return;
  }
  Cell& a = grid.at(t1->row, t1->col);
  Cell& b = grid.at(t2->row, t2->col);
  // When two players claim the same tile, the first message handled wins and the other player gets
  // this answer.
  if (a.matched || b.matched) {
    reply = info("pair already taken");
    return;
  }
  if (!cellsMatch(a, b)) {
    reply = info("the tiles do not match");
    return;
  }
  a.matched = b.matched = true;
  a.uid = b.uid = uid;
  room.breakEnds.reset();  // the next game has begun
  // A player who overheard the game's board while still listening plays it: no longer waiting.
  m->inactive = false;
  int left = grid.unmatchedCount();
  // Built and sent before the next deal, so it carries the id of the game the pair belongs to.
  // dealNewGame replaces the board that `grid`, `a` and `b` refer to.
  json msg = message(room::cmd::updateTiles, room::kClients);
  msg["data"] =
      json{{"user", uid},
           {"tiles", {{"t1", {{"row", t1->row}, {"col", t1->col}}}, {"t2", {{"row", t2->row}, {"col", t2->col}}}}},
           {"id", room.gameId},
           {"numTiles", left}};
  send(room, std::move(msg));
  if (left == 0) {
    dealNewGame(room);  // the room's one next board, for every "get_grid"
    // Set after the deal, because dealNewGame clears it. Until this time passes or a first pair is
    // accepted, newcomers join the dealt board as active players.
    room.breakEnds = Clock::now() + std::chrono::milliseconds(options_.breakMs);
  }
  reply = info("accepted");
}

// Sends the room's current board to one player without dealing, so everybody who asks gets the
// same board under the same id. With no board nothing is sent, though the request itself is still
// answered.
void RoomService::sendGrid(Room& room, std::int64_t uid) {
  if (!room.grid) return;
  json msg = message(room::cmd::setGrid, uid);
  msg["data"] = json{{"grid", room.grid->toJson()}, {"id", room.gameId}};
  send(room, std::move(msg));
}

void RoomService::sendState(const std::string& channel, std::int64_t uid) {
  Room* room = findRoom(channel);
  Member* m = room ? findMember(*room, uid) : nullptr;
  // Somebody outside the room gets only {"inRoom": false}. A member who is waiting for the next
  // game gets the players and "start", but no board.
  json data{{"inRoom", m != nullptr}};
  if (m) {
    data["players"] = players(*room);
    data["start"] = room->grid.has_value();
    const auto now = Clock::now();
    if (room->grid && room->breakEnds && now < *room->breakEnds) {
      // As a newcomer in the break gets it: the others count down to this board.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*room->breakEnds - now).count();
      data["nextGame"] = {{"grid", room->grid->toJson()},
                          {"id", room->gameId},
                          {"startsIn", std::max<std::int64_t>(1, (left + 999) / 1000)}};
    } else if (room->grid && !m->inactive) {
      data["grid"] = room->grid->toJson();
      data["id"] = room->gameId;
    }
  }
  json msg = message(room::cmd::state, uid);
  msg["data"] = std::move(data);
  // Also for a room that is gone: the answer goes on its channel all the same.
  if (outbox_)
    outbox_->emplace_back(channel, std::move(msg));
  else
    pubsub_.publish(channel, std::move(msg));
}

// Takes players out and settles what that does to the game. Uids not in the room are skipped, and
// if none were there nothing is sent. The room may be erased here, so callers must not use a
// reference to it afterwards.
void RoomService::removeMembers(const std::string& roomName, const std::vector<std::int64_t>& uids) {
  Room* room = findRoom(roomName);
  if (!room) return;
  json left = json::array();
  for (auto uid : uids) {
    auto it = std::find_if(room->members.begin(), room->members.end(), [uid](const Member& m) { return m.uid == uid; });
    if (it == room->members.end()) continue;
    room->members.erase(it);
    left.push_back(uid);
    // The entry goes only if it still names this room, so a player recorded in another room keeps
    // that record.
    if (auto r = roomOf_.find(uid); r != roomOf_.end() && r->second == roomName) roomOf_.erase(r);
  }
  if (left.empty()) return;
  if (room->members.empty()) {
    room->grid.reset();
    room->emptySince = Clock::now();
    // An empty room with held seats stays, so that those invited can still arrive; the sweep
    // removes it once the holds have expired. No message goes out, as no member is left to read
    // it.
    if (room->seats.empty()) rooms_.erase(roomName);
    return;
  }
  json data{{"left", left}};
  // A game needs two active players. If one of two active players leaves while a third waits, both
  // remaining members get a new board. If only one member remains, the board is dropped and the
  // room waits for a second player.
  if (room->grid && activeCount(*room) < 2) {
    if (room->members.size() >= 2) {
      // The waiting players and the one left start again at once.
      dealNewGame(*room);
      data["grid"] = room->grid->toJson();
      data["id"] = room->gameId;
    } else {
      room->grid.reset();
      for (auto& m : room->members) m.inactive = false;
    }
  }
  json msg = message(room::cmd::leave, room::kClients);
  msg["data"] = std::move(data);
  send(*room, std::move(msg));
}

// Checks the command, runs it and calls `respond` once on each path. _join_ and heartbeat style
// commands are compared as they were sent, the others after commandName has taken the game's name
// into account.
void RoomService::onAdminMessage(const std::string& channel, std::int64_t uid, const json& msg, Respond respond) {
  auto cmdIt = msg.find("cmd");
  if (cmdIt == msg.end() || !cmdIt->is_string()) {
    respond(errorReply(400, "a message needs a cmd"));
    return;
  }
  const std::string& cmd = cmdIt->get_ref<const std::string&>();
  const auto name = room::commandName(options_.gameName, cmd);
  const auto is = [&name](std::string_view c) { return name && *name == c; };
  Reply reply = Reply{{"status", 200}, {"info", "Sent"}};

  // `respond` is moved into the callback, so this branch has to return: the common answer at the
  // end would otherwise use a moved-from function.
  if (is(room::cmd::test)) {
    // Answered once the echo is in the log, with its place there.
    pubsub_.publish(channel, message(room::cmd::test, uid),
                    [respond = std::move(respond)](bool stored, const std::string& token) {
                      if (!stored) return respond(errorReply(503, "server busy"));
                      respond(Reply{{"status", 200}, {"info", "Sent"}, {"timetoken", token}});
                    });
    return;
  }
  if (cmd == room::kJoinRoom) {
    Room* room = findRoom(channel);
    // Joining never opens a room. The name has to come from autoJoin or makePrivateRoom, and a
    // room erased since then counts as closed.
    reply = room ? join(*room, uid) : Reply{{"status", 200}, {"code", "err"}, {"detail", "This room is closed!"}};
  } else if (cmd == room::kHeartbeat) {
    touch(channel, uid);
  } else if (is(room::cmd::getState)) {
    // Does nothing for somebody who is not in the room, yet the state is sent to them all the
    // same.
    touch(channel, uid);
    sendState(channel, uid);
  } else if (is(room::cmd::match) || is(room::cmd::getGrid) || is(room::cmd::leave)) {
    Room* room = findRoom(channel);
    if (!room || !findMember(*room, uid)) {
      reply = info("not in this room");
    } else if (is(room::cmd::match)) {
      touch(channel, uid);
      // The contains test is needed because operator[] on a const json must not be used with a
      // missing key. A null value then gets the 400 answer inside match.
      match(*room, uid, msg.contains("data") ? msg["data"] : json(), reply);
    } else if (is(room::cmd::getGrid)) {
      touch(channel, uid);
      sendGrid(*room, uid);
    } else {
      // `room` may dangle after this call, so nothing below may use it.
      removeMembers(channel, {uid});
    }
  } else {
    reply = errorReply(400, "unknown command");
  }
  // Added to refusals too, as long as their status is 200; replies with status 400 go without it.
  if (reply.value("status", 0) == 200) reply["timetoken"] = pubsub_.currentToken();
  respond(std::move(reply));
}

void RoomService::touch(const std::string& channel, std::int64_t uid) {
  auto it = roomOf_.find(uid);
  // Only the room the player is recorded in counts. Activity on some other channel does not keep
  // their place here.
  if (it == roomOf_.end() || it->second != channel) return;
  if (Room* room = findRoom(channel))
    if (Member* m = findMember(*room, uid)) m->lastSeen = Clock::now();
}

// Removes members silent for longer than the expiry, then rooms nobody is in or expected in. With
// the default of 15000 ms, silence of exactly that length still passes.
void RoomService::sweep() {
  auto now = Clock::now();
  auto expiry = std::chrono::milliseconds(options_.heartbeatExpiryMs);
  std::vector<std::pair<std::string, std::vector<std::int64_t>>> gone;
  std::vector<std::string> empty;
  for (auto& [name, room] : rooms_) {
    std::vector<std::int64_t> uids;
    for (const auto& m : room.members)
      if (now - m.lastSeen > expiry) uids.push_back(m.uid);
    if (!uids.empty()) gone.emplace_back(name, std::move(uids));
    // All places being free means no members and no valid holds. The call has also cleared out
    // expired holds, which the test on `seats` further down depends on.
    if (room.members.empty() && freeSeats(room, 0) == options_.maxPlayers) empty.push_back(name);
  }
  // Done after the loop because removeMembers can erase a room from rooms_, which would break the
  // iteration above.
  for (auto& [name, uids] : gone) removeMembers(name, uids);
  for (auto& name : empty) {
    Room* r = findRoom(name);
    if (r && r->members.empty() && r->seats.empty()) rooms_.erase(name);
  }
  pubsub_.collectIdleChannels();
}

void RoomService::scheduleSweep() {
  if (stopped_) return;
  sweepTimer_.expires_after(std::chrono::milliseconds(options_.sweepMs));
  // The timer fires once, so each run arms the next one after its sweep has finished. A cancelled
  // wait arrives with an error and ends the chain.
  sweepTimer_.async_wait([this](const boost::system::error_code& ec) {
    // `this` is safe: the timer is cancelled in shutdown() and the destructor.
    if (ec || stopped_) return;
    sweep();
    scheduleSweep();
  });
}

void RoomService::start() { scheduleSweep(); }

void RoomService::shutdown() {
  if (stopped_) return;
  stopped_ = true;
  sweepTimer_.cancel();
  // These leave messages carry no "data", unlike those from removeMembers, which list who left.
  // They must go out before the rooms are cleared, since the names and members are read here.
  for (auto& [name, room] : rooms_)
    if (!room.members.empty()) send(room, message(room::cmd::leave, room::kClients));
  rooms_.clear();
  roomOf_.clear();
}

namespace {

// Whole milliseconds only, so a time that is stored and loaded again loses its finer part.
std::int64_t unixMs(RoomClock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

RoomClock::time_point fromUnixMs(std::int64_t ms) { return RoomClock::time_point(std::chrono::milliseconds(ms)); }

}  // namespace

// Writes what roomFromJson reads back, so a change to a field belongs in both. The name and the
// members' lastSeen are left out. "grid" and "breakEnds" appear only when set, and seat uids
// become text because JSON keys are strings.
json RoomService::roomToJson(const Room& room) {
  json members = json::array();
  for (const auto& m : room.members)
    members.push_back(json{{"uid", m.uid}, {"color", m.color}, {"inactive", m.inactive}, {"user", profileOf(m)}});
  json seats = json::object();
  for (const auto& [uid, until] : room.seats) seats[std::to_string(uid)] = unixMs(until);
  json j{{"size", room.size},
         {"private", room.isPrivate},
         {"owner", room.owner},
         {"members", members},
         {"seats", seats},
         {"game", room.gameId},
         {"emptySince", unixMs(room.emptySince)}};
  if (room.grid) j["grid"] = room.grid->toJson();
  if (room.breakEnds) j["breakEnds"] = unixMs(*room.breakEnds);
  return j;
}

// Rebuilds a room, or gives nothing if the data is unusable. A missing or wrongly typed required
// field throws inside the try block and ends as an empty result, so a half-read room is never
// returned.
std::optional<RoomService::Room> RoomService::roomFromJson(const std::string& name, const json& j) {
  if (!j.is_object()) return std::nullopt;
  try {
    Room room;
    room.name = name;
    room.size = j.at("size").get<int>();
    room.isPrivate = j.at("private").get<bool>();
    room.owner = j.at("owner").get<std::int64_t>();
    room.gameId = j.at("game").get<std::int64_t>();
    room.emptySince = fromUnixMs(j.at("emptySince").get<std::int64_t>());
    const auto now = Clock::now();
    for (const auto& m : j.at("members")) {
      Member member;
      member.uid = m.at("uid").get<std::int64_t>();
      member.color = m.at("color").get<int>();
      member.inactive = m.at("inactive").get<bool>();
      member.user = m.at("user").dump(-1, ' ', false, json::error_handler_t::replace);
      // Signs of life are kept apart from the room, so a loaded member counts as seen.
      member.lastSeen = now;
      room.members.push_back(std::move(member));
    }
    // Rooms in Redis keep their seat holds apart.
    if (auto seats = j.find("seats"); seats != j.end())
      for (const auto& [uid, until] : seats->items()) room.seats[std::stoll(uid)] = fromUnixMs(until.get<std::int64_t>());
    if (auto g = j.find("grid"); g != j.end()) {
      room.grid = Grid::fromJson(*g);
      // A board that is present but unreadable rejects the whole room; carrying on without it
      // would look like a room where no game has started.
      if (!room.grid) return std::nullopt;
    }
    if (auto b = j.find("breakEnds"); b != j.end()) room.breakEnds = fromUnixMs(b->get<std::int64_t>());
    return room;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace quarrimo::server
