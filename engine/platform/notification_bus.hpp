#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/ref.hpp"

namespace engine {

using ListenerId = uint64_t;

// Application-wide named events, dispatched synchronously to every listener at once.
// Listeners added during a dispatch get the next one; listeners removed during a dispatch
// are not called again.
class NotificationBus {
 public:
  using Listener = std::function<void(const Json& event)>;
  ListenerId add(const std::string& name, Listener fn);
  bool remove(ListenerId id);
  void dispatch(const std::string& name, const Json& event = Json::object());
  size_t count(const std::string& name) const;

 private:
  struct Entry {
    ListenerId id;
    std::string name;
    Listener fn;
  };
  std::vector<Entry> entries_;
  ListenerId next_ = 1;
};

}  // namespace engine
