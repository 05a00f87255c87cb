/*
 * Keeps listeners in one list, in the order they were added, and calls those registered under the
 * dispatched name before dispatch() returns.
 */
#include "engine/platform/notification_bus.hpp"

#include <algorithm>

namespace engine {

ListenerId NotificationBus::add(const std::string& name, Listener fn) {
  // Ids count up, so one left over from a removed listener does not match a later one.
  ListenerId id = next_++;
  entries_.push_back({id, name, std::move(fn)});
  return id;
}

bool NotificationBus::remove(ListenerId id) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; });
  if (it == entries_.end()) return false;
  entries_.erase(it);
  return true;
}

void NotificationBus::dispatch(const std::string& name, const Json& event) {
  // Snapshot the ids, never the vector: listeners may add or remove listeners.
  std::vector<ListenerId> ids;
  for (const Entry& e : entries_)
    if (e.name == name) ids.push_back(e.id);
  for (ListenerId id : ids) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; });
    // Removed by an earlier listener in this same round. One added during the round is not in ids
    // and waits for the next dispatch.
    if (it == entries_.end()) continue;
    Listener fn = it->fn;  // copy: the listener may remove itself
    fn(event);
  }
}

size_t NotificationBus::count(const std::string& name) const {
  return std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.name == name; });
}

}  // namespace engine
