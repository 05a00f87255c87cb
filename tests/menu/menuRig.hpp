#pragma once
// A whole App on the harness with a small fake of the game server behind FakeHttp: the social
// requests of the start-up flow and the room service's time request, each answerable with a
// chosen reply and delay. A "probe" scene records what the start-up flow hands on.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/testing/harness.hpp"
#include "src/app/app.hpp"
#include "src/app/config.hpp"
#include "src/app/splashScene.hpp"
#include "src/ui/menuScene.hpp"
#include "tests/app/appRig.hpp"

namespace quarrimo::testing {

using engine::testing::FakeHttp;

// What the fake server answers; a path's reply may be replaced or delayed, or left unanswered.
struct FakeServer {
  std::string version = "1.00";
  std::string upgradeUrl = "https://store.example.org/quarrimo";
  Json deviceUsers = Json::array();
  std::string guestName = "happy fox";
  int newUserId = 17;
  Json loginReply;  // null: a good login of whoever asked, as user newUserId
  bool timeAnswers = true;
  std::map<std::string, int64_t> delayMs;  // by request kind ("login", "device", ...)
  std::vector<std::string> silent;         // kinds left unanswered

  static std::string kindOf(const std::string& url) {
    auto has = [&](const char* s) { return url.find(s) != std::string::npos; };
    if (has("/pubsub/time/")) return "time";
    if (has("/dezedoviror/game/")) return "version";
    if (has("/dezedoviror/game")) return "games";
    if (has("/dezedoviror/user/device/")) return "device";
    if (has("/dezedoviror/getguestname")) return "guestname";
    if (has("/dezedoviror/register")) return "register";
    if (has("/dezedoviror/login")) return "login";
    if (has("/dezedoviror/trackinstall")) return "install";
    return "other";
  }

  std::optional<FakeHttp::Answer> answer(const engine::HttpRequest& req) {
    const std::string kind = kindOf(req.url);
    for (const auto& s : silent)
      if (s == kind) return std::nullopt;
    const int64_t delay = delayMs.count(kind) ? delayMs[kind] : 0;
    auto ok = [&](Json body) { return FakeHttp::Answer{FakeHttp::ok(body.dump()), delay}; };
    if (kind == "time") {
      if (!timeAnswers) return FakeHttp::Answer{FakeHttp::networkFailure(), delay};
      return ok({{"status", 200}, {"time", "1-1"}});
    }
    if (kind == "version")
      return ok({{"status", 200}, {"data", {{"game_id", "2"}, {"version", version}, {"upgrade_url", upgradeUrl}}}});
    if (kind == "device") return ok({{"status", 200}, {"data", deviceUsers}});
    if (kind == "guestname") return ok({{"status", 200}, {"name", guestName}});
    if (kind == "register") return ok({{"status", 200}, {"user_id", newUserId}});
    if (kind == "login") {
      if (!loginReply.is_null()) return ok(loginReply);
      Json body = Json::parse(req.body)["data"];
      Json user = {{"user_id", body.value("user_id", Json(newUserId))},
                   {"avatar_name", body.value("avatar_name", Json(guestName))},
                   {"avatar_id", 4},
                   {"background_id", 5},
                   {"user_status", "GUEST"},
                   {"meta", "{\"gp\":{\"2\":{\"h\":0}}}"}};
      return ok({{"status", 200}, {"sid", "session-1"}, {"data", user}});
    }
    if (kind == "games") return ok({{"status", 200}, {"data", Json::array()}});
    return ok({{"status", 200}, {"data", Json::array()}});
  }
};

struct MenuRig {
  explicit MenuRig(engine::DeviceInfo device = AppRig::desktop(), std::vector<std::string> settings = {})
      : harness(engine::testing::makeFakeServices(std::move(device))) {
    settings.push_back("game.firstScene=probe");
    app = std::make_unique<App>(harness.runtime(), testConfig(settings));
    if (!app->hasScene("splashScene")) app->registerScene("splashScene", makeSplashScene);
    if (!app->hasScene("menu")) app->registerScene("menu", makeMenuScene);
    app->registerScene("probe", [this](App&, const Json& params) {
      probeParams.push_back(params);
      return engine::Group::make();
    });
    http().setResponder([this](const engine::HttpRequest& req) { return server.answer(req); });
  }
  ~MenuRig() { harness.runtime().stage()->removeAll(); }

  FakeHttp& http() { return *harness.fakes().http; }
  engine::testing::FakeServices& fakes() { return harness.fakes(); }
  engine::SceneManager& scenes() { return harness.runtime().scenes(); }

  // The kinds of the requests sent so far, in order, without the ones App sends by itself.
  std::vector<std::string> flowRequests() {
    std::vector<std::string> kinds;
    for (const auto& c : http().calls()) {
      const std::string k = FakeServer::kindOf(c.request.url);
      if (k != "install" && k != "games" && k != "other") kinds.push_back(k);
    }
    return kinds;
  }
  const FakeHttp::Call* lastOf(const std::string& kind) {
    const FakeHttp::Call* found = nullptr;
    for (const auto& c : http().calls())
      if (FakeServer::kindOf(c.request.url) == kind) found = &c;
    return found;
  }
  size_t countOf(const std::string& kind) {
    size_t n = 0;
    for (const auto& c : http().calls()) n += FakeServer::kindOf(c.request.url) == kind;
    return n;
  }

  // Runs the start-up flow until it hands on, or maxMs pass.
  bool runFlow(int64_t maxMs = 12000) {
    app->start();
    return harness.advanceUntil([this] { return !probeParams.empty(); }, maxMs);
  }
  // Opens the menu with these parameters and lets it build.
  void openMenu(const Json& params) {
    app->gotoScene(params, "menu");
    harness.advance(600);
  }

  engine::testing::SceneHarness harness;  // first: outlives the App
  std::unique_ptr<App> app;
  FakeServer server;
  std::vector<Json> probeParams;
};

}  // namespace quarrimo::testing
