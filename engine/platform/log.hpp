#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace engine {

// The debug log. Modules decide whether to write (their debug switches); the log only
// decides where lines go. Never hand it a password, session id or signing secret.
class Log {
 public:
  using Sink = std::function<void(std::string_view line)>;
  Log();  // writes to standard error
  explicit Log(Sink sink) : sink_(std::move(sink)) {}
  void write(std::string_view line) const {
    if (sink_) sink_(line);
  }
  void setSink(Sink sink) { sink_ = std::move(sink); }

 private:
  Sink sink_;
};

}  // namespace engine
