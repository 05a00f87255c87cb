/*
 * Keeps the rooms in Redis, so that several server processes work on the same ones. A request
 * loads its rooms, or takes this process's copy of one, runs the RoomService rules on them in
 * engine_, and sends the difference to rooms_commit, a Lua function that writes it in one step or
 * refuses it when a room's version has moved. A refused request is run again. Seat holds and signs
 * of life are kept outside the room's version, so they do not make requests collide. A periodic
 * sweep, led by the process holding a lease in Redis, removes silent players and vacant rooms.
 */
#include "server/rooms/redis_rooms.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iterator>
#include <random>
#include <set>

#include <boost/asio/post.hpp>

#include "server/crypto/digest.hpp"
#include "server/pubsub/redis_pubsub.hpp"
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
//   room:<name>   hash {v: version, s: the room as JSON, without its seat holds}
//   seats:<name>  sorted set of the uids holding a seat in the room, by when the hold runs out
//   holds         sorted set "<room>|<uid>" of every seat hold, by when it runs out
//   rooms         hash name -> summary {size, private, owner, uids, rank}
//   open:<size>   sorted set of public rooms with a free place (counting held seats), by rank:
//                 (waiting for a second player) * 100 + players, the order auto_join prefers
//   empty         sorted set of rooms without players, by when their last seat hold runs out
//   roomof        hash uid -> the room the player is in
//   seen          sorted set "<room>|<uid>" by the player's last sign of life (Redis's ms)
//   sweeper       the sweep lease: the process sweeping now
//   next-room     the last public room number handed out
// A seat is held by one atomic call that picks the room, so joiners never race for it; the
// room's version moves only when its players, board or game do.
const std::string kLibrary = std::string("#!lua name=quarrimo_rooms\n") + kChannelLogLua + R"lua(
local function now_ms()
  local t = redis.call('TIME')
  return tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
end

-- {uid = until} of the room's holds that run out after now.
local function live_holds(p, name, now)
  local out = {}
  local h = redis.call('ZRANGEBYSCORE', p .. 'seats:' .. name, '(' .. now, '+inf', 'WITHSCORES')
  for i = 1, #h, 2 do out[h[i]] = tonumber(h[i + 1]) end
  return out
end

-- Places taken in a room of summary s: its players and the seats held by others.
local function taken(s, holds)
  local members = {}
  for _, u in ipairs(s.uids) do members[tostring(u)] = true end
  local n = #s.uids
  for u, _ in pairs(holds) do
    if not members[u] then n = n + 1 end
  end
  return n
end

-- A public room is in its open index while a place is free; a room without players is in
-- the vacant index until its last hold runs out.
local function reindex(p, name, now, max)
  local s = redis.call('HGET', p .. 'rooms', name)
  if not s then return end
  s = cjson.decode(s)
  if not s.private then
    local key = p .. 'open:' .. s.size
    if taken(s, live_holds(p, name, now)) < max then redis.call('ZADD', key, s.rank, name)
    else redis.call('ZREM', key, name) end
  end
  if #s.uids > 0 then
    redis.call('ZREM', p .. 'empty', name)
  else
    local last = now
    local h = redis.call('ZREVRANGE', p .. 'seats:' .. name, 0, 0, 'WITHSCORES')
    if #h > 0 and tonumber(h[2]) > last then last = tonumber(h[2]) end
    redis.call('ZADD', p .. 'empty', last, name)
  end
end

