/*
 * Plays the game as a simulated client over HTTP and times how long its matches take to come back.
 * A bot signs in as a guest, gets a room, polls that room's channel, joins once it has heard a
 * test message there, and then plays on a timer until it leaves, is refused or fails. Commands and
 * polls use separate clients; a match changes the board only when its update arrives through the
 * poll. Pending callbacks hold a shared pointer to the bot, so one must own it before start(). The
 * latency recorder has a lock, the bot's own state has none.
 */
#include "tools/bot/bot.hpp"

#include <algorithm>

#include "engine/core/bounded_json.hpp"
#include "server/crypto/digest.hpp"
#include "server/http/request.hpp"
#include "tools/bot/json_scan.hpp"

namespace quarrimo::bot {

namespace asio = boost::asio;
using nlohmann::json;
using server::percentEncode;

// Starts the clock for one match. try_emplace keeps the first time when a key comes again, so a
// pair proposed twice before its update is heard is timed from the first try.
void LatencyRecorder::sent(const std::string& key) {
  std::lock_guard lock(mutex_);
  sent_.try_emplace(key, std::chrono::steady_clock::now());
}

// The time is taken before waiting for the lock, so that contention does not lengthen the sample.
// A key never sent through this recorder, such as another player's match, is only counted as
// untimed.
void LatencyRecorder::delivered(const std::string& key) {
  auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  auto it = sent_.find(key);
  if (it == sent_.end()) {
    ++untimed_;
    return;
  }
  // The entry stays in the map, so several bots sharing this recorder can each add a sample for
  // the same update.
  samples_.push_back(std::chrono::duration<double, std::milli>(now - it->second).count());
}

// Hands over the samples and begins a new measurement: the sent times and the untimed count are
// wiped too, so read untimed() and count() first. An update still under way at that moment will
// later count as untimed.
std::vector<double> LatencyRecorder::samplesMs() {
  std::lock_guard lock(mutex_);
  std::vector<double> out;
  out.swap(samples_);
  sent_.clear();
  untimed_ = 0;
  return out;
}

std::uint64_t LatencyRecorder::untimed() {
  std::lock_guard lock(mutex_);
  return untimed_;
}

std::uint64_t LatencyRecorder::count() {
  std::lock_guard lock(mutex_);
  return samples_.size();
}

namespace {

// The addressee as text, so that the number 42 and the string "42" compare alike with the bot's
// id. Anything else gives an empty string, which handle() treats as not for this bot.
std::string destText(const json& m) {
  auto it = m.find("dest");
  if (it == m.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return std::to_string(it->get<long long>());
  return {};
}

// Orders the two tiles, so that sender and hearer build the same key whichever tile is named
// first: room A, game 7, tiles (3,4) and (1,2) give A/7/1,2,3,4.
std::string pairKey(const std::string& room, std::int64_t id, int r1, int c1, int r2, int c2) {
  if (std::make_pair(r1, c1) > std::make_pair(r2, c2)) {
    std::swap(r1, r2);
    std::swap(c1, c2);
  }
  return room + "/" + std::to_string(id) + "/" + std::to_string(r1) + "," + std::to_string(c1) + "," +
         std::to_string(r2) + "," + std::to_string(c2);
}

}  // namespace

Bot::Bot(asio::io_context& io, BotOptions options, std::uint64_t seed)
    : io_(io), options_(std::move(options)), random_(seed), playTimer_(io), heartbeatTimer_(io), testTimer_(io) {
  // Two clients, so that a poll waiting for its reply does not share one with the commands sent
  // meanwhile.
  commands_ = std::make_shared<HttpClient>(io_, options_.host, options_.port, options_.localAddress);
  polls_ = std::make_shared<HttpClient>(io_, options_.host, options_.port, options_.localAddress);
  updateTilesCmd_ = room::command(options_.game, room::cmd::updateTiles);
  // This id is also the guest's password in registerGuest() and login(), so both must see the same
  // value.
  deviceId_ = options_.deviceId.empty() ? "bot-" + server::randomHex(8) : options_.deviceId;
}

std::uint64_t Bot::requestsSent() const { return commands_->requestsSent() + polls_->requestsSent(); }

void Bot::start() { signIn(); }

// Clearing polling_ makes a poll reply still under way be dropped, and the cancelled timers end
// with an error code on which their handlers do nothing. The phase keeps heartbeat() and
// playOnce() from going on.
void Bot::fail(const std::string& why) {
  error_ = why;
  phase_ = Phase::Failed;
  polling_ = false;
  playTimer_.cancel();
  heartbeatTimer_.cancel();
  testTimer_.cancel();
}

const std::string& Bot::auth() const { return auth_; }

// Both forms are kept because publish() signs the raw name while the request paths need the
// encoded one.
void Bot::setRoom(std::string room) {
  room_ = std::move(room);
  roomPath_ = percentEncode(room_);
}

// A request that brings no body reaches `done` as a null document, so callers test is_object()
// before they read a field.
void Bot::getJson(const std::string& target, std::function<void(const json&)> done) {
  commands_->get(target, [done = std::move(done)](std::optional<std::string> body) {
    done(body ? engine::parseBoundedJson(*body) : json());
  });
}

void Bot::postJson(const std::string& target, const json& body, std::function<void(const json&)> done) {
  commands_->post(target, body.dump(), [done = std::move(done)](std::optional<std::string> reply) {
    done(reply ? engine::parseBoundedJson(*reply) : json());
  });
}

void Bot::signIn() {
  phase_ = Phase::SigningIn;
  registerGuest();
}

// Gets a name from the server and registers it as a guest. A 409 starts again with a new name, as
// often as needed; any other failure ends the bot.
void Bot::registerGuest() {
  auto self = shared_from_this();
  getJson("/dezedoviror/getguestname", [self](const json& r) {
    if (!r.is_object() || r.value("status", 0) != 200) return self->fail("getguestname: " + r.dump());
    std::string name = r.value("name", "");
    std::uniform_int_distribution<int> pic(1, 10);
    json data{{"avatar_name", name},
              {"avatar_id", pic(self->random_)},
              {"background_id", pic(self->random_)},
              {"user_status", "GUEST"},
              {"device_id", self->deviceId_},
              {"password", self->deviceId_},
              {"meta", "{\"gp\":{\"2\":{\"h\":0}}}"}};
    self->postJson("/dezedoviror/register", json{{"data", data}}, [self, name](const json& r) {
      int status = r.is_object() ? r.value("status", 0) : 0;
      if (status == 409) return self->registerGuest();  // the name went meanwhile
      if (status != 200) return self->fail("register: " + r.dump());
      self->login(name);
    });
  });
}

void Bot::login(const std::string& name) {
  auto self = shared_from_this();
  postJson("/dezedoviror/login", json{{"data", {{"avatar_name", name}, {"password", deviceId_}}}},
           [self](const json& r) {
             if (!r.is_object() || r.value("status", 0) != 200) return self->fail("login: " + r.dump());
             self->sid_ = r.value("sid", "");
             self->uid_ = r["data"].value("user_id", std::int64_t{0});
             // Goes straight onto the end of a path, as in ?uid=42&sid=abc, so the path before it
             // must have no query of its own.
             self->auth_ = "?uid=" + std::to_string(self->uid_) + "&sid=" + percentEncode(self->sid_);
             self->findRoom();
           });
}

// A room given in the options is used without asking the server; otherwise the server picks or
// makes one for the wanted number of players.
void Bot::findRoom() {
  phase_ = Phase::FindingRoom;
  if (!options_.room.empty()) {
    setRoom(options_.room);
    return listen();
  }
  auto self = shared_from_this();
  std::string path = options_.makePrivateRoom ? "/moxel/make_private_room/" : "/moxel/auto_join/";
  getJson(path + std::to_string(options_.size) + auth(), [self](const json& r) {
    if (!r.is_object() || r.value("status", 0) != 200 || !r.contains("room")) return self->fail("room: " + r.dump());
    self->setRoom(r["room"].get<std::string>());
    self->listen();
  });
}

void Bot::listen() {
  phase_ = Phase::Listening;
  // Must be set before poll(), which returns at once without it. The test message follows 100 ms
  // later, to give the first poll time to reach the server.
  polling_ = true;
  token_ = "0";
  poll();
  testListening(std::chrono::milliseconds(100));
}

// Publishes a test message and relies on the poll to bring the answer: handle() then sets
// listening_ and joins, which ends this loop. Joining only after that keeps the bot from missing
// what the room sends in reply to the join. A failed test is noted in error_ but does not stop the
// retries.
void Bot::testListening(std::chrono::milliseconds after) {
  auto self = shared_from_this();
  testTimer_.expires_after(after);
  testTimer_.async_wait([self](const boost::system::error_code& ec) {
    if (ec || self->listening_ || !self->polling_) return;
    self->publish(self->adminMessage(room::command(self->options_.game, room::cmd::test)), [self](const json& r) {
      if (!r.is_object() || r.value("status", 0) != 200) self->error_ = "listen test: " + r.dump();
    });
    // A test answered before a slow first poll took its place in the channel is never heard:
    // ask again.
    self->testListening(std::chrono::milliseconds(3000));
  });
}

// One poll at a time: the next starts only after the messages of the last have been handled, so
// they are applied in order and with the newest token.
void Bot::poll() {
  if (!polling_) return;
  std::string target;
  target.append("/pubsub/subscribe/").append(options_.game).append("/").append(roomPath_).append("/");
  target.append(token_).append(auth_);
  auto self = shared_from_this();
  polls_->get(target, [self](std::optional<std::string> body) {
    if (!self->polling_) return;
    // When the quick reading returns false it has changed nothing, so the same body can be parsed
    // in full below without applying a message twice.
    if (body && self->quickPoll(*body)) return self->poll();
    json r = body ? engine::parseBoundedJson(*body) : json();
    if (!r.is_object() || !r.contains("status")) {
      // Like the game: try again a little later.
      auto t = std::make_shared<asio::steady_timer>(self->io_, std::chrono::milliseconds(1000));
      // The handler holds the timer itself, which would otherwise be destroyed at the end of this
      // block and cancel the wait. poll() checks polling_ again when it fires.
      t->async_wait([self, t](const boost::system::error_code&) { self->poll(); });
      return;
    }
    // A reply without a token leaves the old one, so the next poll asks from the same place.
    if (auto token = r.find("timetoken"); token != r.end() && token->is_string())
      self->token_ = token->get_ref<const std::string&>();
    auto mesg = r.find("mesg");
    if (mesg != r.end() && mesg->is_array() && r.value("code", "") != "timeout")
      for (const auto& m : *mesg) self->handle(m);
    // A message just handled may have ended the polling; poll() checks that first.
    self->poll();
  });
}

json Bot::adminMessage(const std::string& cmd) const { return json{{"origin", uid_}, {"dest", "admin"}, {"cmd", cmd}}; }

// The text is dumped once and used for both signature and path, since the signature covers exactly
// these bytes. It is computed over the raw room name and text, before percent-encoding; without a
// secret it is 0.
void Bot::publish(json message, std::function<void(const json&)> done) {
  std::string text = message.dump();
  std::string sig = options_.secret.empty() ? "0" : server::md5Hex(options_.secret + "/" + room_ + "/" + text);
  std::string target =
      "/pubsub/publish/" + options_.game + "/" + roomPath_ + "/" + percentEncode(text) + "/" + sig + auth_;
  if (!done) {
    // Nobody reads the reply: leave it unparsed.
    commands_->get(std::move(target), {});
    return;
  }
  getJson(target, std::move(done));
}

void Bot::handle(const json& m) {
  if (!m.is_object() || !m.contains("cmd")) return;
  std::string dest = destText(m);
  // Messages to "admin", the bot's own requests among them, come past here too and are dropped
  // before onMessage sees them.
  if (dest != "clients" && dest != "all" && dest != std::to_string(uid_)) return;
  if (onMessage) onMessage(m);
  const std::string cmd = m.value("cmd", "");
  const auto name = room::commandName(options_.game, cmd);
  const auto is = [&name](std::string_view c) { return name && *name == c; };
  static const json kNull;
  auto dataAt = m.find("data");
  const json& data = dataAt == m.end() ? kNull : *dataAt;
  if (is(room::cmd::test)) {
    // testListening() may have asked more than once; only the first answer leads to a join.
    if (!listening_) {
      listening_ = true;
      join();
    }
  } else if (is(room::cmd::join)) {
    if (!data.is_object()) return;
    if (data.contains("grid")) {
      takeBoard(data);
    } else if (auto next = data.find("nextGame"); next != data.end() && next->is_object() && !awaitingGrid_) {
      // Seated in the break after a game: the board the others count down to is this bot's
      // too. (One that saw the game end asks for it itself.)
      takeNextBoard(*next);
    }
  } else if (is(room::cmd::setGrid)) {
    // Taken only after a game has ended here, so that a board nobody asked for does not replace
    // the one in play.
    if (awaitingGrid_ && data.is_object()) takeBoard(data);
  } else if (is(room::cmd::updateTiles)) {
    if (!data.is_object()) return;
    Tiles u;
    // -1 stands for a count the message did not give: tilesUpdated() then neither looks for missed
    // updates nor ends the game.
    u.numTiles = data.value("numTiles", -1);
    u.id = data.value("id", std::int64_t{-1});
    u.user = data.value("user", std::int64_t{0});
    static const json kNoTile = json::object();
    auto tile = [&data](const char* name) -> const json& {
      auto tiles = data.find("tiles");
      if (tiles == data.end() || !tiles->is_object()) return kNoTile;
      auto t = tiles->find(name);
      return t != tiles->end() && t->is_object() ? *t : kNoTile;
    };
    const json &t1 = tile("t1"), &t2 = tile("t2");
    u.r1 = t1.value("row", 0), u.c1 = t1.value("col", 0);
    u.r2 = t2.value("row", 0), u.c2 = t2.value("col", 0);
    tilesUpdated(u);
  } else if (is(room::cmd::leave)) {
    // A leave message without data also lands here, because an absent member is read as null.
    if (data.is_null()) {
      phase_ = Phase::Left;  // the room is gone
      polling_ = false;
      playTimer_.cancel();
      heartbeatTimer_.cancel();
      return;
    }
    if (data.is_object() && data.contains("grid")) takeBoard(data);
  }
}

// Reached from both handle() and quickTiles(), so the two ways of reading share one effect.
// Updates of another game leave the board and the counters alone.
void Bot::tilesUpdated(const Tiles& u) {
  if (board_ && u.id == gameId_) {
    if (options_.latency) options_.latency->delivered(pairKey(room_, u.id, u.r1, u.c1, u.r2, u.c2));
    if (board_->contains(u.r1, u.c1) && board_->contains(u.r2, u.c2)) {
      auto &a = board_->at(u.r1, u.c1), &b = board_->at(u.r2, u.c2);
      // The room's updates come each once and in order: a pair heard before is one repeated,
      // fewer tiles left than this bot's board expects means updates it never heard.
      if (a.matched && b.matched) {
        ++updatesRepeated_;
      } else if (u.numTiles >= 0 && u.numTiles < board_->unmatchedCount() - 2) {
        // With 20 tiles open here, this pair alone should leave 18. An update that says 14 are
        // left adds (20 - 2 - 14) / 2 = 2 missed updates.
        updatesMissed_ += static_cast<std::uint64_t>((board_->unmatchedCount() - 2 - u.numTiles) / 2);
      }
      // Marked only after the comparison above, which needs a count that still includes this pair.
      a.matched = b.matched = true;
    }
    if (u.user == uid_) ++matchesAccepted_;
  }
  // The last pair ends the game. A bot without a board also takes this as the end of a game, but
  // does not count it. While awaitingGrid_ is set, a newcomer's nextGame is ignored and the board
  // comes from the getGrid request sent after the break.
  if (u.numTiles == 0 && (!board_ || u.id == gameId_)) {
    if (board_) ++gamesEnded_;
    board_.reset();
    awaitingGrid_ = true;
    playTimer_.cancel();
    auto self = shared_from_this();
    auto t = std::make_shared<asio::steady_timer>(io_, std::chrono::milliseconds(options_.breakMs));
    t->async_wait([self, t](const boost::system::error_code&) {
      if (self->phase_ != Phase::InRoom) return;
      self->publish(self->adminMessage(room::command(self->options_.game, room::cmd::getGrid)));
    });
  }
}

// A tile update read straight from its text, and a message for somebody else skipped; false
// (and nothing done) for any other message or one not in the form the server writes, which
// handle() then reads in full.
bool Bot::quickTiles(std::string_view m) {
  // These are views into the poll's body, so nothing is copied, and they must not outlive it.
  std::optional<std::string_view> cmd, dest, data;
  if (!scan::forEachMember(m, [&](std::string_view name, std::string_view value) {
        if (name == "cmd") cmd = value;
        else if (name == "dest") dest = value;
        else if (name == "data") data = value;
      }))
    return false;
  // Not for this bot (every message of the room reaches every player; a new board is sent to
  // each player alone): left unread, as handle() would.
  if (!cmd || !dest) return true;
  // Accepts a string or a whole number, the same two forms as destText(); any other form is left
  // to handle().
  if (auto d = scan::plainString(dest)) {
    if (*d != "clients" && *d != "all" && *d != std::to_string(uid_)) return true;
  } else if (auto n = scan::integer(dest)) {
    if (*n != uid_) return true;
  } else {
    return false;
  }
  if (scan::plainString(cmd) != std::optional<std::string_view>(updateTilesCmd_) || !data) return false;
  Tiles u;
  std::optional<std::string_view> tiles;
  std::optional<nlohmann::json> whole;
  if (onMessage) {
    // Tests that look at every message get it as a document.
    whole = engine::parseBoundedJson(m);
    if (!whole->is_object()) return false;
  }
  bool ok = true;
  // A member that must be a whole number; anything else fails the quick reading.
  auto number = [&ok](std::string_view value) {
    auto n = scan::integer(value);
    if (!n) ok = false;
    return n.value_or(0);
  };
  // The scan runs before `ok` is read, so a bad number noted by the lambda during the scan still
  // counts as a failure.
  ok = scan::forEachMember(*data, [&](std::string_view name, std::string_view value) {
    if (name == "numTiles") u.numTiles = static_cast<int>(number(value));
    else if (name == "id") u.id = number(value);
    else if (name == "user") u.user = number(value);
    else if (name == "tiles") tiles = value;
  }) && ok;
  if (!ok || !tiles) return false;
  auto cell = [&ok, &number](std::optional<std::string_view> t, int& row, int& col) {
    if (!t) return;
    // Combined with the earlier `ok`, so that a good second tile does not hide a bad first one. A
    // tile that is missing altogether keeps the default row and column.
    ok = scan::forEachMember(*t, [&](std::string_view name, std::string_view value) {
      auto n = static_cast<int>(number(value));
      if (name == "row") row = n;
      else if (name == "col") col = n;
    }) && ok;
  };
  cell(scan::member(*tiles, "t1"), u.r1, u.c1);
  cell(scan::member(*tiles, "t2"), u.r2, u.c2);
  if (!ok) return false;
  // Nothing is reported or applied until the whole message has been read. Doing it earlier would
  // make handle() repeat it after a false return.
  if (whole) onMessage(*whole);
  tilesUpdated(u);
  return true;
}

// Reads a poll reply without building a document. All checks come before the first change, which
// is what lets poll() fall back to the full parse on false.
bool Bot::quickPoll(std::string_view body) {
  std::optional<std::string_view> status, token, code, mesg;
  if (!scan::forEachMember(body, [&](std::string_view name, std::string_view value) {
        if (name == "status") status = value;
        else if (name == "timetoken") token = value;
        else if (name == "code") code = value;
        else if (name == "mesg") mesg = value;
      }))
    return false;
  if (!status || !scan::integer(status)) return false;
  if (token && !scan::plainString(token)) return false;
  if (code && !scan::plainString(code)) return false;
  // A dry run over the array. If it broke off halfway only in the second pass, the messages before
  // that point would already be applied and the fallback would apply them again.
  if (mesg && !scan::forEachElement(*mesg, [](std::string_view) {})) return false;
  if (auto t = scan::plainString(token)) token_.assign(*t);
  if (!mesg || scan::plainString(code) == std::optional<std::string_view>("timeout")) return true;
  // Each message falls back on its own, so one unusual message does not send the whole reply
  // through the full parse.
  scan::forEachElement(*mesg, [this](std::string_view m) {
    if (!quickTiles(m)) handle(engine::parseBoundedJson(m));
  });
  return true;
}

void Bot::join() {
  phase_ = Phase::Joining;
  json msg = adminMessage(std::string(room::kJoinRoom));
  msg["game"] = options_.game;
  auto self = shared_from_this();
  publish(msg, [self](const json& r) {
    // Called before the phase changes, so the callback still sees Joining.
    if (self->onJoinReply) self->onJoinReply(r);
    if (r.is_object() && r.value("code", "") == "ok") {
      self->phase_ = Phase::InRoom;
      if (self->options_.heartbeat) self->heartbeat();
    } else {
      self->phase_ = Phase::Refused;
      self->error_ = r.is_object() ? r.value("detail", r.dump()) : "no reply";
      self->polling_ = false;
    }
  });
}

// The timer is set only once the reply is in, so heartbeats do not overlap and their spacing is
// heartbeatMs plus the time of the request. The phase check ends the chain when a late reply sets
// the timer again after leave() has cancelled it.
void Bot::heartbeat() {
  if (phase_ != Phase::InRoom) return;
  json msg = adminMessage(std::string(room::kHeartbeat));
  msg["game"] = options_.game;
  auto self = shared_from_this();
  publish(msg, [self](const json&) {
    self->heartbeatTimer_.expires_after(std::chrono::milliseconds(self->options_.heartbeatMs));
    self->heartbeatTimer_.async_wait([self](const boost::system::error_code& ec) {
      if (!ec) self->heartbeat();
    });
  });
}

// A grid that cannot be read changes nothing: the old board stays and a bot waiting for a new one
// goes on waiting. Otherwise play begins after waitMs plus the usual thinking time.
void Bot::takeBoard(const json& data, int waitMs) {
  auto grid = Grid::fromJson(data.value("grid", json()));
  if (!grid) return;
  board_ = std::move(*grid);
  gameId_ = data.value("id", std::int64_t{0});
  awaitingGrid_ = false;
  schedulePlay(waitMs + options_.thinkMs);
}

void Bot::takeNextBoard(const json& next) {
  auto id = next.find("id");
  // Another newcomer's join in the same break: the board this bot already has.
  if (board_ && id != next.end() && id->is_number_integer() && id->get<std::int64_t>() == gameId_) return;
  auto startsIn = next.find("startsIn");
  std::int64_t seconds =
      startsIn != next.end() && startsIn->is_number_integer() ? std::clamp<std::int64_t>(*startsIn, 0, 10) : 0;
  // The countdown comes in seconds and is capped by the bot's own break: with breakMs 5000, a
  // startsIn of 3 waits 3000 ms and one of 7 waits 5000 ms. The clamp to 0..10 comes first, so the
  // product cannot overflow.
  takeBoard(next, std::min(static_cast<int>(seconds) * 1000, options_.breakMs));
}

void Bot::schedulePlay(int delayMs) {
  if (!options_.play) return;
  std::uniform_int_distribution<int> jitter(0, std::max(0, options_.jitterMs));
  // A new expiry cancels the wait still pending, so a new board or pace replaces the planned move.
  // With a delay of 500 and jitterMs 200, the move comes after 500 to 700 ms.
  playTimer_.expires_after(std::chrono::milliseconds(delayMs + jitter(random_)));
  auto self = shared_from_this();
  playTimer_.async_wait([self](const boost::system::error_code& ec) {
    if (!ec) self->playOnce();
  });
}

void Bot::setPace(int thinkMs, int jitterMs) {
  options_.thinkMs = thinkMs;
  options_.jitterMs = jitterMs;
  // Without this the move already planned would still come at the old pace.
  if (phase_ == Phase::InRoom && board_) schedulePlay(thinkMs);
}

void Bot::playOnce() {
  if (phase_ != Phase::InRoom || !board_) return;
  // The bot knows the board (every client gets it whole) and picks a random open pair.
  std::vector<std::pair<int, int>> open;
  for (int r = 1; r <= board_->rows(); ++r)
    for (int c = 1; c <= board_->columns(); ++c)
      if (!board_->at(r, c).matched) open.emplace_back(r, c);
  // Stops without planning another move; takeBoard() starts play again with the next board.
  if (open.size() < 2) return;
  std::shuffle(open.begin(), open.end(), random_);
  auto first = open.front();
  for (std::size_t i = 1; i < open.size(); ++i) {
    auto second = open[i];
    // The first tile stays fixed while a partner is sought. If none matches, nothing is sent and
    // the next turn shuffles again.
    if (!cellsMatch(board_->at(first.first, first.second), board_->at(second.first, second.second))) continue;
    json msg = adminMessage(room::command(options_.game, room::cmd::match));
    msg["data"] = room::matchData(first.first, first.second, second.first, second.second, gameId_);
    // Noted before publishing, so that the update cannot be heard before its start time exists.
    // The tiles are not marked here: until the update arrives, the same pair may be proposed
    // again.
    if (options_.latency)
      options_.latency->sent(pairKey(room_, gameId_, first.first, first.second, second.first, second.second));
    ++matchesSent_;
    publish(msg);
    break;
  }
  schedulePlay(options_.thinkMs);
}

// The leave message goes out before the phase changes, since that decides whether one is sent.
// Only the poll client is closed, because the message still needs the command client.
void Bot::leave() {
  if (phase_ == Phase::InRoom || phase_ == Phase::Joining || phase_ == Phase::Listening)
    publish(adminMessage(room::command(options_.game, room::cmd::leave)));
  phase_ = Phase::Left;
  polling_ = false;
  playTimer_.cancel();
  heartbeatTimer_.cancel();
  testTimer_.cancel();
  polls_->close();
}

// Goes away without a word to the room: no leave message, and both clients are closed, as when a
// player's connection is lost.
void Bot::vanish() {
  phase_ = Phase::Left;
  polling_ = false;
  playTimer_.cancel();
  heartbeatTimer_.cancel();
  testTimer_.cancel();
  polls_->close();
  commands_->close();
}

}  // namespace quarrimo::bot
