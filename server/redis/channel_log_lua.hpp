#pragma once
// The Lua of the channel logs in Redis, shared by the channels' scripts and the rooms' commit,
// so that a room's messages go into the log in the same step as its change.

namespace quarrimo::server {

// Defines:
// - log_run(run key, new run): the run of this Redis's logs, set to `new run` when there is none.
// - log_place(run key, new run): {run, the id of the newest entry of all logs ('0-0' before
//   the first)}. Entry ids follow one another over all channels, so this is a place in every
//   log: every entry after it, on any channel, is added later.
// - append_to_log(log, floor, run key, text, dest, max length, max age ms, ttl ms, wake
//   channel, new run): appends one message and trims the log to its length and age (keeping
//   the newest), noting the last entry trimmed off as the log's floor; then wakes the
//   processes that hold polls on the channel, the wake-up carrying "<run> <entry id>\n<text>"
//   so that they need not read the log. Returns {run, entry id}.
inline constexpr const char* kChannelLogLua = R"lua(
local function log_run(runKey, newRun)
  local run = redis.call('GET', runKey)
  if not run then run = newRun; redis.call('SET', runKey, run) end
  return run
end

local function log_place(runKey, newRun)
  local run = log_run(runKey, newRun)
  return {run, redis.call('GET', runKey .. ':last') or '0-0'}
end

local function append_to_log(log, floor, runKey, text, dest, maxLen, maxAge, ttlMs, wake, newRun)
  local run = log_run(runKey, newRun)
  local t = redis.call('TIME')
  local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
  -- The id follows the newest of all logs, not only of this one (XADD's own ids tie between
  -- logs within a millisecond), so that a place taken from any channel is one in every channel.
  local lastKey = runKey .. ':last'
  local ms, seq = now, 0
  local last = redis.call('GET', lastKey)
  if last then
    local lm, ls = string.match(last, '^(%d+)-(%d+)$')
    lm, ls = tonumber(lm), tonumber(ls)
    if lm and lm >= ms then ms, seq = lm, ls + 1 end
  end
  -- A log ahead of the newest noted (written before the note was kept) takes its own next id.
  local id = redis.pcall('XADD', log, string.format('%d-%d', ms, seq), 'm', text, 'd', dest)
  if type(id) ~= 'string' then id = redis.call('XADD', log, '*', 'm', text, 'd', dest) end
  redis.call('SET', lastKey, id)
  local len = redis.call('XLEN', log)
  local remove = len - tonumber(maxLen)
  if remove < 0 then remove = 0 end
  local aged = #redis.call('XRANGE', log, '-', '(' .. (now - tonumber(maxAge)) .. '-0')
  if aged > len - 1 then aged = len - 1 end
  if aged > remove then remove = aged end
  local ttl = tonumber(ttlMs)
  if remove > 0 then
    local old = redis.call('XRANGE', log, '-', '+', 'COUNT', remove)
    redis.call('SET', floor, old[#old][1], 'PX', ttl)
    redis.call('XTRIM', log, 'MAXLEN', len - remove)
  end
  redis.call('PEXPIRE', log, ttl)
  redis.call('PEXPIRE', floor, ttl)
  redis.call('PUBLISH', wake, run .. ' ' .. id .. '\n' .. text)
  return {run, id}
end
)lua";

}  // namespace quarrimo::server
