/*
 * Registers the GET routes for listing rooms, auto joining and making private rooms. Each one
 * authenticates first, then checks the size where the path has one, and hands over to the virtual
 * method that does the work. The answer comes through a callback, so an implementation may reply
 * at once or later.
 */
#include "server/rooms/rooms.hpp"

namespace quarrimo::server {

void Rooms::addRoutes(Router& router, const std::string& gameName, Authenticate authenticate) {
  const std::string base = gameName + "/";
  // Compares the text itself, so "04" or "4.0" is refused along with other sizes.
  auto sizeOf = [](const Request& r) -> std::optional<int> {
    const auto& s = r.param("size");
    if (s == "4") return 4;
    if (s == "6") return 6;
    return std::nullopt;
  };
  // Wraps respond for both routes that yield a room name; no name becomes a 503. The routes
  // capture these helpers by value because they run after addRoutes has returned.
  auto roomReply = [](Respond respond) {
    return [respond = std::move(respond)](std::optional<std::string> room) {
      if (!room) return respond(errorReply(503, "server busy"));
      respond(Reply{{"status", 200}, {"room", *room}});
    };
  };
  // `this` is safe in the routes: the rooms outlive the listener.
  router.add("GET", base + "list_rms", [this, authenticate](Request& r, Respond respond) {
    auto uid = authenticate(r);
    if (!uid) return respond(errorReply(404, "Unauthorized access"));
    listRooms(*uid, [respond = std::move(respond)](std::optional<nlohmann::json> rooms) {
      if (!rooms) return respond(errorReply(503, "server busy"));
      respond(Reply{{"status", 200}, {"rooms", std::move(*rooms)}});
    });
  });
  router.add("GET", base + "auto_join/:size", [this, authenticate, sizeOf, roomReply](Request& r, Respond respond) {
    auto uid = authenticate(r);
    if (!uid) return respond(errorReply(404, "Unauthorized access"));
    auto size = sizeOf(r);
    if (!size) return respond(errorReply(400, "size must be 4 or 6"));
    autoJoin(*uid, *size, roomReply(std::move(respond)));
  });
  router.add("GET", base + "make_private_room/:size",
             [this, authenticate, sizeOf, roomReply](Request& r, Respond respond) {
               auto uid = authenticate(r);
               if (!uid) return respond(errorReply(404, "Unauthorized access"));
               auto size = sizeOf(r);
               if (!size) return respond(errorReply(400, "size must be 4 or 6"));
               makePrivateRoom(*uid, *size, roomReply(std::move(respond)));
             });
}

}  // namespace quarrimo::server
