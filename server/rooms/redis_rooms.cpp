#include "server/rooms/redis_rooms.hpp"

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>

#include <boost/asio/post.hpp>

#include "server/crypto/digest.hpp"
#include "server/redis/channel_log_lua.hpp"

namespace quarrimo::server {

namespace asio = boost::asio;
using nlohmann::json;

namespace {

// After this many lost races for the same rooms a request is answered "busy".
constexpr int kMaxAttempts = 25;
// Expired players and vacant rooms taken per sweep round.
constexpr int kSweepBatch = 200;

// The library. Keys (under the prefix ARGV[1]):
//   room:<name>   hash {v: version, s: the room as JSON}
//   rooms         hash name -> summary {size, private, owner, uids, seats}
//   open:<size>   sorted set of public rooms with a free place, by (waiting for a second
//                 player) * 100 + players, the order auto_join prefers them in
//   empty         sorted set of rooms without players, by when their last seat hold runs out
//   roomof        hash uid -> the room the player is in
//   seen          sorted set "<room>|<uid>" by the player's last sign of life (Redis's ms)
//   sweeper       the sweep lease: the process sweeping now
//   next-room     the last public room number handed out
const std::string kLibrary = std::string("#!lua name=quarrimo_rooms\n") + kAppendToLogLua + R"lua(
local function now_ms()
  local t = redis.call('TIME')
  return tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
end

-- {mine, number, name, version, state, ...} for each named room, once.
local function load_rooms(p, mine, number, names)
  local out = {mine, number}
  local done = {}
  for _, n in ipairs(names) do
    if n ~= '' and not done[n] then
      done[n] = true
      local r = redis.call('HMGET', p .. 'room:' .. n, 'v', 's')
      out[#out + 1] = n
      out[#out + 1] = r[1] or '0'
      out[#out + 1] = r[2] or ''
    end
  end
  return out
end

-- ARGV: prefix, uid ('' for none), room names...: those rooms and the uid's own.
local function rooms_load(keys, a)
  local p = a[1]
  local mine = ''
  if a[2] ~= '' then mine = redis.call('HGET', p .. 'roomof', a[2]) or '' end
  local names = {}
  for i = 3, #a do names[#names + 1] = a[i] end
  names[#names + 1] = mine
  return load_rooms(p, mine, '', names)
end

local function free_seats(s, uid, now, max)
  local members = {}
  for _, u in ipairs(s.uids) do members[tostring(u)] = true end
  local taken = #s.uids
  for u, untilMs in pairs(s.seats) do
    if untilMs > now and u ~= uid and not members[u] then taken = taken + 1 end
  end
  return max - taken
end

-- ARGV: prefix, uid, size, now ms, most players: the uid's own room, and the public room of
-- that size auto_join would give it (or a new room number when there is none).
local function rooms_pick(keys, a)
  local p, uid, size, now, max = a[1], a[2], a[3], tonumber(a[4]), tonumber(a[5])
  local mine = redis.call('HGET', p .. 'roomof', uid) or ''
  local chosen = nil
  if mine ~= '' then
    local s = redis.call('HGET', p .. 'rooms', mine)
    if s then
      s = cjson.decode(s)
      if not s.private and tostring(s.size) == size then chosen = mine end
    end
  end
  local from = 0
  while not chosen do
    local page = redis.call('ZREVRANGE', p .. 'open:' .. size, from, from + 49)
    if #page == 0 then break end
    for _, name in ipairs(page) do
      local s = redis.call('HGET', p .. 'rooms', name)
      if s and free_seats(cjson.decode(s), uid, now, max) > 0 then chosen = name; break end
    end
    from = from + 50
  end
  local number = ''
  if not chosen then number = tostring(redis.call('INCR', p .. 'next-room')) end
  return load_rooms(p, mine, number, {mine, chosen or ''})
end

-- ARGV: prefix, log length, log age ms, log ttl ms, new run, then
--   n rooms, each: name, expected version, state ('' deletes), summary, size, open score
--     (-1: not open), empty since (-1: has players);
--   n signs of life to drop, each: room, uid;
--   n players placed, each: room, uid;
--   n messages, each: channel, text, dest.
-- 'conflict' (nothing written) when a room is no longer at its expected version.
local function rooms_commit(keys, a)
  local p = a[1]
  local i = 6
  local n = tonumber(a[i]); i = i + 1
  for k = 0, n - 1 do
    local b = i + k * 7
    local v = redis.call('HGET', p .. 'room:' .. a[b], 'v') or '0'
    if v ~= a[b + 1] then return 'conflict' end
  end
  for k = 0, n - 1 do
    local b = i + k * 7
    local name, state, summary, size = a[b], a[b + 2], a[b + 3], a[b + 4]
    local score, emptySince = tonumber(a[b + 5]), tonumber(a[b + 6])
    local key = p .. 'room:' .. name
    if state == '' then
      redis.call('DEL', key)
      redis.call('HDEL', p .. 'rooms', name)
      redis.call('ZREM', p .. 'open:' .. size, name)
      redis.call('ZREM', p .. 'empty', name)
    else
      redis.call('HSET', key, 's', state)
      redis.call('HINCRBY', key, 'v', 1)
      redis.call('HSET', p .. 'rooms', name, summary)
      if score >= 0 then redis.call('ZADD', p .. 'open:' .. size, score, name)
      else redis.call('ZREM', p .. 'open:' .. size, name) end
      if emptySince >= 0 then redis.call('ZADD', p .. 'empty', emptySince, name)
      else redis.call('ZREM', p .. 'empty', name) end
    end
  end
  i = i + n * 7
  n = tonumber(a[i]); i = i + 1
  for k = 0, n - 1 do
    local room, uid = a[i + 2 * k], a[i + 2 * k + 1]
    if redis.call('HGET', p .. 'roomof', uid) == room then redis.call('HDEL', p .. 'roomof', uid) end
    redis.call('ZREM', p .. 'seen', room .. '|' .. uid)
  end
  i = i + 2 * n
  local now = now_ms()
  n = tonumber(a[i]); i = i + 1
  for k = 0, n - 1 do
    local room, uid = a[i + 2 * k], a[i + 2 * k + 1]
    redis.call('HSET', p .. 'roomof', uid, room)
    redis.call('ZADD', p .. 'seen', now, room .. '|' .. uid)
  end
  i = i + 2 * n
  n = tonumber(a[i]); i = i + 1
  for k = 0, n - 1 do
    local ch, text, dest = a[i + 3 * k], a[i + 3 * k + 1], a[i + 3 * k + 2]
    append_to_log(p .. 'log:' .. ch, p .. 'floor:' .. ch, p .. 'run', text, dest, a[2], a[3], a[4],
                  p .. 'wake:' .. ch, a[5])
  end
  return 'ok'
end

-- ARGV: prefix, room, uid: a sign of life of a player in that room.
local function rooms_touch(keys, a)
  local p, room, uid = a[1], a[2], a[3]
  if redis.call('HGET', p .. 'roomof', uid) == room then
    redis.call('ZADD', p .. 'seen', 'XX', now_ms(), room .. '|' .. uid)
  end
  return 1
end

-- ARGV: prefix, this process, lease ms, expiry ms, batch, now ms: for the holder of the lease
-- (taken when free), {players silent too long as "room|uid", rooms vacant since before now}.
local function rooms_sweep(keys, a)
  local p, me, lease = a[1], a[2], a[3]
  if not redis.call('SET', p .. 'sweeper', me, 'NX', 'PX', lease) then
    if redis.call('GET', p .. 'sweeper') ~= me then return {{}, {}} end
    redis.call('PEXPIRE', p .. 'sweeper', lease)
  end
  local batch = tonumber(a[5])
  local expired = redis.call('ZRANGEBYSCORE', p .. 'seen', '-inf', '(' .. (now_ms() - tonumber(a[4])),
                             'LIMIT', 0, batch)
  local vacant = redis.call('ZRANGEBYSCORE', p .. 'empty', '-inf', a[6], 'LIMIT', 0, batch)
  return {expired, vacant}
end

redis.register_function('rooms_load', rooms_load)
redis.register_function('rooms_pick', rooms_pick)
redis.register_function('rooms_commit', rooms_commit)
redis.register_function('rooms_touch', rooms_touch)
redis.register_function('rooms_sweep', rooms_sweep)
)lua";

std::int64_t unixMsNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(RoomClock::now().time_since_epoch()).count();
}

std::int64_t unixMs(RoomClock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

std::string newRun(std::mt19937_64& random) { return std::to_string(random() % 900000000u + 100000000u); }

std::string destText(const json& message) {
  auto it = message.find("dest");
  if (it == message.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return std::to_string(it->get<long long>());
  return {};
}

}  // namespace

RedisRooms::RedisRooms(asio::io_context& io, RoomOptions options, PubSubOptions channels, PubSubService& pubsub,
                       RoomDirectory& directory, Random& random, const std::string& host, int port, std::string prefix)
    : io_(io),
      options_(options),
      channels_(channels),
      pubsub_(pubsub),
      engine_(io, options, pubsub, directory, random),
      prefix_(std::move(prefix)),
      me_(randomHex(8)),
      random_(std::random_device{}()),
      redis_(io, host, port),
      sweepTimer_(io) {
  redis_.onConnected([this] { loadLibrary(); });
}

RedisRooms::~RedisRooms() {
  *alive_ = false;
  sweepTimer_.cancel();
}

void RedisRooms::loadLibrary(std::function<void(bool)> done) {
  redis_.command({"FUNCTION", "LOAD", "REPLACE", kLibrary}, [done = std::move(done)](const RedisValue& v) {
    if (v.failed()) std::fprintf(stderr, "redis rooms: cannot load the functions: %s\n", v.text.c_str());
    if (done) done(!v.failed());
  });
}

void RedisRooms::call(const std::string& function, std::vector<std::string> args, RedisClient::Done done,
                      bool reloaded) {
  std::vector<std::string> command{"FCALL", function, "0", prefix_};
  command.insert(command.end(), args.begin(), args.end());
  std::weak_ptr<bool> alive = alive_;
  redis_.command(command, [this, alive, function, args = std::move(args), done = std::move(done),
                           reloaded](const RedisValue& v) mutable {
    if (!alive.lock()) return;
    // A Redis started afresh (or whose functions were flushed) has lost the library.
    if (v.failed() && !reloaded && v.text.find("Function not found") != std::string::npos) {
      loadLibrary([this, alive, function, args = std::move(args), done = std::move(done)](bool) mutable {
        if (alive.lock()) call(function, std::move(args), std::move(done), true);
      });
      return;
    }
    done(v);
  });
}

json RedisRooms::summary(const RoomService::Room& room) const {
  json uids = json::array();
  for (const auto& m : room.members) uids.push_back(m.uid);
  json seats = json::object();
  for (const auto& [uid, until] : room.seats) seats[std::to_string(uid)] = unixMs(until);
  return json{{"size", room.size},
              {"private", room.isPrivate},
              {"owner", room.owner},
              {"uids", std::move(uids)},
              {"seats", std::move(seats)}};
}

void RedisRooms::transact(std::string loader, std::vector<std::string> args, Rules rules, Finished finished,
                          std::vector<std::pair<std::string, std::int64_t>> alsoForget, int attempt) {
  auto function = loader;
  auto loadArgs = args;
  call(function, std::move(loadArgs),
       [this, loader = std::move(loader), args = std::move(args), rules = std::move(rules),
        finished = std::move(finished), alsoForget = std::move(alsoForget), attempt](const RedisValue& v) mutable {
         if (v.failed() || v.items.size() < 2) {
           std::fprintf(stderr, "redis rooms: %s\n", v.text.c_str());
           return finished(false);
         }
         // The loaded rooms into the rules' scratch state.
         std::map<std::string, Loaded> before;
         engine_.rooms_.clear();
         engine_.roomOf_.clear();
         engine_.reservedRoomNumber_.reset();
         if (!v.items[1].text.empty()) engine_.reservedRoomNumber_ = std::stoll(v.items[1].text);
         for (std::size_t i = 2; i + 2 < v.items.size(); i += 3) {
           const std::string& name = v.items[i].text;
           Loaded& l = before[name];
           l.version = std::stoll(v.items[i + 1].text.empty() ? "0" : v.items[i + 1].text);
           l.state = v.items[i + 2].text;
           if (l.state.empty()) continue;
           auto room = RoomService::roomFromJson(name, json::parse(l.state, nullptr, false));
           if (!room) {
             std::fprintf(stderr, "redis rooms: room %s cannot be read; it is dropped\n", name.c_str());
             continue;
           }
           for (const auto& m : room->members) {
             l.members.push_back(m.uid);
             engine_.roomOf_[m.uid] = name;
           }
           engine_.rooms_.emplace(name, std::move(*room));
         }
         std::vector<std::pair<std::string, json>> outbox;
         engine_.outbox_ = &outbox;
         bool raced = false;
         try {
           rules(engine_);
         } catch (const std::runtime_error&) {
           // A room number was needed that the load did not reserve: load again.
           raced = true;
         }
         engine_.outbox_ = nullptr;

         // What changed, as the commit's arguments.
         std::vector<std::string> rooms, forget, placed, messages;
         int roomCount = 0, forgetCount = 0, placedCount = 0;
         std::set<std::string> names;
         for (const auto& [name, l] : before) names.insert(name);
         for (const auto& [name, room] : engine_.rooms_) names.insert(name);
         for (const auto& name : names) {
           auto was = before.find(name);
           auto now = engine_.rooms_.find(name);
           std::string state = now == engine_.rooms_.end() ? "" : RoomService::roomToJson(now->second).dump();
           std::string old = was == before.end() ? "" : was->second.state;
           if (state == old) continue;
           ++roomCount;
           std::vector<std::int64_t> after;
           if (now != engine_.rooms_.end()) {
             const auto& room = now->second;
             for (const auto& m : room.members) after.push_back(m.uid);
             const bool waiting = !room.grid && !room.members.empty();
             const bool open = !room.isPrivate && static_cast<int>(room.members.size()) < options_.maxPlayers;
             std::int64_t vacantUntil = -1;
             if (room.members.empty()) {
               vacantUntil = unixMsNow();
               for (const auto& [uid, until] : room.seats) vacantUntil = std::max(vacantUntil, unixMs(until));
             }
             rooms.insert(rooms.end(),
                          {name, std::to_string(was == before.end() ? 0 : was->second.version), state,
                           summary(room).dump(), std::to_string(room.size),
                           std::to_string(open ? (waiting ? 100 : 0) + static_cast<int>(room.members.size()) : -1),
                           std::to_string(vacantUntil)});
           } else {
             auto oldRoom = RoomService::roomFromJson(name, json::parse(old, nullptr, false));
             rooms.insert(rooms.end(), {name, std::to_string(was->second.version), "", "",
                                        std::to_string(oldRoom ? oldRoom->size : 4), "-1", "-1"});
           }
           const std::vector<std::int64_t> empty;
           const auto& prior = was == before.end() ? empty : was->second.members;
           for (auto uid : prior)
             if (std::find(after.begin(), after.end(), uid) == after.end()) {
               forget.insert(forget.end(), {name, std::to_string(uid)});
               ++forgetCount;
             }
           for (auto uid : after)
             if (std::find(prior.begin(), prior.end(), uid) == prior.end()) {
               placed.insert(placed.end(), {name, std::to_string(uid)});
               ++placedCount;
             }
         }
         for (const auto& [name, uid] : alsoForget) {
           forget.insert(forget.end(), {name, std::to_string(uid)});
           ++forgetCount;
         }
         for (auto& [channel, msg] : outbox) {
           std::string dest = destText(msg);
           if (dest == "admin") continue;
           messages.insert(messages.end(), {channel, msg.dump(-1, ' ', false, json::error_handler_t::replace), dest});
         }
         if (!raced && roomCount == 0 && forgetCount == 0 && messages.empty()) return finished(true);

         const int ttlMs = 2 * channels_.pollTimeoutMs + channels_.logAgeMs + 10000;
         std::vector<std::string> commit{std::to_string(channels_.logSize), std::to_string(channels_.logAgeMs),
                                         std::to_string(ttlMs), newRun(random_), std::to_string(roomCount)};
         commit.insert(commit.end(), rooms.begin(), rooms.end());
         commit.push_back(std::to_string(forgetCount));
         commit.insert(commit.end(), forget.begin(), forget.end());
         commit.push_back(std::to_string(placedCount));
         commit.insert(commit.end(), placed.begin(), placed.end());
         commit.push_back(std::to_string(messages.size() / 3));
         commit.insert(commit.end(), messages.begin(), messages.end());
         auto again = [this, loader, args, rules, finished, alsoForget, attempt]() mutable {
           if (attempt + 1 >= kMaxAttempts) {
             std::fprintf(stderr, "redis rooms: gave up after %d races\n", kMaxAttempts);
             return finished(false);
           }
           transact(std::move(loader), std::move(args), std::move(rules), std::move(finished), std::move(alsoForget),
                    attempt + 1);
         };
         if (raced) return again();
         call("rooms_commit", std::move(commit), [finished, again](const RedisValue& r) mutable {
           if (r.failed()) {
             std::fprintf(stderr, "redis rooms commit: %s\n", r.text.c_str());
             return finished(false);
           }
           if (r.text == "conflict") return again();
           finished(true);
         });
       });
}

void RedisRooms::onAdminMessage(const std::string& channel, std::int64_t uid, const json& message, Respond respond) {
  auto cmd = message.find("cmd");
  if (cmd != message.end() && cmd->is_string() && cmd->get_ref<const std::string&>() == room::kHeartbeat) {
    // Nothing of the room changes: the route has told Redis of the sign of life.
    respond(Reply{{"status", 200}, {"info", "Sent"}, {"timetoken", pubsub_.currentToken()}});
    return;
  }
  if (cmd != message.end() && cmd->is_string() &&
      room::commandName(options_.gameName, cmd->get_ref<const std::string&>()) == room::cmd::test) {
    // The listen test needs no room, and is echoed once (a run that loses a race is run again).
    engine_.onAdminMessage(channel, uid, message, std::move(respond));
    return;
  }
  auto reply = std::make_shared<Reply>();
  transact(
      "rooms_load", {std::to_string(uid), channel},
      [channel, uid, message, reply](RoomService& engine) {
        engine.onAdminMessage(channel, uid, message, [reply](Reply r) { *reply = std::move(r); });
      },
      [this, reply, respond = std::move(respond)](bool ok) {
        if (!ok) return respond(errorReply(503, "server busy"));
        // The token of the reply was taken before the commit: take this process's latest.
        if (reply->contains("timetoken")) (*reply)["timetoken"] = pubsub_.currentToken();
        respond(std::move(*reply));
      });
}

void RedisRooms::touch(const std::string& channel, std::int64_t uid) {
  // Every publish and poll is a sign of life; Redis hears of one a few times per expiry.
  const auto now = std::chrono::steady_clock::now();
  const auto every = std::chrono::milliseconds(std::max(1, std::min(1000, options_.heartbeatExpiryMs / 6)));
  std::string key = channel + "|" + std::to_string(uid);
  auto [it, fresh] = touched_.try_emplace(key, now);
  if (!fresh) {
    if (now - it->second < every) return;
    it->second = now;
  }
  call("rooms_touch", {channel, std::to_string(uid)}, [](const RedisValue&) {});
}

void RedisRooms::mayListen(const std::string& channel, std::int64_t uid, std::function<void(bool)> done) {
  if (!engine_.privateName(channel)) return done(true);
  std::weak_ptr<bool> alive = alive_;
  redis_.command({"HGET", prefix_ + "rooms", channel},
                 [this, alive, channel, uid, done = std::move(done)](const RedisValue& v) {
                   if (!alive.lock()) return;
                   if (v.kind != RedisValue::Kind::Text) return done(false);
                   json s = json::parse(v.text, nullptr, false);
                   if (!s.is_object()) return done(false);
                   RoomService::Room room;
                   room.name = channel;
                   room.isPrivate = s.value("private", true);
                   room.owner = s.value("owner", std::int64_t{0});
                   for (const auto& u : s.value("uids", json::array())) {
                     RoomService::Member m;
                     m.uid = u.get<std::int64_t>();
                     room.members.push_back(std::move(m));
                   }
                   done(engine_.mayEnter(room, uid));
                 });
}

void RedisRooms::listRooms(std::int64_t uid, std::function<void(std::optional<json>)> done) {
  std::weak_ptr<bool> alive = alive_;
  redis_.command({"HGETALL", prefix_ + "rooms"}, [this, alive, uid, done = std::move(done)](const RedisValue& v) {
    if (!alive.lock()) return;
    if (v.failed()) return done(std::nullopt);
    engine_.rooms_.clear();
    for (std::size_t i = 0; i + 1 < v.items.size(); i += 2) {
      json s = json::parse(v.items[i + 1].text, nullptr, false);
      if (!s.is_object()) continue;
      RoomService::Room room;
      room.name = v.items[i].text;
      room.size = s.value("size", 4);
      room.isPrivate = s.value("private", false);
      room.owner = s.value("owner", std::int64_t{0});
      for (const auto& u : s.value("uids", json::array())) {
        RoomService::Member m;
        m.uid = u.get<std::int64_t>();
        room.members.push_back(std::move(m));
      }
      engine_.rooms_.emplace(room.name, std::move(room));
    }
    json rooms = engine_.listRooms(uid);
    engine_.rooms_.clear();
    done(std::move(rooms));
  });
}

void RedisRooms::autoJoin(std::int64_t uid, int size, std::function<void(std::optional<std::string>)> done) {
  auto name = std::make_shared<std::string>();
  transact(
      "rooms_pick",
      {std::to_string(uid), std::to_string(size), std::to_string(unixMsNow()), std::to_string(options_.maxPlayers)},
      [uid, size, name](RoomService& engine) { *name = engine.autoJoin(uid, size); },
      [name, done = std::move(done)](bool ok) {
        if (!ok) return done(std::nullopt);
        done(*name);
      });
}

void RedisRooms::makePrivateRoom(std::int64_t uid, int size, std::function<void(std::optional<std::string>)> done) {
  auto name = std::make_shared<std::string>();
  transact(
      "rooms_load", {""}, [uid, size, name](RoomService& engine) { *name = engine.makePrivateRoom(uid, size); },
      [name, done = std::move(done)](bool ok) {
        if (!ok) return done(std::nullopt);
        done(*name);
      });
}

void RedisRooms::sweep(std::function<void()> done) {
  const int leaseMs = std::max(3 * options_.sweepMs, 1000);
  std::weak_ptr<bool> alive = alive_;
  call("rooms_sweep",
       {me_, std::to_string(leaseMs), std::to_string(options_.heartbeatExpiryMs), std::to_string(kSweepBatch),
        std::to_string(unixMsNow())},
       [this, alive, done = std::move(done)](const RedisValue& v) {
         if (!alive.lock()) return;
         if (v.failed() || v.items.size() != 2) {
           if (done) done();
           return;
         }
         std::map<std::string, std::vector<std::int64_t>> expired;
         for (const auto& e : v.items[0].items) {
           auto bar = e.text.rfind('|');
           if (bar == std::string::npos) continue;
           try {
             expired[e.text.substr(0, bar)].push_back(std::stoll(e.text.substr(bar + 1)));
           } catch (const std::exception&) {
           }
         }
         std::set<std::string> vacant;
         for (const auto& e : v.items[1].items) vacant.insert(e.text);
         auto left = std::make_shared<std::size_t>(expired.size() + vacant.size());
         auto finished = [left, done](bool) {
           if (--*left == 0 && done) done();
         };
         if (*left == 0 && done) done();
         for (auto& [name, uids] : expired) {
           std::vector<std::pair<std::string, std::int64_t>> forget;
           for (auto uid : uids) forget.emplace_back(name, uid);
           transact(
               "rooms_load", {"", name},
               [name = name, uids = uids](RoomService& engine) { engine.removeMembers(name, uids); }, finished,
               std::move(forget));
         }
         for (const auto& name : vacant) {
           transact(
               "rooms_load", {"", name},
               [this, name](RoomService& engine) {
                 auto* room = engine.findRoom(name);
                 if (room && room->members.empty() && engine.freeSeats(*room, 0) == options_.maxPlayers)
                   engine.rooms_.erase(name);
               },
               finished);
         }
       });
}

void RedisRooms::scheduleSweep() {
  if (stopped_) return;
  sweepTimer_.expires_after(std::chrono::milliseconds(options_.sweepMs));
  sweepTimer_.async_wait([this](const boost::system::error_code& ec) {
    // `this` is safe: the timer is cancelled in shutdown() and the destructor.
    if (ec || stopped_) return;
    pubsub_.collectIdleChannels();
    const auto now = std::chrono::steady_clock::now();
    for (auto it = touched_.begin(); it != touched_.end();) {
      if (now - it->second > std::chrono::milliseconds(options_.heartbeatExpiryMs))
        it = touched_.erase(it);
      else
        ++it;
    }
    if (sweeping_) return scheduleSweep();
    sweeping_ = true;
    sweep([this, alive = std::weak_ptr<bool>(alive_)] {
      if (!alive.lock()) return;
      sweeping_ = false;
    });
    scheduleSweep();
  });
}

void RedisRooms::start() { scheduleSweep(); }

void RedisRooms::shutdown() {
  // The rooms go on in the other processes: nothing is announced.
  stopped_ = true;
  sweepTimer_.cancel();
}

void RedisRooms::close() { redis_.close(); }

}  // namespace quarrimo::server