-- ARGV: prefix, uid ('' for none), now ms, new run, then pairs of a room name and the version
-- the caller has of it ('' for none): {the uid's own room, the run and place of the logs
-- (log_place), then name, version, state (nil when the caller has that version), holds {uid,
-- until, ...} of those rooms and the uid's own, each once}.
local function rooms_load(keys, a)
  local p, now = a[1], tonumber(a[3])
  local mine = ''
  if a[2] ~= '' then mine = redis.call('HGET', p .. 'roomof', a[2]) or '' end
  local names, known = {}, {}
  for i = 5, #a - 1, 2 do
    names[#names + 1] = a[i]
    known[a[i]] = a[i + 1]
  end
  names[#names + 1] = mine
  local place = log_place(p .. 'run', a[4])
  local out = {mine, place[1], place[2]}
  local done = {}
  for _, n in ipairs(names) do
    if n ~= '' and not done[n] then
      done[n] = true
      local v = redis.call('HGET', p .. 'room:' .. n, 'v') or '0'
      out[#out + 1] = n
      out[#out + 1] = v
      if v ~= '0' and known[n] == v then out[#out + 1] = false
      else out[#out + 1] = redis.call('HGET', p .. 'room:' .. n, 's') or '' end
      out[#out + 1] = redis.call('ZRANGEBYSCORE', p .. 'seats:' .. n, '(' .. now, '+inf', 'WITHSCORES')
    end
  end
  return out
end

-- A new room's first version: versions are not used again even if Redis starts afresh, so a
-- process's copy of a room at some version is that room.
local function first_version()
  local t = redis.call('TIME')
  return string.format('%.0f', (tonumber(t[1]) * 1000000 + tonumber(t[2])) * 1000)
end

-- ARGV: prefix, uid, size, now ms, most players, hold ms, a new room's name without its
-- number, its state and its summary. Holds a seat for the uid in its own public room of that
-- size, else in the first open room by rank, else in a new room; returns the room's name.
local function rooms_hold(keys, a)
  local p, uid, size, now, max = a[1], a[2], a[3], tonumber(a[4]), tonumber(a[5])
  local untilMs = now + tonumber(a[6])
  local chosen = nil
  local mine = redis.call('HGET', p .. 'roomof', uid)
  if mine then
    local s = redis.call('HGET', p .. 'rooms', mine)
    if s then
      s = cjson.decode(s)
      if not s.private and tostring(s.size) == size then chosen = mine end
    end
  end
  local open = p .. 'open:' .. size
  while not chosen do
    local first = redis.call('ZREVRANGE', open, 0, 0)
    if #first == 0 then break end
    local s = redis.call('HGET', p .. 'rooms', first[1])
    if s and taken(cjson.decode(s), live_holds(p, first[1], now)) < max then
      chosen = first[1]
    else
      -- Not open after all (its index is behind): it leaves the index, so the loop ends.
      redis.call('ZREM', open, first[1])
    end
  end
  if not chosen then
    chosen = a[7] .. redis.call('INCR', p .. 'next-room')
    redis.call('HSET', p .. 'room:' .. chosen, 'v', first_version(), 's', a[8])
    redis.call('HSET', p .. 'rooms', chosen, a[9])
  end
  redis.call('ZADD', p .. 'seats:' .. chosen, untilMs, uid)
  redis.call('ZADD', p .. 'holds', untilMs, chosen .. '|' .. uid)
  reindex(p, chosen, now, max)
  return chosen
end

-- ARGV: prefix, log length, log age ms, log ttl ms, new run, most players, now ms, then
--   n rooms, each: name, expected version, state ('' deletes), summary ('=' when it is the
--     one the room has at that version), n holds let go (uid, until), n holds taken (uid,
--     until);
--   n rooms only read, each: name, the version they were read at;
--   n signs of life to drop, each: room, uid;
--   n players placed, each: room, uid;
--   n messages, each: channel, text, dest.
-- 'conflict' (nothing written) when a room would have more players and holds than places, or
-- would be closed while a seat is held in it; {'conflict', name, version, state} when a room is
-- no longer at its expected version, so that the caller need not load it to run again; else
-- {'ok', the run and place of the logs once written (log_place)}.
local function changed(p, name)
  local key = p .. 'room:' .. name
  return {'conflict', name, redis.call('HGET', key, 'v') or '0', redis.call('HGET', key, 's') or ''}
end

local function rooms_commit(keys, a)
  local p, max, now = a[1], tonumber(a[6]), tonumber(a[7])
  local i = 8
  local n = tonumber(a[i]); i = i + 1
  local rooms = {}
  for k = 1, n do
    local r = {name = a[i], version = a[i + 1], state = a[i + 2], summary = a[i + 3], free = {}, held = {}}
    i = i + 4
    local m = tonumber(a[i]); i = i + 1
    for j = 1, m do r.free[a[i]] = tonumber(a[i + 1]); i = i + 2 end
    m = tonumber(a[i]); i = i + 1
    for j = 1, m do r.held[a[i]] = tonumber(a[i + 1]); i = i + 2 end
    rooms[k] = r
  end
  local reads = tonumber(a[i]); i = i + 1
  for k = 0, reads - 1 do
    if (redis.call('HGET', p .. 'room:' .. a[i + 2 * k], 'v') or '0') ~= a[i + 2 * k + 1] then
      return changed(p, a[i + 2 * k])
    end
  end
  i = i + 2 * reads
  for _, r in ipairs(rooms) do
    local v = redis.call('HGET', p .. 'room:' .. r.name, 'v') or '0'
    if v ~= r.version then return changed(p, r.name) end
    -- The same players and no hold taken: no more places are taken than before.
    if r.state == '' or r.summary ~= '=' or next(r.held) then
      -- The holds as they will be: a hold let go only if it is the one loaded.
      local holds = live_holds(p, r.name, now)
      for u, untilMs in pairs(r.free) do
        if holds[u] == untilMs then holds[u] = nil end
      end
      for u, untilMs in pairs(r.held) do holds[u] = untilMs end
      if r.state == '' then
        if next(holds) then return 'conflict' end
      else
        local s = r.summary
        if s == '=' then s = redis.call('HGET', p .. 'rooms', r.name) end
        if s and taken(cjson.decode(s), holds) > max then return 'conflict' end
      end
    end
  end
  for _, r in ipairs(rooms) do
    local key, seats = p .. 'room:' .. r.name, p .. 'seats:' .. r.name
    if r.state == '' then
      local old = redis.call('HGET', p .. 'rooms', r.name)
      for _, u in ipairs(redis.call('ZRANGE', seats, 0, -1)) do redis.call('ZREM', p .. 'holds', r.name .. '|' .. u) end
      redis.call('DEL', key, seats)
      redis.call('HDEL', p .. 'rooms', r.name)
      if old then redis.call('ZREM', p .. 'open:' .. cjson.decode(old).size, r.name) end
      redis.call('ZREM', p .. 'empty', r.name)
    else
      redis.call('HSET', key, 's', r.state)
      if r.version == '0' then redis.call('HSET', key, 'v', first_version())
      else redis.call('HINCRBY', key, 'v', 1) end
      if r.summary ~= '=' then redis.call('HSET', p .. 'rooms', r.name, r.summary) end
      for u, untilMs in pairs(r.free) do
        local at = redis.call('ZSCORE', seats, u)
        if at and tonumber(at) == untilMs then
          redis.call('ZREM', seats, u)
          redis.call('ZREM', p .. 'holds', r.name .. '|' .. u)
        end
      end
      for u, untilMs in pairs(r.held) do
        redis.call('ZADD', seats, untilMs, u)
        redis.call('ZADD', p .. 'holds', untilMs, r.name .. '|' .. u)
      end
      -- Its indexes follow its players, its board's being dealt and its holds only.
      if r.summary ~= '=' or next(r.free) or next(r.held) then reindex(p, r.name, now, max) end
    end
  end
  n = tonumber(a[i]); i = i + 1
  for k = 0, n - 1 do
    local room, uid = a[i + 2 * k], a[i + 2 * k + 1]
    if redis.call('HGET', p .. 'roomof', uid) == room then redis.call('HDEL', p .. 'roomof', uid) end
    redis.call('ZREM', p .. 'seen', room .. '|' .. uid)
  end
  i = i + 2 * n
  local seenAt = now_ms()
  n = tonumber(a[i]); i = i + 1
  for k = 0, n - 1 do
    local room, uid = a[i + 2 * k], a[i + 2 * k + 1]
    redis.call('HSET', p .. 'roomof', uid, room)
    redis.call('ZADD', p .. 'seen', seenAt, room .. '|' .. uid)
  end
  i = i + 2 * n
  n = tonumber(a[i]); i = i + 1
  for k = 0, n - 1 do
    local ch, text, dest = a[i + 3 * k], a[i + 3 * k + 1], a[i + 3 * k + 2]
    append_to_log(p .. 'log:' .. ch, p .. 'floor:' .. ch, p .. 'run', text, dest, a[2], a[3], a[4],
                  p .. 'wake:' .. ch, a[5])
  end
  local place = log_place(p .. 'run', a[5])
  return {'ok', place[1], place[2]}
end

-- ARGV: prefix, new run, then room, uid pairs: signs of life of players in those rooms. A
-- player's "room|uid" is in the seen set exactly while the player is in that room, so XX
-- (update, never add) passes over the others. Answers the run and place of the logs
-- (log_place), for the heartbeats that wait for it.
local function rooms_touch(keys, a)
  local p, now = a[1], now_ms()
  local args = {p .. 'seen', 'XX'}
  for i = 3, #a - 1, 2 do
    args[#args + 1] = now
    args[#args + 1] = a[i] .. '|' .. a[i + 1]
  end
  if #args > 2 then redis.call('ZADD', unpack(args)) end
  return log_place(p .. 'run', a[2])
end

-- ARGV: prefix, this process, lease ms, expiry ms, batch, now ms, most players: for the
-- holder of the lease (taken when free), lets go of holds that ran out (their rooms open
-- again) and returns {players silent too long as "room|uid", rooms vacant since before now}.
local function rooms_sweep(keys, a)
  local p, me, lease = a[1], a[2], a[3]
  if not redis.call('SET', p .. 'sweeper', me, 'NX', 'PX', lease) then
    if redis.call('GET', p .. 'sweeper') ~= me then return {{}, {}} end
    redis.call('PEXPIRE', p .. 'sweeper', lease)
  end
  local batch, now, max = tonumber(a[5]), tonumber(a[6]), tonumber(a[7])
  local ran = {}
  for _, e in ipairs(redis.call('ZRANGEBYSCORE', p .. 'holds', '-inf', now, 'LIMIT', 0, batch)) do
    local bar = e:match('^.*()|')
    if bar then
      local name, uid = e:sub(1, bar - 1), e:sub(bar + 1)
      local at = redis.call('ZSCORE', p .. 'seats:' .. name, uid)
      if at and tonumber(at) <= now then redis.call('ZREM', p .. 'seats:' .. name, uid) end
      ran[name] = true
    end
    redis.call('ZREM', p .. 'holds', e)
  end
  for name, _ in pairs(ran) do reindex(p, name, now, max) end
  local expired = redis.call('ZRANGEBYSCORE', p .. 'seen', '-inf', '(' .. (now_ms() - tonumber(a[4])),
                             'LIMIT', 0, batch)
  local vacant = redis.call('ZRANGEBYSCORE', p .. 'empty', '-inf', now, 'LIMIT', 0, batch)
  return {expired, vacant}
end

redis.register_function('rooms_load', rooms_load)
redis.register_function('rooms_hold', rooms_hold)
redis.register_function('rooms_commit', rooms_commit)
redis.register_function('rooms_touch', rooms_touch)
redis.register_function('rooms_sweep', rooms_sweep)
)lua";

// The time that seat holds are set and judged by, passed to the Lua functions as "now". Signs of
// life are stamped and judged by Redis's own clock instead, so the two are not to be mixed.
std::int64_t unixMsNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(RoomClock::now().time_since_epoch()).count();
}

// Cuts to whole milliseconds. A hold read from Redis is rebuilt from that same number in
// runAndCommit, so it converts back unchanged and does not look like a renewed hold.
std::int64_t unixMs(RoomClock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// A number of nine digits, 100000000 to 999999999: a remainder of 5 gives "100000005". It is the
// new run that the Lua functions hand to log_place and append_to_log.
std::string newRun(std::mt19937_64& random) { return std::to_string(random() % 900000000u + 100000000u); }

// The message's "dest" as text, since Lua function arguments are strings: "admin" stays "admin",
// 42 becomes "42". A missing one, or one of another type, gives the empty text.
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
      sweepTimer_(io),
      touchTimer_(io) {
  // Runs on the first connection and on each later one, so a Redis that came back without its
  // functions has them again before requests sent after that reach it.
  redis_.onConnected([this] { loadLibrary(); });
}

RedisRooms::~RedisRooms() {
  *alive_ = false;
  sweepTimer_.cancel();
  touchTimer_.cancel();
}

// REPLACE lets each process, and each new connection, load over the library already there; without
// it Redis would refuse the name as taken. `done`, if given, hears whether the load worked.
void RedisRooms::loadLibrary(std::function<void(bool)> done) {
  redis_.command({"FUNCTION", "LOAD", "REPLACE", kLibrary}, [done = std::move(done)](const RedisValue& v) {
    if (v.failed()) std::fprintf(stderr, "redis rooms: cannot load the functions: %s\n", v.text.c_str());
    if (done) done(!v.failed());
  });
}

// Sends FCALL with a key count of 0, so the prefix and what follows arrive as arguments: args
// {"7", "x"} reach the function as prefix, "7", "x", and args[0] is therefore ARGV[2] in the Lua
// comments. `reloaded` marks the second try, which is not followed by a third.
void RedisRooms::call(const std::string& function, std::vector<std::string> args, RedisClient::Done done,
                      bool reloaded) {
  std::vector<std::string> command{"FCALL", function, "0", prefix_};
  command.insert(command.end(), args.begin(), args.end());
  std::weak_ptr<bool> alive = alive_;
  // The command is already built from a copy of args; the originals are kept with the callback so
  // that the same call can be made again once the library is loaded.
  redis_.command(command, [this, alive, function, args = std::move(args), done = std::move(done),
                           reloaded](const RedisValue& v) mutable {
    if (!alive.lock()) return;
    // A Redis started afresh (or whose functions were flushed) has lost the library.
    if (v.failed() && !reloaded && v.text.find("Function not found") != std::string::npos) {
      // The outcome of the load is passed over on purpose: if it failed, the second call fails
      // too, and its error goes to `done` because `reloaded` is then true.
      loadLibrary([this, alive, function, args = std::move(args), done = std::move(done)](bool) mutable {
        if (alive.lock()) call(function, std::move(args), std::move(done), true);
      });
      return;
    }
    // A success is noted here for all calls; a failure is left to the callers, which know what it
    // means and note it with their own text.
    if (!v.failed()) failures_.succeeded();
    done(v);
  });
}

namespace {

// The longest value, -9223372036854775808, takes 20 characters, so the buffer of 24 cannot run out
// and `ec` needs no check.
void appendNumber(std::string& out, std::int64_t n) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, end);
}

void appendBool(std::string& out, bool b) { out += b ? "true" : "false"; }

void appendQuoted(std::string& out, std::string_view s) {
  out += '"';
  for (char ch : s) {
    // Where char is signed, the bytes of UTF-8 text from 0x80 up would be negative, pass the test
    // for less than 0x20 and be escaped as control characters.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  out += '"';
}

}  // namespace

// The short text kept in the "rooms" hash, which the Lua functions, mayListen and listRooms read
// instead of the whole state. The fields come in a fixed order, so two summaries are equal as text
// exactly when their values are; runAndCommit relies on that to send "=" for an unchanged one.
std::string RedisRooms::summary(const RoomService::Room& room) {
  // Ranks for auto_join, which takes the highest: one player without a board gives 101, three
  // players at a board give 3, and a room without players gives 0, so people already waiting are
  // joined first.
  const bool waiting = !room.grid && !room.members.empty();
  std::string out = "{\"size\":";
  appendNumber(out, room.size);
  out += ",\"private\":";
  appendBool(out, room.isPrivate);
  out += ",\"owner\":";
  appendNumber(out, room.owner);
  out += ",\"uids\":[";
  for (std::size_t i = 0; i < room.members.size(); ++i) {
    if (i) out += ',';
    appendNumber(out, room.members[i].uid);
  }
  out += "],\"rank\":";
  appendNumber(out, (waiting ? 100 : 0) + static_cast<int>(room.members.size()));
  out += '}';
  return out;
}

// The room as JSON for the "s" field, to be read back by RoomService::roomFromJson. The name is
// not in it, being the key, and neither are the seat holds or the signs of life. A field added
// here must also be compared in sameRoom, or a change to that field alone would not be committed.
std::string RedisRooms::stateText(const RoomService::Room& room) {
  std::string out;
  // An estimate that spares the string from growing again and again: two players at a 4 by 4 board
  // reserve 192 + 320 + 1024 = 1536 bytes. A longer state still fits, at the cost of a
  // reallocation.
  out.reserve(192 + 160 * room.members.size() +
              (room.grid ? 64 * static_cast<std::size_t>(room.grid->rows() * room.grid->columns()) : 0));
  out += "{\"size\":";
  appendNumber(out, room.size);
  out += ",\"private\":";
  appendBool(out, room.isPrivate);
  out += ",\"owner\":";
  appendNumber(out, room.owner);
  out += ",\"members\":[";
  for (std::size_t i = 0; i < room.members.size(); ++i) {
    const auto& m = room.members[i];
    if (i) out += ',';
    out += "{\"uid\":";
    appendNumber(out, m.uid);
    out += ",\"color\":";
    appendNumber(out, m.color);
    out += ",\"inactive\":";
    appendBool(out, m.inactive);
    out += ",\"user\":";
    // Appended without quotes or escapes, so `user` has to be JSON text already; anything else
    // would make the whole state unreadable.
    out += m.user;
    out += '}';
  }
  out += "],\"game\":";
  appendNumber(out, room.gameId);
  out += ",\"emptySince\":";
  appendNumber(out, unixMs(room.emptySince));
  if (room.grid) {
    const Grid& grid = *room.grid;
    out += ",\"grid\":[";
    // Grid rows and columns count from 1, while the JSON arrays they fill count from 0.
    for (int r = 1; r <= grid.rows(); ++r) {
      if (r > 1) out += ',';
      out += '[';
      for (int c = 1; c <= grid.columns(); ++c) {
        const Cell& cell = grid.at(r, c);
        if (c > 1) out += ',';
        out += "{\"matched\":";
        appendBool(out, cell.matched);
        out += ",\"obj\":{\"type\":";
        appendQuoted(out, cell.obj.type);
        // kind, number and uid are left out when unset rather than written as null.
        if (cell.obj.kind) {
          out += ",\"kind\":";
          appendQuoted(out, *cell.obj.kind);
        }
        if (cell.obj.number) {
          out += ",\"number\":";
          appendNumber(out, *cell.obj.number);
        }
        out += '}';
        if (cell.uid) {
          out += ",\"uid\":";
          appendNumber(out, *cell.uid);
        }
        out += '}';
      }
      out += ']';
    }
    out += ']';
  }
  // Present only while a break is set; its absence is what tells the reader that there is none.
  if (room.breakEnds) {
    out += ",\"breakEnds\":";
    appendNumber(out, unixMs(*room.breakEnds));
  }
  out += '}';
  return out;
}

// Decides whether a room has to be written at all: true makes runAndCommit skip it, so its version
// stays and copies elsewhere remain good. Members are compared place by place, so a change in
// their order counts as a change.
bool RedisRooms::sameRoom(const RoomService::Room& a, const RoomService::Room& b) {
  // Everything a commit writes but the seat holds, kept apart; a sign of life is not the room's.
  if (a.name != b.name || a.size != b.size || a.isPrivate != b.isPrivate || a.owner != b.owner ||
      a.gameId != b.gameId || a.grid != b.grid || a.breakEnds != b.breakEnds || a.emptySince != b.emptySince ||
      a.members.size() != b.members.size())
    return false;
  for (std::size_t i = 0; i < a.members.size(); ++i) {
    const auto &x = a.members[i], &y = b.members[i];
    if (x.uid != y.uid || x.color != y.color || x.inactive != y.inactive || x.user != y.user) return false;
  }
  return true;
}

// Puts a room in this process's copies, replacing an older version of it. The rooms are shared and
// constant, so a transaction still working on the old one keeps it intact.
void RedisRooms::remember(const std::string& name, std::int64_t version, RoomPtr room) {
  constexpr std::size_t kMostRooms = 2000;
  auto it = cache_.find(name);
  if (it == cache_.end()) {
    // Makes place by dropping whichever entry comes first in the container, not the least used
    // one. That costs no more than a full load the next time the room is asked for.
    if (cache_.size() >= kMostRooms) cache_.erase(cache_.begin());
    it = cache_.emplace(name, Cached{}).first;
  }
  it->second.version = version;
  it->second.room = std::move(room);
}

// Turns a state text from Redis into this process's copy of the room and returns it. An empty text
// means that Redis has no such room; that, like a text that cannot be read, removes the copy and
// returns null.
RedisRooms::RoomPtr RedisRooms::rememberState(const std::string& name, std::int64_t version, const std::string& state) {
  if (state.empty()) {
    cache_.erase(name);
    return nullptr;
  }
  auto room = RoomService::roomFromJson(name, json::parse(state, nullptr, false));
  if (!room) {
    std::fprintf(stderr, "redis rooms: room %s cannot be read; it is dropped\n", name.c_str());
    cache_.erase(name);
    return nullptr;
  }
  // Holds change without the version moving, so a copy that carried them could be out of date
  // while its version still matched. They come fresh with each rooms_load.
  room->seats.clear();
  auto kept = std::make_shared<const RoomService::Room>(std::move(*room));
  remember(name, version, kept);
  return kept;
}

// Runs the work on one room in order of arrival, so that requests within this process do not race
// each other; other processes, and work started outside it such as the sweep's, are caught by the
// version check. An entry in turns_ means the room is busy, and its queue holds those waiting.
// With A, B and C arriving together, A runs at once and B starts when A calls `done`. Work that
// did not call `done` would block its room.
void RedisRooms::inTurn(const std::string& room, std::function<void(std::function<void()> done)> work) {
  auto [it, idle] = turns_.try_emplace(room);
  auto run = [this, room, work = std::move(work)]() {
    // Makes a second call of `done` harmless: it would otherwise start the next request while the
    // one before it was still running.
    auto over = std::make_shared<bool>(false);
    work([this, room, over, alive = std::weak_ptr<bool>(alive_)] {
      if (*over || !alive.lock()) return;
      *over = true;
      auto t = turns_.find(room);
      if (t == turns_.end()) return;
      // Nobody is waiting: the entry goes, so that the next request finds the room idle and the
      // map holds busy rooms only.
      if (t->second.empty()) {
        turns_.erase(t);
        return;
      }
      auto next = std::move(t->second.front());
      t->second.pop_front();
      // Posted instead of called, so that the next request does not start inside the ending of
      // this one, and a long queue does not nest ever deeper on the stack.
      asio::post(io_, [alive, next = std::move(next)] {
        if (alive.lock()) next();
      });
    });
  };
  // An idle room's work may finish within run() and erase the entry, so `it` must not be used
  // after that call.
  if (idle)
    run();
  else
    it->second.push_back(std::move(run));
}

void RedisRooms::transact(std::string uid, std::vector<std::string> names, Rules rules, Finished finished,
                          std::vector<std::pair<std::string, std::int64_t>> alsoForget, int attempt) {
  transact(std::make_shared<Work>(Work{
      std::move(uid), std::move(names), std::move(rules), std::move(finished), std::move(alsoForget), attempt, {}}));
}

// The full path: load from Redis, run the rules, commit. After a conflict the same Work comes back
// here, so its rules may run several times and must overwrite what they return rather than add to
// it. `finished` gets false when Redis fails, a rule throws or too many races are lost.
void RedisRooms::transact(std::shared_ptr<Work> work) {
  // In the order rooms_load reads them: after the prefix, the uid is ARGV[2], the time ARGV[3] and
  // the new run ARGV[4], with the pairs of name and version starting at ARGV[5].
  std::vector<std::string> loadArgs{work->uid, std::to_string(unixMsNow()), newRun(random_)};
  for (const auto& name : work->names) {
    // A room this process has at its latest version is not sent again.
    auto c = cache_.find(name);
    loadArgs.push_back(name);
    // An empty version matches none in Redis, so the room's state is sent whole.
    loadArgs.push_back(c == cache_.end() ? "" : std::to_string(c->second.version));
  }
  call("rooms_load", std::move(loadArgs), [this, work](const RedisValue& v) {
    // Even without rooms the answer has three items: the player's own room, the run and the place
    // of the logs.
    if (v.failed() || v.items.size() < 3) {
      failures_.failed(v.text);
      return work->finished(false);
    }
    // The place in the logs as loaded. It stands if nothing is written; a commit replaces it with
    // the place after its messages.
    work->token = RedisPubSub::tokenOf(v.items[1].text, v.items[2].text);
    // Starts over with a new load after a lost race. The count lives in Work, so tries made from
    // the copy and tries made from a load add up to the same limit.
    auto again = [this, work] {
      if (++work->attempt >= kMaxAttempts) {
        std::fprintf(stderr, "redis rooms: gave up after %d races\n", kMaxAttempts);
        return work->finished(false);
      }
      transact(work);
    };
    std::map<std::string, Loaded> before;
    // Each room takes four items after the first three: name, version, state, holds. Two rooms
    // fill items 3 to 6 and 7 to 10; an incomplete group at the end is not read.
    for (std::size_t i = 3; i + 3 < v.items.size(); i += 4) {
      const std::string& name = v.items[i].text;
      Loaded& l = before[name];
      // Version 0 stands for a room that Redis does not have; the commit compares with the same
      // "0", so creating a room fails if another process created it first.
      l.version = std::stoll(v.items[i + 1].text.empty() ? "0" : v.items[i + 1].text);
      const auto& holds = v.items[i + 3].items;
      for (std::size_t h = 0; h + 1 < holds.size(); h += 2) {
        // Holds come as a flat list of uid, time, uid, time. A pair that is not made of numbers is
        // passed over instead of failing the request.
        try {
          l.holds[std::stoll(holds[h].text)] = std::stoll(holds[h + 1].text);
        } catch (const std::exception&) {
        }
      }
      // Nil, unlike an empty text, says that the version sent is still the latest, so the state
      // was left out and the copy here is to be used.
      if (v.items[i + 2].isNil()) {
        auto c = cache_.find(name);
        // Let go of meanwhile (the copy was at the version Redis has): load it whole.
        if (c == cache_.end() || c->second.version != l.version) {
          // Without the copy, the next load sends an empty version and gets the state itself.
          cache_.erase(name);
          return again();
        }
        l.room = c->second.room;
      } else {
        l.room = rememberState(name, l.version, v.items[i + 2].text);
      }
    }
    runAndCommit(work, std::move(before), false, std::move(again));
  });
}

// The short path, which saves the load: the rules run on the copy, and the commit's version check
// shows whether that copy was still current. Returns false, having started nothing, when there is
// no copy, when the work is not about exactly one room, or when it names a player whose own room
// must be loaded too. True means that it has taken the work over and will see to `finished`.
bool RedisRooms::transactFromCopy(std::shared_ptr<Work> work) {
  if (work->names.size() != 1 || !work->uid.empty()) return false;
  auto c = cache_.find(work->names.front());
  if (c == cache_.end()) return false;
  std::map<std::string, Loaded> before;
  Loaded& l = before[c->first];
  l.version = c->second.version;
  l.room = c->second.room;
  // Without the room's seat holds: the commit refuses what would need them (closing the
  // room while a seat is held in it).
  runAndCommit(work, std::move(before), true, [this, work] {
    // Goes to the load rather than back to the copy: a refusal over places or held seats can only
    // be settled with the holds, which the copy lacks.
    if (++work->attempt >= kMaxAttempts) return work->finished(false);
    transact(work);
  });
  return true;
}

// Fills engine_ with the rooms, runs the rules, and turns the difference between `before` and the
// result into the arguments of one rooms_commit. engine_ is shared by the requests here; that
// works because everything from filling it to reading it happens in one go, with no waiting for
// Redis in between. `again` is called when the request has to be run anew.
void RedisRooms::runAndCommit(std::shared_ptr<Work> work, std::map<std::string, Loaded> before, bool fromCopy,
                              std::function<void()> again) {
  // The loaded rooms into the rules' scratch state.
  engine_.rooms_.clear();
  engine_.roomOf_.clear();
  const auto seen = RoomClock::now();
  for (auto& [name, l] : before) {
    if (!l.room) continue;
    // A copy for the rules to change: the loaded room is shared with the cache and has to stay as
    // it was, both for other requests and for the comparison below.
    RoomService::Room room = *l.room;
    // Set to now, so that the rules find nobody silent. Which players have expired is decided by
    // rooms_sweep.
    for (auto& m : room.members) m.lastSeen = seen;  // signs of life are kept apart
    for (const auto& [holder, until] : l.holds)
      room.seats[holder] = RoomClock::time_point(std::chrono::milliseconds(until));
    for (const auto& m : room.members) {
      // Who was in the room before the rules ran; compared with the members afterwards to find who
      // left and who came.
      l.members.push_back(m.uid);
      engine_.roomOf_[m.uid] = name;
    }
    engine_.rooms_.emplace(name, std::move(room));
  }
  std::vector<std::pair<std::string, json>> outbox;
  // The messages the rules send are collected here and travel with the commit, so that a message
  // is published only if the change it tells of is written. After a conflict they are dropped and
  // made again by the next run.
  engine_.outbox_ = &outbox;
  bool ruled = true;
  try {
    work->rules(engine_);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "redis rooms: %s\n", e.what());
    ruled = false;
  }
  // `outbox` is a local, so the pointer must not outlive this call; it is cleared also when a rule
  // has thrown.
  engine_.outbox_ = nullptr;
  if (!ruled) return work->finished(false);

  // What changed, as the commit's arguments.
  std::vector<std::string> rooms, reads, forget, placed, messages;
  int roomCount = 0, forgetCount = 0, placedCount = 0;
  // The rooms as they will be once committed: name, the version they will have, and the
  // room (none when it is closed or its version is not known here).
  std::vector<std::tuple<std::string, std::int64_t, RoomPtr>> written;
  // The names from before and after together: a closed room is found only among the first, a new
  // one only among the second.
  std::set<std::string> all;
  for (const auto& [name, l] : before) all.insert(name);
  for (const auto& [name, room] : engine_.rooms_) all.insert(name);
  const Loaded none;
  for (const auto& name : all) {
    auto was = before.find(name);
    const Loaded& l = was == before.end() ? none : was->second;
    auto now = engine_.rooms_.find(name);
    const bool exists = now != engine_.rooms_.end();
    std::map<std::int64_t, std::int64_t> holds;
    if (exists)
      for (const auto& [holder, until] : now->second.seats) holds[holder] = unixMs(until);
    if (!exists && !l.room) continue;  // a hold that ran out in a room that is not there
    if (exists && l.room && holds == l.holds && sameRoom(now->second, *l.room)) {
      // The answer and messages still rest on this copy, which Redis has not confirmed. Listed as
      // read, the room has its version checked, so a message from a player who has since been
      // removed elsewhere is not sent on the strength of an old copy.
      if (fromCopy) reads.insert(reads.end(), {name, std::to_string(l.version)});
      continue;
    }
    ++roomCount;
    std::vector<std::int64_t> after;
    if (exists)
      for (const auto& m : now->second.members) after.push_back(m.uid);
    std::string state, shown;
    if (exists) {
      state = stateText(now->second);
      shown = summary(now->second);
      // "=" says that players, owner and rank are as before, which lets the commit leave the
      // summary alone and, if no hold changed either, skip counting places and updating the
      // indexes.
      if (l.room && shown == summary(*l.room)) shown = "=";
    }
    // rooms_commit reads by position: name, version, state, summary, then the two lists of holds
    // with their counts. An empty state closes the room.
    rooms.insert(rooms.end(), {name, std::to_string(l.version), std::move(state), std::move(shown)});
    // A room new to Redis gets its first version there: it is not known here.
    if (exists && l.version != 0) {
      // Moved out of the engine, so the state, summary, members and holds must have been taken
      // from it before this. The version is one higher because the commit adds 1 to it.
      RoomService::Room kept = std::move(now->second);
      kept.seats.clear();
      written.emplace_back(name, l.version + 1, std::make_shared<const RoomService::Room>(std::move(kept)));
    } else {
      written.emplace_back(name, 0, nullptr);
    }
    // Holds let go and holds taken, as pairs of uid and time. Loaded {7: 1000} and now {7: 2000,
    // 9: 1500} give freed 7, 1000 and held 7, 2000, 9, 1500. A renewed hold is thus in both lists;
    // the commit removes it only if it still runs out at 1000, then adds the new one.
    std::vector<std::string> freed, held;
    for (const auto& [holder, until] : l.holds)
      if (auto h = holds.find(holder); h == holds.end() || h->second != until)
        freed.insert(freed.end(), {std::to_string(holder), std::to_string(until)});
    for (const auto& [holder, until] : holds)
      if (auto h = l.holds.find(holder); h == l.holds.end() || h->second != until)
        held.insert(held.end(), {std::to_string(holder), std::to_string(until)});
    // The lists hold two texts per hold, while the Lua side counts holds.
    rooms.push_back(std::to_string(freed.size() / 2));
    rooms.insert(rooms.end(), freed.begin(), freed.end());
    rooms.push_back(std::to_string(held.size() / 2));
    rooms.insert(rooms.end(), held.begin(), held.end());
    // Members gone: their sign of life is dropped, and their entry in roomof if it still names
    // this room, so a player who has moved on keeps the new one.
    for (auto member : l.members)
      if (std::find(after.begin(), after.end(), member) == after.end()) {
        forget.insert(forget.end(), {name, std::to_string(member)});
        ++forgetCount;
      }
    // Members who came: the commit notes the room as theirs and gives them a first sign of life,
    // without which the sweep would have nothing to expire them by.
    for (auto member : after)
      if (std::find(l.members.begin(), l.members.end(), member) == l.members.end()) {
        placed.insert(placed.end(), {name, std::to_string(member)});
        ++placedCount;
      }
  }
  // Dropped even if the rules changed nothing, as for a player already gone from the room. The
  // entry would otherwise come back from each sweep.
  for (const auto& [name, member] : work->alsoForget) {
    forget.insert(forget.end(), {name, std::to_string(member)});
    ++forgetCount;
  }
  for (auto& [channel, msg] : outbox) {
    std::string dest = destText(msg);
    // Messages for "admin" are kept out of the commit and so do not reach the channel logs.
    if (dest == "admin") continue;
    // With `replace`, a byte that is not valid UTF-8 becomes a replacement character; by default
    // dump would throw here, outside the try block around the rules.
    messages.insert(messages.end(), {channel, msg.dump(-1, ' ', false, json::error_handler_t::replace), dest});
  }
  // placedCount needs no test of its own: a player placed means a room whose members changed,
  // which roomCount has counted.
  if (roomCount == 0 && forgetCount == 0 && messages.empty()) {
    // Nothing to write, so nothing would check the copy: the answer is to come from the room
    // as Redis has it.
    if (fromCopy) return again();
    return work->finished(true);
  }

  // How long a log lives without new messages: with a poll timeout of 30000 and a log age of 60000
  // it is 60000 + 60000 + 10000 = 130000 ms, so it outlasts its messages by two polls and ten
  // seconds.
  const int ttlMs = 2 * channels_.pollTimeoutMs + channels_.logAgeMs + 10000;
  // ARGV[2] to ARGV[8] of rooms_commit, in its order; the lists follow, each after its count. The
  // Lua side finds its way by those counts alone, so one wrong count would shift everything behind
  // it.
  std::vector<std::string> commit{std::to_string(channels_.logSize),    std::to_string(channels_.logAgeMs),
                                  std::to_string(ttlMs),                newRun(random_),
                                  std::to_string(options_.maxPlayers), std::to_string(unixMsNow()),
                                  std::to_string(roomCount)};
  commit.insert(commit.end(), std::make_move_iterator(rooms.begin()), std::make_move_iterator(rooms.end()));
  commit.push_back(std::to_string(reads.size() / 2));
  commit.insert(commit.end(), std::make_move_iterator(reads.begin()), std::make_move_iterator(reads.end()));
  commit.push_back(std::to_string(forgetCount));
  commit.insert(commit.end(), forget.begin(), forget.end());
  commit.push_back(std::to_string(placedCount));
  commit.insert(commit.end(), placed.begin(), placed.end());
  commit.push_back(std::to_string(messages.size() / 3));
  commit.insert(commit.end(), std::make_move_iterator(messages.begin()), std::make_move_iterator(messages.end()));
  call("rooms_commit", std::move(commit),
       [this, work, fromCopy, again = std::move(again), written = std::move(written)](const RedisValue& r) mutable {
         if (r.failed()) {
           failures_.failed("commit: " + r.text);
           return work->finished(false);
         }
         // The bare word means too many places taken, or a seat held in a room to be closed. No
         // state comes with it, since the room's version may be the same; the holds have to be
         // loaded.
         if (r.text == "conflict") return again();
         if (r.items.size() == 4 && r.items[0].text == "conflict") {
           // Changed by another process: run again on the room as it is now, from the copy
           // when this request may run on one.
           std::int64_t version = 0;
           // from_chars does not throw; a text that is no number leaves the version at 0.
           std::from_chars(r.items[2].text.data(), r.items[2].text.data() + r.items[2].text.size(), version);
           // The refusal brings the room as it is now, so the next try can start from it: from the
           // copy directly, or with a load that need not send the state again.
           rememberState(r.items[1].text, version, r.items[3].text);
           if (fromCopy && ++work->attempt < kMaxAttempts && transactFromCopy(work)) return;
           return again();
         }
         if (r.items.size() == 3) work->token = RedisPubSub::tokenOf(r.items[1].text, r.items[2].text);
         // The copies change only after Redis has accepted the commit, so a refused change leaves
         // no trace here. A closed room, or a new one whose first version was made in Redis, has
         // its copy removed.
         for (auto& [name, version, room] : written) {
           if (room)
             remember(name, version, std::move(room));
           else
             cache_.erase(name);
         }
         // Comes after the copies are updated, because `finished` may let the room's next request
         // go, and that one starts from the copy.
         work->finished(true);
       });
}

// Answers a message in one of three ways: a heartbeat waits for the next batch of signs of life,
// the listen test goes straight to the engine, and the rest, including messages without a usable
// "cmd", takes its turn on the room as a transaction.
void RedisRooms::onAdminMessage(const std::string& channel, std::int64_t uid, const json& message, Respond respond) {
  auto cmd = message.find("cmd");
  const bool named = cmd != message.end() && cmd->is_string();
  if (named && cmd->get_ref<const std::string&>() == room::kHeartbeat) {
    // Nothing of the room changes (the route has passed on the sign of life). The reply's place
    // in the logs comes with the next batch of signs of life, so that a heartbeat costs Redis no
    // call of its own.
    heartbeats_.push_back(std::move(respond));
    // Armed here as well, since a heartbeat may be waiting when no sign of life is due to be sent.
    armTouches();
    return;
  }
  if (named && room::commandName(options_.gameName, cmd->get_ref<const std::string&>()) == room::cmd::test) {
    // The listen test needs no room, and is echoed once (a run that loses a race is run again).
    engine_.onAdminMessage(channel, uid, message, std::move(respond));
    return;
  }
  // Only a join looks at the player's own room (to leave it) or at the seats held.
  const bool joining = named && cmd->get_ref<const std::string&>() == room::kJoinRoom;
  inTurn(channel, [this, channel, uid, message, joining, respond = std::move(respond)](std::function<void()> done) {
    // Shared by the rules, which fill it, and `finished`, which sends it. A run repeated after a
    // conflict overwrites the reply, so the player gets one answer, from the run that was
    // committed.
    auto reply = std::make_shared<Reply>();
    auto work = std::make_shared<Work>();
    // With a uid, rooms_load adds the player's own room to the answer, and transactFromCopy
    // declines the work.
    work->uid = joining ? std::to_string(uid) : "";
    work->names = {channel};
    work->rules = [channel, uid, message, reply](RoomService& engine) {
      engine.onAdminMessage(channel, uid, message, [reply](Reply r) { *reply = std::move(r); });
    };
    // The function is stored in the Work itself, so holding that by a shared pointer would be a
    // cycle and neither would be freed. The callback that calls it still holds the Work, so lock()
    // succeeds then.
    work->finished = [work = std::weak_ptr<Work>(work), reply, respond, done](bool ok) {
      // The turn is passed on before the answer is sent, also after a failure; otherwise the room
      // would stay blocked.
      done();
      if (!ok) return respond(errorReply(503, "server busy"));
      // The place in the logs once committed (or as loaded, when nothing was written): the
      // engine's is this process's own, which does not follow other processes or the commit.
      if (auto w = work.lock(); w && !w->token.empty() && reply->contains("timetoken"))
        (*reply)["timetoken"] = w->token;
      respond(std::move(*reply));
    };
    if (joining || !transactFromCopy(work)) transact(work);
  });
}

void RedisRooms::touch(const std::string& channel, std::int64_t uid) {
  // Every publish and poll is a sign of life; Redis hears of one a few times per expiry, in
  // batches, so that thousands of players cost Redis a few calls a second.
  const auto now = std::chrono::steady_clock::now();
  // A sixth of the expiry: with 60000 ms a player is reported at most every 10 seconds in a room,
  // so a few reports can be lost before the player counts as silent.
  const auto every = std::chrono::milliseconds(std::max(1, options_.heartbeatExpiryMs / 6));
  auto [it, fresh] = touched_.try_emplace(Touched{uid, channel}, now);
  if (!fresh) {
    if (now - it->second < every) return;
    // The time of the last report, not of the last sign: moving it on at each sign would keep a
    // busy player from ever being reported again.
    it->second = now;
  }
  pendingTouches_.emplace_back(channel, std::to_string(uid));
  armTouches();
}

// Starts the wait for the next batch unless one is running; what comes in meanwhile joins that
// batch.
void RedisRooms::armTouches() {
  if (touchArmed_) return;
  touchArmed_ = true;
  // A twentieth of the expiry, kept between 1 and 100 ms: 60000 gives 100, 1000 gives 50, and 10
  // gives 1. This is also the delay a heartbeat's answer may have before Redis is asked.
  touchTimer_.expires_after(std::chrono::milliseconds(std::max(1, std::min(100, options_.heartbeatExpiryMs / 20))));
  touchTimer_.async_wait([this, alive = std::weak_ptr<bool>(alive_)](const boost::system::error_code& ec) {
    if (ec || !alive.lock()) return;
    flushTouches();
  });
}

void RedisRooms::flushTouches() {
  constexpr std::size_t kBatch = 500;
  // Cleared first, so that signs arriving after this batch arm the timer again.
  touchArmed_ = false;
  // The first call of the batch answers the heartbeats that came before it.
  auto heartbeats = std::make_shared<std::vector<Respond>>(std::move(heartbeats_));
  heartbeats_.clear();
  // 1200 signs go out as calls of 500, 500 and 200. With heartbeats waiting but no signs, the loop
  // still runs once, because their answer needs the log's place from that call.
  for (std::size_t i = 0; i < pendingTouches_.size() || (i == 0 && !heartbeats->empty()); i += kBatch) {
    std::vector<std::string> args{newRun(random_)};
    for (std::size_t k = i; k < std::min(pendingTouches_.size(), i + kBatch); ++k) {
      args.push_back(pendingTouches_[k].first);
      args.push_back(pendingTouches_[k].second);
    }
    if (i > 0 || heartbeats->empty()) {
      call("rooms_touch", std::move(args), [](const RedisValue&) {});
      continue;
    }
    // The heartbeats of a batch share one answer. An error, or a reply without both run and place,
    // gives each of them 503.
    call("rooms_touch", std::move(args), [heartbeats](const RedisValue& v) {
      const bool ok = !v.failed() && v.items.size() == 2;
      Reply reply = ok ? Reply{{"status", 200},
                               {"info", "Sent"},
                               {"timetoken", RedisPubSub::tokenOf(v.items[0].text, v.items[1].text)}}
                       : errorReply(503, "server busy");
      for (auto& respond : *heartbeats) respond(reply);
    });
  }
  // Not kept for a retry if a call fails: a player who is still there is reported again after the
  // interval in touch().
  pendingTouches_.clear();
}

// Says whether a player may listen on a channel. A name that is not a private room's is answered
// at once without Redis; for the others the room's summary is read, and a missing room, an
// unreadable summary or a Redis error means no.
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
                   // A summary without the field is treated as private, the stricter reading.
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
    // Borrows the engine's rooms for the listing. No transaction can be using them at this point,
    // since each fills and reads them within one callback.
    engine_.rooms_.clear();
    // HGETALL answers with a flat list: name, summary, name, summary.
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
    // Emptied again, because these rooms are built from summaries alone, without boards, colours
    // or holds, and are not fit for other rules.
    engine_.rooms_.clear();
    done(std::move(rooms));
  });
}

void RedisRooms::autoJoin(std::int64_t uid, int size, std::function<void(std::optional<std::string>)> done) {
  // Picking the room and holding the seat are one step in Redis; a room it opens is as the
  // rules open one.
  const auto fresh = engine_.freshRoom("", size, false, uid);
  std::weak_ptr<bool> alive = alive_;
  call("rooms_hold",
       {std::to_string(uid), std::to_string(size), std::to_string(unixMsNow()), std::to_string(options_.maxPlayers),
        std::to_string(options_.seatHoldMs), engine_.publicRoomPrefix(size),
        stateText(fresh), summary(fresh)},
       [this, alive, done = std::move(done)](const RedisValue& v) {
         if (!alive.lock()) return;
         // The reply is the name of the room in which the seat is held. The player is not a member
         // yet; the hold runs out after seatHoldMs unless a join takes it up.
         if (v.kind != RedisValue::Kind::Text || v.text.empty()) {
           failures_.failed("no seat held: " + v.text);
           return done(std::nullopt);
         }
         done(v.text);
       });
}

// Loads no rooms: the rule makes one in an empty engine, and the commit expects version 0 for it.
// A name already used in Redis therefore shows as a conflict, and the rule runs again and
// overwrites *name.
void RedisRooms::makePrivateRoom(std::int64_t uid, int size, std::function<void(std::optional<std::string>)> done) {
  auto name = std::make_shared<std::string>();
  transact(
      "", {}, [uid, size, name](RoomService& engine) { *name = engine.makePrivateRoom(uid, size); },
      [name, done = std::move(done)](bool ok) {
        if (!ok) return done(std::nullopt);
        done(*name);
      });
}

// One round of cleaning: rooms_sweep lists silent players and vacant rooms, and each room
// concerned then gets a transaction of its own. A process without the lease gets two empty lists
// and is done at once. `done` is called when the last transaction ends, whether it worked or not;
// what failed is still in Redis's sets and comes up in a later round.
void RedisRooms::sweep(std::function<void()> done) {
  // Three rounds, but at least a second: 5000 gives 15000 and 200 gives 1000. The holder renews it
  // each round, so it may miss a round or two before another process takes over.
  const int leaseMs = std::max(3 * options_.sweepMs, 1000);
  std::weak_ptr<bool> alive = alive_;
  call("rooms_sweep",
       {me_, std::to_string(leaseMs), std::to_string(options_.heartbeatExpiryMs), std::to_string(kSweepBatch),
        std::to_string(unixMsNow()), std::to_string(options_.maxPlayers)},
       [this, alive, done = std::move(done)](const RedisValue& v) {
         if (!alive.lock()) return;
         if (v.failed() || v.items.size() != 2) {
           if (done) done();
           return;
         }
         std::map<std::string, std::vector<std::int64_t>> expired;
         for (const auto& e : v.items[0].items) {
           // The last bar is the divider, as in the Lua code: a room's name may contain one, a uid
           // does not.
           auto bar = e.text.rfind('|');
           if (bar == std::string::npos) continue;
           try {
             expired[e.text.substr(0, bar)].push_back(std::stoll(e.text.substr(bar + 1)));
           } catch (const std::exception&) {
           }
         }
         std::set<std::string> vacant;
         for (const auto& e : v.items[1].items) vacant.insert(e.text);
         // Counted before the transactions start, so that the first to end cannot bring it to zero
         // while others are still to come.
         auto left = std::make_shared<std::size_t>(expired.size() + vacant.size());
         auto finished = [left, done](bool) {
           if (--*left == 0 && done) done();
         };
         if (*left == 0 && done) done();
         for (auto& [name, uids] : expired) {
           // Passed on beside the rule, so the players' signs of life go even if they are no
           // longer in the room.
           std::vector<std::pair<std::string, std::int64_t>> forget;
           for (auto uid : uids) forget.emplace_back(name, uid);
           transact(
               "", {name},
               [name = name, uids = uids](RoomService& engine) { engine.removeMembers(name, uids); }, finished,
               std::move(forget));
         }
         for (const auto& name : vacant) {
           transact(
               "", {name},
               [this, name](RoomService& engine) {
                 // Looked at afresh: since the sweep listed the room, someone may have joined it
                 // or been given a seat. It is closed only without members and with all places
                 // free, and the commit refuses if a seat is taken after this load.
                 auto* room = engine.findRoom(name);
                 if (room && room->members.empty() && engine.freeSeats(*room, 0) == options_.maxPlayers)
                   engine.rooms_.erase(name);
               },
               finished);
         }
       });
}

// Sets the timer for one round, whose handler sets the next, until stopped_ is true.
void RedisRooms::scheduleSweep() {
  if (stopped_) return;
  sweepTimer_.expires_after(std::chrono::milliseconds(options_.sweepMs));
  sweepTimer_.async_wait([this](const boost::system::error_code& ec) {
    // `this` is safe: the timer is cancelled in shutdown() and the destructor.
    if (ec || stopped_) return;
    // Idle channels and old entries of touched_ belong to this process, so they are cleared each
    // round, whoever holds the lease and even while the last sweep is still running.
    pubsub_.collectIdleChannels();
    const auto now = std::chrono::steady_clock::now();
    // Keeps the map from growing with each player ever seen. Dropping an entry loses nothing: the
    // player's next sign is simply reported at once.
    for (auto it = touched_.begin(); it != touched_.end();) {
      if (now - it->second > std::chrono::milliseconds(options_.heartbeatExpiryMs))
        it = touched_.erase(it);
      else
        ++it;
    }
    // The last sweep still waits for Redis: this round is skipped, so that slow answers do not
    // pile up further sweeps.
    if (sweeping_) return scheduleSweep();
    sweeping_ = true;
    sweep([this, alive = std::weak_ptr<bool>(alive_)] {
      if (!alive.lock()) return;
      sweeping_ = false;
    });
    // Set without waiting for the sweep, so the rounds keep their pace.
    scheduleSweep();
  });
}

void RedisRooms::start() { scheduleSweep(); }

void RedisRooms::shutdown() {
  // The rooms go on in the other processes: nothing is announced.
  stopped_ = true;
  sweepTimer_.cancel();
  touchTimer_.cancel();
  // Sends what the cancelled timer would have sent: the last signs of life, and the call that
  // answers waiting heartbeats. It has to come before close(), after which redis_ takes no more
  // commands.
  flushTouches();
}

// Answers still due, such as those to the batch sent by shutdown(), are let through before the
// connection ends.
void RedisRooms::close() { redis_.close(); }

}  // namespace quarrimo::server
