#pragma once
// A parsed HTTP request as the route handlers see it, and the JSON reply they give. Handlers
// know no sockets: they answer through `Respond`, at once or later (a long poll).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/http/respond.hpp"

namespace quarrimo::server {

// A connection keeps one Request and parses every request into it, so that its texts keep
// their room from one request to the next: small flat lists rather than maps, for the same
// reason (a request has a handful of entries).
struct Request {
  std::string method;                 // "GET", "POST", ...
  std::string path;                   // the raw path, without the query
  std::vector<std::string> segments;  // percent-decoded path segments
  // Percent-decoded query entries; a key given twice keeps its last value.
  std::vector<std::pair<std::string, std::string>> query;
  // The route's ":name" parts (the names live in the route table) and the segments they matched.
  std::vector<std::pair<std::string_view, std::size_t>> params;
  std::string body;
  std::string contentType;
  std::string remote;  // peer address, for the log
  std::string caller;  // whom limits count it against: the address (IPv6: its /64)

  const std::string* queryText(std::string_view key) const {
    for (const auto& [k, v] : query)
      if (k == key) return &v;
    return nullptr;
  }
  std::optional<std::string> queryValue(std::string_view key) const {
    if (const auto* v = queryText(key)) return *v;
    return std::nullopt;
  }
  const std::string& param(std::string_view name) const {
    static const std::string none;
    for (const auto& [n, i] : params)
      if (n == name) return segments[i];
    return none;
  }
};

// Every reply is a JSON record with a numeric "status".
using Reply = nlohmann::json;
// Must be called exactly once per request.
using Respond = InlineCallback<Reply>;

// A reply whose body is already JSON text (built once, sent to many; it holds its "status"):
// a JSON string marked by a first byte no JSON text starts with, so that a copy for each
// connection is one block and the HTTP layer sends the text as it is.
inline constexpr char kRawMark = '\x01';
// (A text built with one byte to spare takes its mark without moving to a new block.)
inline Reply rawReply(std::string text) {
  text.insert(text.begin(), kRawMark);
  return Reply(std::move(text));
}
// The JSON text of a raw reply; nothing for any other reply.
inline const std::string* rawText(const Reply& reply) {
  const auto* s = reply.get_ptr<const std::string*>();
  return s && !s->empty() && s->front() == kRawMark ? s : nullptr;
}

inline Reply errorReply(int status, std::string_view err) {
  return Reply{{"status", status}, {"err", std::string(err)}};
}
inline Reply okReply() { return Reply{{"status", 200}}; }
// A 429: the reply carries "retry_after" (seconds), and the HTTP layer sends it as Retry-After.
inline Reply slowDownReply(std::int64_t retryAfterSeconds,
                           std::string_view err = "Too many requests, try again later") {
  return Reply{{"status", 429}, {"err", std::string(err)}, {"retry_after", retryAfterSeconds}};
}

// Percent-decoding; nothing when an escape is malformed. '+' stays '+': our clients write a
// blank as %20.
std::optional<std::string> percentDecode(std::string_view text);
// Every byte that is not an ASCII letter or digit becomes %XX (upper-case hex).
std::string percentEncode(std::string_view text);

// The path as the log may show it: cut short, and without a device id (a guest's password).
std::string loggablePath(const std::string& path);

// Percent-decodes `text` into `out` (replacing what it held); false when an escape is malformed.
bool percentDecodeInto(std::string_view text, std::string& out);

// Splits a request target into path, segments and query; false when it is malformed. The
// request's lists are refilled in place.
bool parseTarget(std::string_view target, Request& request);

}  // namespace quarrimo::server
