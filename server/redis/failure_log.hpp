#pragma once
// A failure of Redis said once, not once a request: while Redis is down (or gone first at
// shutdown) every request fails alike, and thousands of equal lines hide the one that matters.
// The next success says how many more there were.

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

namespace quarrimo::server {

class FailureLog {
 public:
  // `who` starts every line ("redis rooms").
  explicit FailureLog(std::string who) : who_(std::move(who)) {}
  ~FailureLog() { flushRepeats(); }
  FailureLog(const FailureLog&) = delete;
  FailureLog& operator=(const FailureLog&) = delete;

  // Says `what` unless it was the last thing said and nothing has succeeded since.
  void failed(std::string_view what) {
    if (said_ && what == last_) {
      ++repeats_;
      return;
    }
    flushRepeats();
    last_.assign(what.data(), what.size());
    said_ = true;
    std::fprintf(stderr, "%s: %.*s\n", who_.c_str(), static_cast<int>(what.size()), what.data());
  }
  void succeeded() {
    if (!said_) return;
    flushRepeats();
    said_ = false;
    last_.clear();
  }
  std::size_t repeats() const { return repeats_; }

 private:
  void flushRepeats() {
    if (repeats_ == 0) return;
    std::fprintf(stderr, "%s: %zu more like it\n", who_.c_str(), repeats_);
    repeats_ = 0;
  }

  std::string who_;
  std::string last_;
  bool said_ = false;
  std::size_t repeats_ = 0;
};

}  // namespace quarrimo::server
