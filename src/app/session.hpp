#pragma once
// The signed-in session, owned by the App: the social client writes it when a login succeeds,
// the room layer reads it for every request it signs. Nobody hands it across by hand.
#include <cstdint>
#include <optional>
#include <string>

#include "engine/core/ref.hpp"

namespace quarrimo {

// A user id of the social service (a number, or its decimal text) as a number, if it is one.
std::optional<int64_t> userIdOf(const engine::Json& id);

class Session {
 public:
  // The social service's user id as it came (a number, or its decimal text); null until a
  // login succeeds.
  const engine::Json& mid() const { return mid_; }
  const std::optional<std::string>& sid() const { return sid_; }
  // mid as a number, when it is one.
  std::optional<int64_t> userId() const;

  void set(engine::Json mid, std::optional<std::string> sid) {
    mid_ = std::move(mid);
    sid_ = std::move(sid);
  }
  void clear() { set(nullptr, std::nullopt); }

 private:
  engine::Json mid_;
  std::optional<std::string> sid_;
};

}  // namespace quarrimo
