#pragma once
// A whole App on the scene-test harness with a fake room service behind its FakeHttp: room
// requests are answered by the test, publishes are accepted, and room messages are delivered
// to the pending long poll as the server would send them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/display/find.hpp"
#include "src/multi/multiRoom.hpp"
#include "tests/app/appRig.hpp"

namespace quarrimo::testing {

using engine::Json;

inline constexpr int64_t kMe = 7;
inline constexpr int64_t kOther = 8;
inline constexpr int64_t kThird = 9;

inline std::string percentDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

inline Json player(int64_t id, int color, bool inactive = false) {
  return {{"user",
           {{"user_id", id}, {"avatar_name", "Player" + std::to_string(id)}, {"avatar_id", 2}, {"background_id", 3}}},
          {"color", color},
          {"isInactive", inactive}};
}

// A 4 x 4 board whose pairs sit side by side in each row:
//   Ruby Ruby Sapphire Sapphire / speed_up speed_up slow_down slow_down /
//   dynamite dynamite light light / dirt dirt Diamond Diamond
inline Json testGrid() {
  const auto gem = [](const char* k) { return Json{{"matched", false}, {"obj", {{"type", "gem"}, {"kind", k}}}}; };
  const auto pw = [](const char* k) { return Json{{"matched", false}, {"obj", {{"type", "pwrup"}, {"kind", k}}}}; };
  const Json dirt = {{"matched", false}, {"obj", {{"type", "dirt"}}}};
  return Json::array({Json::array({gem("Ruby"), gem("Ruby"), gem("Sapphire"), gem("Sapphire")}),
                      Json::array({pw("speed_up"), pw("speed_up"), pw("slow_down"), pw("slow_down")}),
                      Json::array({pw("dynamite"), pw("dynamite"), pw("light"), pw("light")}),
                      Json::array({dirt, dirt, gem("Diamond"), gem("Diamond")})});
}

inline Json update(int64_t user, int r1, int c1, int r2, int c2, Json id = 1, int numTiles = 2) {
  return {{"user", user},
          {"tiles", {{"t1", {{"row", r1}, {"col", c1}}}, {"t2", {{"row", r2}, {"col", c2}}}}},
          {"id", id},
          {"numTiles", numTiles}};
}

struct RoomRig {
  RoomRig() {
    rig.app->session().set(kMe, std::string("sid-7"));
    http().setResponder(acceptPublishes);
  }
  // Publishes are accepted, as the server does.
  static std::optional<engine::testing::FakeHttp::Answer> acceptPublishes(const engine::HttpRequest& req) {
    // The join's reply says whether the room took the player: the test gives it.
    if (req.url.find("/pubsub/publish/") == std::string::npos || req.url.find("%22%5Fjoin%22") != std::string::npos)
      return std::nullopt;
    return engine::testing::FakeHttp::Answer{engine::testing::FakeHttp::ok(R"({"status":200,"info":"Sent"})"), 0};
  }

  engine::testing::SceneHarness& h() { return rig.harness; }
  engine::testing::FakeHttp& http() { return *rig.fakes().http; }
  App& app() { return *rig.app; }
  Communications& comm() { return rig.app->communications(); }
  std::string scene() { return rig.scenes().currentScene(); }
  void advance(int64_t ms) { h().advance(ms); }

  multi::MultiRoom& room() {
    auto view = std::dynamic_pointer_cast<multi::MultiRoom>(rig.scenes().currentView());
    if (!view) throw std::runtime_error("the current scene is " + scene() + ", not multiRoom");
    return *view;
  }

  // Listens on the room and confirms it with the server's echo, as the lobby leaves it.
  void enterRoom(const std::string& name = "moxel-4-1") {
    comm().listen(name, [] {});
    advance(150);
    deliver({message("moxel_test", kMe)});
    ASSERT_EQ(comm().room(), std::optional<std::string>(name));
  }
  // Opens the game with this hand-over record, in the room.
  void open(Json params) {
    if (!comm().room()) enterRoom();
    ASSERT_TRUE(rig.app->openScene("multiRoom", params));
    advance(100);
    ASSERT_EQ(scene(), "multiRoom");
  }
  // Two players in the room and the game running on testGrid() (id 1).
  void openRunningGame(Json players = Json::array({player(kMe, 1), player(kOther, 2)})) {
    open({{"size", 4}, {"players", players}, {"start", true}, {"grid", testGrid()}, {"id", 1}});
    // "STARTING!" 750 ms, the preview's 4000 ms, the count-in's 4000 ms.
    advance(750 + 4000 + 4000 + 100);
    ASSERT_TRUE(room().running());
  }

  // Room messages, as the server publishes them on the room channel.
  void deliver(Json messages) {
    // A braced single message arrives here as the message itself.
    if (messages.is_object()) messages = Json::array({messages});
    // The client polls again a moment after each reply.
    h().advanceUntil([this] { return !pendingWith("/pubsub/subscribe/").empty(); }, 500);
    auto polls = pendingWith("/pubsub/subscribe/");
    ASSERT_FALSE(polls.empty()) << "no poll is waiting";
    http().reply(polls.back()->id,
                 Json{{"status", 200}, {"mesg", messages}, {"timetoken", "1-" + std::to_string(++token)}}.dump());
    advance(40);  // at least one frame
  }
  static Json message(const std::string& cmd, Json dest, Json data = nullptr) {
    Json m = {{"origin", "admin"}, {"dest", std::move(dest)}, {"cmd", cmd}};
    if (!data.is_null()) m["data"] = std::move(data);
    return m;
  }

  std::vector<const engine::testing::FakeHttp::Call*> pendingWith(const std::string& text) {
    std::vector<const engine::testing::FakeHttp::Call*> out;
    for (auto* c : http().pending())
      if (c->request.url.find(text) != std::string::npos) out.push_back(c);
    return out;
  }
  // Every message published with this command, decoded.
  std::vector<Json> published(const std::string& cmd) {
    std::vector<Json> out;
    for (const auto& c : http().calls()) {
      const std::string marker = "/pubsub/publish/moxel/";
      const auto at = c.request.url.find(marker);
      if (at == std::string::npos) continue;
      std::string rest = c.request.url.substr(at + marker.size());
      rest = rest.substr(rest.find('/') + 1);
      rest = rest.substr(0, rest.find('/'));
      Json m = Json::parse(percentDecode(rest), nullptr, false);
      if (m.is_object() && m.value("cmd", "") == cmd) out.push_back(m);
    }
    return out;
  }
  // Answers the oldest pending request whose URL holds the text.
  void answer(const std::string& urlPart, const Json& body) {
    ASSERT_NE(http().replyTo(urlPart, body.dump()), 0u) << "no request for " << urlPart;
    advance(40);  // at least one frame
  }

  AppRig rig;
  int token = 0;
};

}  // namespace quarrimo::testing
