#pragma once
// A parsed HTTP request as the route handlers see it, and the JSON reply they give. Handlers
// know no sockets: they answer through `Respond`, at once or later (a long poll).

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quarrimo::server {

struct Request {
    std::string method;                        // "GET", "POST", ...
    std::string path;                          // the raw path, without the query
    std::vector<std::string> segments;         // percent-decoded path segments
    std::map<std::string, std::string> query;  // percent-decoded query entries
    std::map<std::string, std::string> params; // the segments the route's ":name" parts matched
    std::string body;
    std::string contentType;
    std::string remote;                        // peer address, for the log
    std::string caller;                        // whom limits count it against: the address (IPv6: its /64)

    std::optional<std::string> queryValue(const std::string& key) const {
        auto it = query.find(key);
        if (it == query.end()) return std::nullopt;
        return it->second;
    }
    const std::string& param(const std::string& name) const {
        static const std::string none;
        auto it = params.find(name);
        return it == params.end() ? none : it->second;
    }
};

// Every reply is a JSON record with a numeric "status".
using Reply = nlohmann::json;
// Must be called exactly once per request.
using Respond = std::function<void(Reply)>;

// A reply whose body is already JSON text (built once, sent to many): {"status", kRawBody}.
inline constexpr const char* kRawBody = "\u0001raw";
inline Reply rawReply(int status, std::string text) {
    return Reply{{"status", status}, {kRawBody, std::move(text)}};
}

inline Reply errorReply(int status, std::string_view err) {
    return Reply{{"status", status}, {"err", std::string(err)}};
}
inline Reply okReply() { return Reply{{"status", 200}}; }
// A 429: the reply carries "retry_after" (seconds), and the HTTP layer sends it as Retry-After.
inline Reply slowDownReply(std::int64_t retryAfterSeconds, std::string_view err = "Too many requests, try again later") {
    return Reply{{"status", 429}, {"err", std::string(err)}, {"retry_after", retryAfterSeconds}};
}

// Percent-decoding; nothing when an escape is malformed. '+' stays '+': our clients write a
// blank as %20.
std::optional<std::string> percentDecode(std::string_view text);
// Every byte that is not an ASCII letter or digit becomes %XX (upper-case hex).
std::string percentEncode(std::string_view text);

// The path as the log may show it: cut short, and without a device id (a guest's password).
std::string loggablePath(const std::string& path);

// Splits a request target into path, segments and query; nothing when it is malformed.
bool parseTarget(std::string_view target, Request& request);

}  // namespace quarrimo::server
