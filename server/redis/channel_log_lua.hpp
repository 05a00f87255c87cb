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
  local id = redis.call('XADD', log, '*', 'm', text, 'd', dest)
  local len = redis.call('XLEN', log)
  local remove = len - tonumber(maxLen)
  if remove < 0 then remove = 0 end
  local t = redis.call('TIME')
  local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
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
