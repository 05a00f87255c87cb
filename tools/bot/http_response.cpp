#include "tools/bot/http_response.hpp"

#include <cctype>

namespace quarrimo::bot {

namespace {

// No reply of a game server has a head anywhere near this.
constexpr std::size_t kMaxHead = 64 * 1024;

bool sameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool containsLetters(std::string_view text, std::string_view word) {
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i)
    if (sameLetters(text.substr(i, word.size()), word)) return true;
  return false;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<std::size_t> decimal(std::string_view s) {
  if (s.empty() || s.size() > 15) return std::nullopt;
  std::size_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return n;
}

std::optional<std::size_t> hex(std::string_view s) {
  if (s.empty() || s.size() > 15) return std::nullopt;
  std::size_t n = 0;
  for (char c : s) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return std::nullopt;
    n = n * 16 + static_cast<std::size_t>(d);
  }
  return n;
}

}  // namespace

void ResponseReader::reset() {
  headDone_ = false;
  bodyStart_ = 0;
  status_ = 0;
  keepAlive_ = true;
  chunked_ = false;
  length_.reset();
  body_.clear();
  used_ = 0;
}

ResponseReader::State ResponseReader::readHead(std::string_view bytes) {
  const auto end = bytes.find("\r\n\r\n");
  if (end == std::string_view::npos) return bytes.size() > kMaxHead ? State::Bad : State::NeedMore;
  std::string_view head = bytes.substr(0, end + 2);
  auto lineEnd = head.find("\r\n");
  std::string_view statusLine = head.substr(0, lineEnd);
  // "HTTP/1.1 200 OK"
  if (statusLine.size() < 12 || statusLine.substr(0, 7) != "HTTP/1." || statusLine[8] != ' ') return State::Bad;
  auto code = decimal(statusLine.substr(9, 3));
  if (!code || *code < 100 || *code > 999 || (statusLine.size() > 12 && statusLine[12] != ' ')) return State::Bad;
  status_ = static_cast<int>(*code);
  keepAlive_ = statusLine[7] == '1';
  for (auto at = lineEnd + 2; at < head.size();) {
    auto next = head.find("\r\n", at);
    std::string_view line = head.substr(at, next - at);
    at = next + 2;
    auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return State::Bad;
    std::string_view name = line.substr(0, colon), value = trimmed(line.substr(colon + 1));
    if (sameLetters(name, "content-length")) {
      auto n = decimal(value);
      if (!n || (length_ && *length_ != *n)) return State::Bad;
      length_ = n;
    } else if (sameLetters(name, "transfer-encoding")) {
      chunked_ = containsLetters(value, "chunked");
    } else if (sameLetters(name, "connection")) {
      if (containsLetters(value, "close")) keepAlive_ = false;
      else if (containsLetters(value, "keep-alive")) keepAlive_ = true;
    }
  }
  // These never have a body, whatever the head says.
  if (status_ < 200 || status_ == 204 || status_ == 304) {
    chunked_ = false;
    length_ = 0;
  }
  headDone_ = true;
  bodyStart_ = end + 4;
  return State::NeedMore;
}

ResponseReader::State ResponseReader::readChunks(std::string_view bytes) {
  body_.clear();
  for (std::size_t at = bodyStart_;;) {
    auto lineEnd = bytes.find("\r\n", at);
    if (lineEnd == std::string_view::npos) return State::NeedMore;
    std::string_view sizeText = bytes.substr(at, lineEnd - at);
    sizeText = trimmed(sizeText.substr(0, sizeText.find(';')));  // chunk extensions mean nothing here
    auto size = hex(sizeText);
    if (!size) return State::Bad;
    at = lineEnd + 2;
    if (*size == 0) {
      // Trailers, if any, up to an empty line.
      for (;;) {
        auto trailerEnd = bytes.find("\r\n", at);
        if (trailerEnd == std::string_view::npos) return State::NeedMore;
        bool empty = trailerEnd == at;
        at = trailerEnd + 2;
        if (empty) {
          used_ = at;
          return State::Done;
        }
      }
    }
    if (bytes.size() < at + *size + 2) return State::NeedMore;
    if (bytes.substr(at + *size, 2) != "\r\n") return State::Bad;
    body_.append(bytes.substr(at, *size));
    at += *size + 2;
  }
}

ResponseReader::State ResponseReader::read(std::string_view bytes, bool ended) {
  if (!headDone_) {
    if (auto s = readHead(bytes); s == State::Bad || !headDone_) return s == State::NeedMore && ended ? State::Bad : s;
  }
  if (chunked_) {
    auto s = readChunks(bytes);
    return s == State::NeedMore && ended ? State::Bad : s;
  }
  if (length_) {
    if (bytes.size() < bodyStart_ + *length_) return ended ? State::Bad : State::NeedMore;
    body_.assign(bytes.substr(bodyStart_, *length_));
    used_ = bodyStart_ + *length_;
    return State::Done;
  }
  // Neither a length nor chunks: the body runs to the end of the connection.
  if (!ended) return State::NeedMore;
  body_.assign(bytes.substr(bodyStart_));
  used_ = bytes.size();
  keepAlive_ = false;
  return State::Done;
}

}  // namespace quarrimo::bot
