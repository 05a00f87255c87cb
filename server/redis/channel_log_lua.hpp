#pragma once
// The Lua that appends a message to a channel's log in Redis, shared by the publish script and
// the rooms' commit, so that a room's messages go into the log in the same step as its change.

namespace quarrimo::server {

// Defines append_to_log(log, floor, run, text, dest, max length, max age ms, ttl ms, wake
// channel, new run): appends one message and trims the log to its length and age (keeping the
// newest), noting the last entry trimmed off as the log's floor; then wakes the processes that
// hold polls on the channel, the wake-up carrying "<run> <entry id>\n<text>" so that they need
// not read the log. Returns {run, entry id}.
inline constexpr const char* kAppendToLogLua = R"lua(
local function append_to_log(log, floor, runKey, text, dest, maxLen, maxAge, ttlMs, wake, newRun)
  local run = redis.call('GET', runKey)
  if not run then run = newRun; redis.call('SET', runKey, run) end
  local t = redis.call('TIME')
  local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
  -- Entry ids follow one another over all channels, not only within one log, so that a token
  -- taken from any channel is a place in every channel (XADD's own ids tie within a millisecond).
  local lastKey = runKey .. ':last'
  local ms, seq = now, 0
  local last = redis.call('GET', lastKey)
  if last then
    local lm, ls = string.match(last, '^(%d+)-(%d+)$')
    lm, ls = tonumber(lm), tonumber(ls)
    if lm and lm >= ms then ms, seq = lm, ls + 1 end
  end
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
