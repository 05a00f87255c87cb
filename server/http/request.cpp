#include "server/http/request.hpp"

#include <cstring>

namespace quarrimo::server {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool percentDecodeInto(std::string_view text, std::string& out) {
  // Runs without an escape go as one copy (most of a path, a session id); the escapes are
  // written through a pointer into room made first: a signed message is mostly escapes, and
  // an append per escape cost more than the rest of its parsing.
  out.resize(text.size());
  char* to = out.data();
  const char* from = text.data();
  const char* end = from + text.size();
  while (from != end) {
    const auto* escape = static_cast<const char*>(std::memchr(from, '%', static_cast<std::size_t>(end - from)));
    const char* runEnd = escape ? escape : end;
    std::memcpy(to, from, static_cast<std::size_t>(runEnd - from));
    to += runEnd - from;
    from = runEnd;
    if (!escape) break;
    ++from;
    if (end - from < 2) return false;
    int hi = hexValue(from[0]);
    int lo = hexValue(from[1]);
    if (hi < 0 || lo < 0) return false;
    *to++ = static_cast<char>(hi * 16 + lo);
    from += 2;
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
  return true;
}

std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  if (!percentDecodeInto(text, out)) return std::nullopt;
  return out;
}

std::string percentEncode(std::string_view text) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  // Unsigned, so that a byte from 0x80 up shifts to an index of 8 to 15 and not to a negative one.
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    }
  }
  return out;
}

std::string loggablePath(const std::string& raw) {
  std::string path = raw;
  // The text searched for is 13 characters long, so the cut keeps it and drops what follows.
  if (auto at = path.find("/user/device/"); at != std::string::npos) path = path.substr(0, at + 13) + "...";
  if (path.size() > 160) path = path.substr(0, 160) + "...";
  return path;
}

bool parseTarget(std::string_view target, Request& request) {
  if (target.empty() || target.front() != '/') return false;
  auto q = target.find('?');
  std::string_view path = target.substr(0, q);
  request.path.assign(path);
  request.params.clear();
  auto& segments = request.segments;
  std::size_t count = 0;
  // Fills the next entry of a list, reusing the texts an earlier request left there.
  auto next = [](auto& list, std::size_t& n) -> auto& {
    if (n == list.size()) list.emplace_back();
    return list[n++];
  };

  // Segments split before decoding, so an encoded "/" stays inside its segment.
  std::string_view rest = path.substr(1);
  bool ok = true;
  while (ok) {
    auto slash = rest.find('/');
    ok = percentDecodeInto(rest.substr(0, slash), next(segments, count));
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
  }
  // A trailing slash adds no segment: "/a/b/" is "/a/b".
  if (count > 0 && segments[count - 1].empty()) --count;
  // The target "/" gives one empty segment, dropped above, and ends with none; "/a//b" keeps its
  // empty middle segment.
  segments.resize(count);
  if (!ok) return false;

  auto& query = request.query;
  std::size_t entries = 0;
  if (q != std::string_view::npos) {
    std::string_view text = target.substr(q + 1);
    std::string key;
    while (!text.empty()) {
      auto amp = text.find('&');
      std::string_view entry = text.substr(0, amp);
      if (!entry.empty()) {
        auto eq = entry.find('=');
        // An entry without '=' is a key with an empty value: "a=1&b&a=2" ends as a = "2" and b =
        // "".
        std::string_view value = eq == std::string_view::npos ? std::string_view{} : entry.substr(eq + 1);
        if (!percentDecodeInto(entry.substr(0, eq), key)) ok = false;
        std::size_t at = 0;
        while (at < entries && query[at].first != key) ++at;
        auto& slot = at < entries ? query[at] : next(query, entries);
        if (ok && !percentDecodeInto(value, slot.second)) ok = false;
        if (!ok) break;
        // In a new slot the swap hands the buffer of the slot's former text to `key` for the next
        // round; for a repeated key both texts are equal.
        slot.first.swap(key);
      }
      if (amp == std::string_view::npos) break;
      text = text.substr(amp + 1);
    }
  }
  query.resize(entries);
  return ok;
}

}  // namespace quarrimo::server
