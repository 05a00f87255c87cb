// The room messages: lines of "<sender><JSON message>", each signed and published through the
// publish route as the game does, into a public room both players are in or a private room one
// of them made. The sender is a digit: 0, 1 the two players, 2 a stranger; 3, 4, 5 the same on
// the private room's channel. "$ME" in a message becomes the sender's user id.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "server/crypto/digest.hpp"
#include "server/fuzz/app_harness.hpp"

using namespace quarrimo::fuzz;
namespace server = quarrimo::server;

namespace {

struct World {
  App app;
  Account players[3];
  std::string publicRoom, privateRoom;

  World() {
    for (auto& p : players) p = app.signUp();
    publicRoom = app.call("GET", "/moxel/auto_join/4?" + players[0].query()).value("room", "");
    privateRoom = app.call("GET", "/moxel/make_private_room/6?" + players[1].query()).value("room", "");
    if (publicRoom.empty() || privateRoom.empty()) fault("no rooms");
  }

  server::Reply publish(const Account& from, const std::string& channel, const std::string& text) {
    std::string signature = server::md5Hex(std::string(kSecret) + "/" + channel + "/" + text);
    return app.call("GET", "/pubsub/publish/moxel/" + server::percentEncode(channel) + "/" +
                               server::percentEncode(text) + "/" + signature + "?" + from.query());
  }

  // Both players back in the public room, whatever the last input did.
  void seat() {
    json rooms = app.call("GET", "/moxel/list_rms?" + players[0].query()).value("rooms", json::object());
    json seated = rooms.contains(publicRoom) ? rooms[publicRoom]["user_ids"] : json::array();
    for (int i = 0; i < 2; ++i)
      if (std::find(seated.begin(), seated.end(), json(players[i].uid)) == seated.end())
        publish(players[i], publicRoom, json{{"origin", players[i].uid}, {"dest", "admin"}, {"cmd", "_join"}}.dump());
  }
};

World& world() {
  static World* w = new World();
  return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  World& w = world();
  w.seat();
  std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t at = 0;
  while (at < input.size()) {
    auto end = input.find('\n', at);
    std::string line = input.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? input.size() : end + 1;
    if (line.empty() || line[0] < '0' || line[0] > '5') continue;
    int who = (line[0] - '0') % 3;
    const std::string& channel = line[0] >= '3' ? w.privateRoom : w.publicRoom;
    std::string text = replaceAll(line.substr(1), "$ME", std::to_string(w.players[who].uid));
    auto reply = w.publish(w.players[who], channel, text);
    int status = reply.value("status", 0);
    if (status != 200 && status != 400 && status != 403 && status != 413 && status != 429)
      fault("unexpected status " + std::to_string(status) + " for " + text);
  }
  return 0;
}
